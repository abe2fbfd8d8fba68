// Undoing TIFF's horizontal differencing predictor (Predictor 2) on one decoded row, in place.
#include <cstring>

#include "common/byte_order.h"
#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

#if TIF_VECTOR_X86
#include <immintrin.h>
#endif

namespace {

// Each sample is stored as its difference from the same sample of the pixel to its left; the
// sums wrap at the sample's width. stride is the pixel's size in samples.
template <typename T>
void tif_undo_wide(std::uint8_t* row, std::uint32_t samples, std::uint32_t stride, bool swap) {
    auto load = [&](std::uint32_t i) {
        T v;
        std::memcpy(&v, row + i * sizeof(T), sizeof(T));
        return swap ? byte_swap(v) : v;
    };
    auto store = [&](std::uint32_t i, T v) {
        if (swap) v = byte_swap(v);
        std::memcpy(row + i * sizeof(T), &v, sizeof(T));
    };
    for (std::uint32_t i = stride; i < samples; ++i) {
        store(i, static_cast<T>(load(i) + load(i - stride)));
    }
}

// 8-bit samples: each sample adds the one stride bytes to its left. The running sums of the
// common pixel sizes (1, 3, 4 samples) stay in registers, so that no sum waits for the store of
// the one before.
void tif_undo_bytes(std::uint8_t* row, std::uint32_t samples, std::uint32_t stride) {
    if (stride == 1) {
        std::uint32_t a = row[0];
        for (std::uint32_t i = 1; i < samples; ++i) {
            a += row[i];
            row[i] = static_cast<std::uint8_t>(a);
        }
        return;
    }
    if (stride == 3 || stride == 4) {
        std::uint32_t a = row[0];
        std::uint32_t b = row[1];
        std::uint32_t c = row[2];
        std::uint32_t d = stride == 4 ? row[3] : 0;
        for (std::uint32_t i = stride; i + stride <= samples; i += stride) {
            a += row[i];
            b += row[i + 1];
            c += row[i + 2];
            row[i] = static_cast<std::uint8_t>(a);
            row[i + 1] = static_cast<std::uint8_t>(b);
            row[i + 2] = static_cast<std::uint8_t>(c);
            if (stride == 4) {
                d += row[i + 3];
                row[i + 3] = static_cast<std::uint8_t>(d);
            }
        }
        return;
    }
    for (std::uint32_t i = stride; i < samples; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
}

#if TIF_VECTOR_X86
// For each byte of a vector of pixels of kStride bytes: where its carry lies in the vector before
// (its sample in the last whole pixel), and whether the vector sums it (0xFF) or keeps it.
template <std::uint32_t kStride>
struct TifUndoTables {
    alignas(16) std::uint8_t last[16] = {};
    alignas(16) std::uint8_t kept[16] = {};
    constexpr TifUndoTables() {
        constexpr std::uint32_t step = 16 / kStride * kStride;
        for (std::uint32_t j = 0; j < 16; ++j) {
            last[j] = static_cast<std::uint8_t>(step - kStride + j % kStride);
            kept[j] = j < step ? 0xFF : 0;
        }
    }
};

// 8-bit samples of pixels of kStride bytes (1, 3 or 4), a vector of 16 bytes at a time with SSSE3
// (15 for 3-byte pixels, so that each vector starts on a pixel): the sums inside the vector by adds
// of itself shifted by one, two, four ... pixels, then the last pixel of the vector before added to
// each of its pixels. With 3-byte pixels, byte 15 of each store is stored as it was loaded (the
// next vector, loaded before the store, holds it). Returns the samples summed.
template <std::uint32_t kStride>
__attribute__((target("ssse3"))) std::uint32_t tif_undo_bytes_ssse3(std::uint8_t* row,
                                                                    std::uint32_t samples) {
    constexpr std::uint32_t kStep = 16 / kStride * kStride;
    constexpr TifUndoTables<kStride> kTables{};
    const __m128i carry_index = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.last));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.kept));
    if (samples < 16) return 0;
    __m128i carry = _mm_setzero_si128();
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    std::uint32_t i = 0;
    for (;; i += kStep) {
        const bool more = i + kStep + 16 <= samples;
        const __m128i ahead =
            more ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + kStep)) : v;
        __m128i x = _mm_add_epi8(v, _mm_slli_si128(v, kStride));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * kStride));
        if constexpr (4 * kStride < 16) x = _mm_add_epi8(x, _mm_slli_si128(x, 4 * kStride));
        if constexpr (8 * kStride < 16) x = _mm_add_epi8(x, _mm_slli_si128(x, 8 * kStride));
        x = _mm_add_epi8(x, carry);
        carry = _mm_shuffle_epi8(x, carry_index);
        if constexpr (kStep < 16)
            x = _mm_or_si128(_mm_and_si128(x, mask), _mm_andnot_si128(mask, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
        if (!more) return i + kStep;
        v = ahead;
    }
}
#endif

