// 8-bit RGB pixels to the bitmap's blue, green, red: the first and the third byte of every pixel
// swap places. It is the one conversion of the common RGB rows, done for every byte decoded, so
// it runs a vector at a time where the machine has a byte shuffle (tif_vector.cpp). 8-bit RGBA
// pixels split the same way into blue, green, red and a row of their alpha bytes.
//
// Each path loads and stores whole words or vectors while they fit the row; the bytes of a store
// past its last whole pixel land on the next pixel, which is written after it. The last pixels
// go one at a time.
#include <cstring>

#include "common/byte_order.h"
#include "tiflzw/tif_internal.h"

#if TIF_VECTOR_X86
#include <immintrin.h>
#endif

namespace {

// One pixel's red, green, blue at p as blue, green, red at d.
inline void tif_put_bgr(const std::uint8_t* p, std::uint8_t* d) {
    const std::uint8_t r = p[0];
    const std::uint8_t g = p[1];
    const std::uint8_t b = p[2];
    d[0] = b;
    d[1] = g;
    d[2] = r;
}

// From pixel i on, one pixel at a time.
void tif_swap_pixels(const std::uint8_t* row, std::uint32_t i, std::uint32_t pixels,
                     std::uint8_t* bgr) {
    for (; i < pixels; ++i) tif_put_bgr(row + std::size_t{i} * 3, bgr + std::size_t{i} * 3);
}

// Two pixels per 8-byte word on little-endian machines: bytes 0 and 2, 3 and 5 swapped. Returns
// the pixels converted.
std::uint32_t tif_swap_words(const std::uint8_t* row, std::uint32_t pixels, std::uint8_t* bgr) {
    if constexpr (!kHostLittleEndian) return 0;
    std::uint32_t i = 0;
    for (; i * 3 + 8 <= pixels * 3; i += 2) {
        std::uint64_t w;
        std::memcpy(&w, row + std::size_t{i} * 3, 8);
        const std::uint64_t v = ((w >> 16) & 0x00000000FF0000FFu) | (w & 0x000000FF0000FF00u) |
                                ((w << 16) & 0x0000FF0000FF0000u);
        std::memcpy(bgr + std::size_t{i} * 3, &v, 8);
    }
    return i;
}

#if TIF_VECTOR_X86
// The 16 bytes at src reordered by order into the 16 bytes at dst; returns them.
__attribute__((target("ssse3"))) inline __m128i tif_shuffle16(const std::uint8_t* src,
                                                              __m128i order, std::uint8_t* dst) {
    const __m128i s =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), s);
    return s;
}

// Five pixels per 16-byte vector with SSSE3's byte shuffle. Returns the pixels converted.
__attribute__((target("ssse3"))) std::uint32_t tif_swap_ssse3(const std::uint8_t* row,
                                                              std::uint32_t pixels,
                                                              std::uint8_t* bgr) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::uint32_t i = 0;
    for (; i * 3 + 16 <= pixels * 3; i += 5)
        tif_shuffle16(row + std::size_t{i} * 3, order, bgr + std::size_t{i} * 3);
    return i;
}
#endif

#if TIF_VECTOR_X86 && defined(__x86_64__)
// Where each byte of 21 pixels comes from: 2, 1, 0, 5, 4, 3, ...; byte 63 stays.
struct TifSwapIndex {
    alignas(64) std::uint8_t v[64];
};
constexpr TifSwapIndex tif_swap_index() {
    TifSwapIndex t{};
    for (std::uint32_t j = 0; j < 63; ++j) t.v[j] = static_cast<std::uint8_t>(j + 2 - j % 3 * 2);
    t.v[63] = 63;
    return t;
}
constexpr TifSwapIndex kTifSwapIndex = tif_swap_index();

// 21 pixels per 64-byte vector with AVX-512 VBMI's byte permute. Returns the pixels converted.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint32_t tif_swap_vbmi(
    const std::uint8_t* row, std::uint32_t pixels, std::uint8_t* bgr) {
    const __m512i order = _mm512_load_si512(kTifSwapIndex.v);
    const __mmask64 all = ~__mmask64{0};  // GCC 12 warns on the unmasked form
    std::uint32_t i = 0;
    for (; i * 3 + 64 <= pixels * 3; i += 21) {
        const __m512i v = _mm512_loadu_si512(row + std::size_t{i} * 3);
        _mm512_storeu_si512(bgr + std::size_t{i} * 3, _mm512_maskz_permutexvar_epi8(all, order, v));
    }
    return i;
}

// Where each byte of 16 RGBA pixels goes: blue, green, red of each in the first 48 bytes, the 16
// alpha bytes behind them.
constexpr TifSwapIndex tif_split_index() {
    TifSwapIndex t{};
    for (std::uint32_t j = 0; j < 48; ++j)
        t.v[j] = static_cast<std::uint8_t>(j / 3 * 4 + 2 - j % 3);
    for (std::uint32_t j = 48; j < 64; ++j) t.v[j] = static_cast<std::uint8_t>((j - 48) * 4 + 3);
    return t;
}
constexpr TifSwapIndex kTifSplitIndex = tif_split_index();

// 16 RGBA pixels per 64-byte vector: one permute, the 48 colour bytes by a masked store. Returns
// the pixels converted.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint32_t tif_split_vbmi(
    const std::uint8_t* row, std::uint32_t pixels, std::uint8_t* bgr, std::uint8_t* alpha) {
    const __m512i order = _mm512_load_si512(kTifSplitIndex.v);
    const __mmask64 all = ~__mmask64{0};
    const __mmask64 colour = (__mmask64{1} << 48) - 1;
    std::uint32_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m512i v = _mm512_loadu_si512(row + std::size_t{i} * 4);
        const __m512i s = _mm512_maskz_permutexvar_epi8(all, order, v);
        _mm512_mask_storeu_epi8(bgr + std::size_t{i} * 3, colour, s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + i),
                         _mm512_maskz_extracti32x4_epi32(__mmask8{0xF}, s, 3));
    }
    return i;
}
#endif

// From pixel i on, one RGBA pixel at a time.
void tif_split_pixels(const std::uint8_t* row, std::uint32_t i, std::uint32_t pixels,
                      std::uint8_t* bgr, std::uint8_t* alpha) {
    for (; i < pixels; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * 4;
        tif_put_bgr(p, bgr + std::size_t{i} * 3);
        alpha[i] = p[3];
    }
}

#if TIF_VECTOR_X86
// Four RGBA pixels per 16-byte vector: the shuffle puts the 12 colour bytes first and the four
// alpha bytes last; the 16-byte store's last four land on the next pixel, written after it.
// Returns the pixels converted.
__attribute__((target("ssse3"))) std::uint32_t tif_split_ssse3(const std::uint8_t* row,
                                                               std::uint32_t pixels,
                                                               std::uint8_t* bgr,
                                                               std::uint8_t* alpha) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
    std::uint32_t i = 0;
    for (; i * 3 + 16 <= pixels * 3; i += 4) {
        const __m128i s = tif_shuffle16(row + std::size_t{i} * 4, order, bgr + std::size_t{i} * 3);
        const std::uint32_t a =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 12)));
        std::memcpy(alpha + i, &a, 4);
    }
    return i;
}
#endif

}  // namespace

void tif_rgb8_to_bgr(const std::uint8_t* row, std::uint32_t pixels, std::uint8_t* bgr) {
    std::uint32_t i = 0;
    switch (tif_vector_path()) {
#if TIF_VECTOR_X86 && defined(__x86_64__)
        case TifVectorPath::kVbmi: i = tif_swap_vbmi(row, pixels, bgr); break;
#endif
#if TIF_VECTOR_X86
        case TifVectorPath::kSsse3: i = tif_swap_ssse3(row, pixels, bgr); break;
#endif
        default: i = tif_swap_words(row, pixels, bgr); break;
    }
    tif_swap_pixels(row, i, pixels, bgr);
}

void tif_rgba8_to_bgr(const std::uint8_t* row, std::uint32_t pixels, std::uint8_t* bgr,
                      std::uint8_t* alpha) {
    std::uint32_t i = 0;
    switch (tif_vector_path()) {
#if TIF_VECTOR_X86 && defined(__x86_64__)
        case TifVectorPath::kVbmi: i = tif_split_vbmi(row, pixels, bgr, alpha); break;
#endif
#if TIF_VECTOR_X86
        case TifVectorPath::kSsse3: i = tif_split_ssse3(row, pixels, bgr, alpha); break;
#endif
        default: break;
    }
    tif_split_pixels(row, i, pixels, bgr, alpha);
}