#if TIF_VECTOR_X86 && defined(__x86_64__)
// The tables of the 64-byte vectors of pixels of kStride bytes: for each shift by kStride << k
// bytes, the byte each comes from (the bytes below the shift are masked to zero); where each byte's
// carry lies; which bytes the vector sums.
template <std::uint32_t kStride>
struct TifUndoTables64 {
    static constexpr std::uint32_t kStep = 64 / kStride * kStride;
    static constexpr std::uint32_t kShifts = kStride == 1 ? 6 : (kStride == 3 ? 5 : 4);
    alignas(64) std::uint8_t from[kShifts][64] = {};
    alignas(64) std::uint8_t last[64] = {};
    constexpr TifUndoTables64() {
        for (std::uint32_t k = 0; k < kShifts; ++k) {
            for (std::uint32_t j = 0; j < 64; ++j) {
                const std::uint32_t shift = kStride << k;
                from[k][j] = static_cast<std::uint8_t>(j >= shift ? j - shift : 0);
            }
        }
        for (std::uint32_t j = 0; j < 64; ++j)
            last[j] = static_cast<std::uint8_t>(kStep - kStride + j % kStride);
    }
};

// As tif_undo_bytes_ssse3, 64 bytes at a time (63 for 3-byte pixels) with AVX-512 VBMI's byte
// permute, which shifts across the whole vector.
template <std::uint32_t kStride>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint32_t tif_undo_bytes_vbmi(
    std::uint8_t* row, std::uint32_t samples) {
    using Tables = TifUndoTables64<kStride>;
    constexpr std::uint32_t kStep = Tables::kStep;
    constexpr Tables kTables{};
    if (samples < 64) return 0;
    __m512i from[Tables::kShifts];
    __mmask64 above[Tables::kShifts];
    for (std::uint32_t k = 0; k < Tables::kShifts; ++k) {
        from[k] = _mm512_load_si512(kTables.from[k]);
        above[k] = ~__mmask64{0} << (kStride << k);
    }
    const __m512i carry_index = _mm512_load_si512(kTables.last);
    const __mmask64 summed = kStep == 64 ? ~__mmask64{0} : ~__mmask64{0} >> (64 - kStep);
    const __mmask64 all = ~__mmask64{0};
    __m512i carry = _mm512_setzero_si512();
    __m512i v = _mm512_loadu_si512(row);
    std::uint32_t i = 0;
    for (;; i += kStep) {
        const bool more = i + kStep + 64 <= samples;
        const __m512i ahead = more ? _mm512_loadu_si512(row + i + kStep) : v;
        __m512i x = v;
        for (std::uint32_t k = 0; k < Tables::kShifts; ++k)
            x = _mm512_add_epi8(x, _mm512_maskz_permutexvar_epi8(above[k], from[k], x));
        x = _mm512_add_epi8(x, carry);
        carry = _mm512_maskz_permutexvar_epi8(all, carry_index, x);
        _mm512_storeu_si512(row + i, _mm512_mask_mov_epi8(v, summed, x));
        if (!more) return i + kStep;
        v = ahead;
    }
}
#endif

// 8-bit samples on the machine's vector path where it has one for the pixel size; the samples it
// leaves (less than a vector) one at a time.
void tif_undo_bytes_fast(std::uint8_t* row, std::uint32_t samples, std::uint32_t stride) {
    std::uint32_t done = 0;
#if TIF_VECTOR_X86 && defined(__x86_64__)
    if (tif_vector_path() >= TifVectorPath::kVbmi) {
        if (stride == 1) done = tif_undo_bytes_vbmi<1>(row, samples);
        if (stride == 3) done = tif_undo_bytes_vbmi<3>(row, samples);
        if (stride == 4) done = tif_undo_bytes_vbmi<4>(row, samples);
    }
#endif
#if TIF_VECTOR_X86
    if (done == 0 && tif_vector_path() >= TifVectorPath::kSsse3) {
        if (stride == 1) done = tif_undo_bytes_ssse3<1>(row, samples);
        if (stride == 3) done = tif_undo_bytes_ssse3<3>(row, samples);
        if (stride == 4) done = tif_undo_bytes_ssse3<4>(row, samples);
    }
#endif
    if (done == 0) {
        tif_undo_bytes(row, samples, stride);
        return;
    }
    for (std::uint32_t i = done; i < samples; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
}

}  // namespace

void tif_predictor_undo(std::uint8_t* row, std::uint32_t length, std::int32_t bits,
                        std::uint32_t samples_per_pixel, std::int32_t predictor,
                        TifByteOrder byte_order) {
    if (samples_per_pixel == 0) return;
    if (length / 2 < samples_per_pixel) return;  // fewer than two one-byte pixels
    if (predictor != kTifPredictorHorizontal) return;
    if (bits == 4) {
        VORN_REPORT(kModuleTifLzw, kErrPredictor4Bit, 0, 0);
        return;
    }
    if (bits != 8 && bits != 16 && bits != 32) return;
    const std::uint32_t sample_bytes = static_cast<std::uint32_t>(bits) / 8;
    // Only whole pixels take part; a row shorter than two of them is left alone.
    const std::uint64_t pixel_bytes = std::uint64_t{samples_per_pixel} * sample_bytes;
    const std::uint64_t pixels = length / pixel_bytes;
    if (pixels < 2) return;
    const std::uint32_t samples = static_cast<std::uint32_t>(pixels * samples_per_pixel);
    if (sample_bytes == 1) {
        tif_undo_bytes_fast(row, samples, samples_per_pixel);
        return;
    }
    const bool stream_little = byte_order == TifByteOrder::kIntel;
    const bool swap = stream_little != kHostLittleEndian;
    if (sample_bytes == 2) {
        tif_undo_wide<std::uint16_t>(row, samples, samples_per_pixel, swap);
    } else {
        tif_undo_wide<std::uint32_t>(row, samples, samples_per_pixel, swap);
    }
}
