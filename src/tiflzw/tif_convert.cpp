// Converting one decoded chunky row into the host's bitmap row (and alpha row).
//
// Every output is bounded by the caller's row sizes: a conversion writes at most as many pixels
// as fit, and whatever part of a row it did not write is zeroed, so no row ever carries stale
// buffer contents. Samples wider than 8 bits are reduced to their most significant byte.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/byte_order.h"
#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

namespace {

constexpr std::uint8_t kOpaque = 255;

struct TifOut {
    std::uint8_t* bitmap;
    std::uint32_t bitmap_bytes;
    std::uint8_t* alpha;  // null when no alpha row is wanted
    std::uint32_t alpha_bytes;
    std::uint32_t written = 0;
    std::uint32_t alpha_written = 0;
};

std::uint32_t tif_min(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(a < b ? a : b);
}

// WhiteIsZero: every bit of n bytes flipped from src into dst (which may be src), 8 at a time.
void tif_invert_bytes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n) {
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, src + i, 8);
        w = ~w;
        std::memcpy(dst + i, &w, 8);
    }
    for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
}

void tif_invert(std::uint8_t* row, std::uint32_t length) { tif_invert_bytes(row, row, length); }

void tif_copy_row(const std::uint8_t* row, std::uint32_t length, TifOut& o) {
    const std::uint32_t n = tif_min(length, o.bitmap_bytes);
    std::memcpy(o.bitmap, row, n);
    o.written = n;
}

void tif_invert_copy(const std::uint8_t* row, std::uint32_t length, TifOut& o) {
    const std::uint32_t n = tif_min(length, o.bitmap_bytes);
    tif_invert_bytes(row, o.bitmap, n);
    o.written = n;
}

// 2-bit grey becomes 4-bit pixels, two to a byte; each nibble holds the 2-bit value unscaled.
void tif_widen_2bit(const std::uint8_t* row, std::uint32_t length, TifOut& o) {
    const std::uint32_t n = tif_min(std::uint64_t{length} * 2, o.bitmap_bytes);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t v = row[i / 2];
        const std::uint32_t shift = (i % 2 == 0) ? 4 : 0;  // pixels 1-2 from the high nibble
        const std::uint8_t pair = static_cast<std::uint8_t>(v >> shift);
        o.bitmap[i] = static_cast<std::uint8_t>((((pair >> 2) & 3) << 4) | (pair & 3));
    }
    o.written = n;
}

// The alpha byte of pixel i: its sample, or opaque when the pixel carries none.
void tif_alpha_put(TifOut& o, std::uint32_t i, bool has, std::uint8_t value) {
    if (o.alpha != nullptr && i < o.alpha_bytes) {
        o.alpha[i] = has ? value : kOpaque;
        o.alpha_written = i + 1;
    }
}

void tif_grey(std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, bool inverted,
              TifOut& o) {
    const std::uint32_t bpp = f.bits_per_pixel;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        tif_copy_row(row, length, o);
        return;
    }
    if (bpp == 2) {
        tif_widen_2bit(row, length, o);
        return;
    }
    // 16-bit grey gives its high byte; grey with extra samples gives the grey sample's.
    const TifPixelLayout layout = tif_pixel_layout(f.bits_per_sample, f.samples_per_pixel, f.byte_order);
    if (!layout.valid || layout.stride == 0) return;
    const std::uint32_t n = tif_min(length / layout.stride, o.bitmap_bytes);
    const bool has_alpha = layout.samples > 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * layout.stride;
        o.bitmap[i] = p[layout.msb[0]];
        if (o.alpha != nullptr) {
            const std::uint8_t a = has_alpha ? p[layout.msb[1]] : kOpaque;
            tif_alpha_put(o, i, true, inverted && has_alpha ? static_cast<std::uint8_t>(~a) : a);
        }
    }
    o.written = n;
}

// Field k of a packed 16-bit pixel, shifted so that its top bit is bit 7 of the result.
std::uint8_t tif_field(std::uint32_t value, std::uint32_t offset, std::int32_t bits) {
    if (bits <= 0 || offset + static_cast<std::uint32_t>(bits) > 16) return 0;
    const std::uint32_t b = static_cast<std::uint32_t>(bits);
    const std::uint32_t field = (value >> (16 - offset - b)) & ((1u << b) - 1u);
    return static_cast<std::uint8_t>(b <= 8 ? field << (8 - b) : field >> (b - 8));
}

void tif_rgb16(const std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, TifOut& o) {
    const std::int16_t* bits = f.bits_per_sample;
    const std::uint32_t n = tif_min(length / 2, o.bitmap_bytes / 3);
    const bool has_alpha = f.samples_per_pixel > 3;
    const std::uint32_t off1 = static_cast<std::uint32_t>(bits[0] > 0 ? bits[0] : 0);
    const std::uint32_t off2 = off1 + static_cast<std::uint32_t>(bits[1] > 0 ? bits[1] : 0);
    const std::uint32_t off3 = off2 + static_cast<std::uint32_t>(bits[2] > 0 ? bits[2] : 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * 2;
        const std::uint32_t v = f.byte_order == kByteOrderIntel ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
        std::uint8_t* d = o.bitmap + std::size_t{i} * 3;
        d[0] = tif_field(v, off2, bits[2]);
        d[1] = tif_field(v, off1, bits[1]);
        d[2] = tif_field(v, 0, bits[0]);
        if (o.alpha != nullptr) {
            tif_alpha_put(o, i, has_alpha, has_alpha ? tif_field(v, off3, bits[3]) : 0);
        }
    }
    o.written = n * 3;
}

// The common case of 8-bit RGB: red, green, blue swapped into blue, green, red. With SSE2, five
// pixels at a time: each output byte is its input byte or the one two places to its right or
// left; the 16th byte stored lands on the next pixel, which is written after. On little-endian
// hosts then two pixels at a time as one 8-byte word (its top two bytes land on the next pixel
// likewise). Both only while the loads fit the row and the stores the bitmap; the rest one pixel
// at a time.
void tif_rgb8_to_bgr(const std::uint8_t* row, std::uint32_t length, std::uint32_t pixels, std::uint8_t* bgr) {
    std::uint32_t i = 0;
    const std::uint32_t bytes = pixels * 3;
    const std::uint32_t limit = length < bytes ? length : bytes;
#if defined(__SSE2__)
    const __m128i middle = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i last = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    for (; i * 3 + 16 <= limit; i += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::size_t{i} * 3));
        const __m128i swapped = _mm_or_si128(_mm_and_si128(v, middle),
                                             _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), first),
                                                          _mm_and_si128(_mm_slli_si128(v, 2), last)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + std::size_t{i} * 3), swapped);
    }
#endif
    if constexpr (kHostLittleEndian) {
        for (; i * 3 + 8 <= limit; i += 2) {
            std::uint64_t w;
            std::memcpy(&w, row + std::size_t{i} * 3, 8);
            const std::uint64_t v =
                ((w >> 16) & 0x00000000FF0000FFu) | (w & 0x000000FF0000FF00u) | ((w << 16) & 0x0000FF0000FF0000u);
            std::memcpy(bgr + std::size_t{i} * 3, &v, 8);
        }
    }
    for (; i < pixels; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * 3;
        std::uint8_t* d = bgr + std::size_t{i} * 3;
        const std::uint8_t r = p[0];
        const std::uint8_t g = p[1];
        const std::uint8_t b = p[2];
        d[0] = b;
        d[1] = g;
        d[2] = r;
    }
}

void tif_rgb(const std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, TifOut& o) {
    const std::uint32_t bpp = f.bits_per_pixel;
    if (bpp == 16 && f.samples_per_pixel >= 3) {
        tif_rgb16(row, length, f, o);
        return;
    }
    if (bpp < 24) {
        VORN_REPORT(kModuleTifLzw, kErrTifRgbDepth, bpp, 0);
        return;
    }
    const TifPixelLayout l = tif_pixel_layout(f.bits_per_sample, f.samples_per_pixel, f.byte_order);
    if (!l.valid || l.samples < 3) return;
    const std::uint32_t n = tif_min(length / l.stride, o.bitmap_bytes / 3);
    const bool has_alpha = l.samples > 3;
    o.written = n * 3;
    if (l.stride == 3 && o.alpha == nullptr) {
        tif_rgb8_to_bgr(row, length, n, o.bitmap);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * l.stride;
        std::uint8_t* d = o.bitmap + std::size_t{i} * 3;
        d[0] = p[l.msb[2]];
        d[1] = p[l.msb[1]];
        d[2] = p[l.msb[0]];
        if (o.alpha != nullptr) tif_alpha_put(o, i, has_alpha, has_alpha ? p[l.msb[3]] : 0);
    }
}

void tif_palette(const std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, TifOut& o) {
    if (f.extra_samples == 0) {
        tif_copy_row(row, length, o);
        return;
    }
    // Index plus extra samples: one byte per pixel, the index of an 8-bit sample.
    const TifPixelLayout l = tif_pixel_layout(f.bits_per_sample, f.samples_per_pixel, f.byte_order);
    if (!l.valid || f.bits_per_sample[0] != 8) return;
    const std::uint32_t n = tif_min(length / l.stride, o.bitmap_bytes);
    for (std::uint32_t i = 0; i < n; ++i) o.bitmap[i] = row[std::size_t{i} * l.stride];
    o.written = n;
}

void tif_separated(const std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, TifOut& o) {
    const TifPixelLayout l = tif_pixel_layout(f.bits_per_sample, f.samples_per_pixel, f.byte_order);
    if (!l.valid || l.samples < 4) return;
    const bool passthrough = f.color_space_level == 2;
    const std::uint32_t out_bytes = passthrough ? 4 : 3;
    const std::uint32_t n = tif_min(length / l.stride, o.bitmap_bytes / out_bytes);
    const bool has_alpha = l.samples > 4;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * l.stride;
        std::uint8_t* d = o.bitmap + std::size_t{i} * out_bytes;
        if (passthrough) {
            d[0] = p[l.msb[0]];
            d[1] = p[l.msb[1]];
            d[2] = p[l.msb[2]];
            d[3] = p[l.msb[3]];
        } else {
            tif_cmyk_to_bgr(p[l.msb[0]], p[l.msb[1]], p[l.msb[2]], p[l.msb[3]], d);
        }
        if (o.alpha != nullptr) tif_alpha_put(o, i, has_alpha, has_alpha ? p[l.msb[4]] : 0);
    }
    o.written = n * out_bytes;
}

void tif_lab(const std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, TifOut& o) {
    const TifPixelLayout l = tif_pixel_layout(f.bits_per_sample, f.samples_per_pixel, f.byte_order);
    if (!l.valid || l.samples < 3) return;
    const std::uint32_t n = tif_min(length / l.stride, o.bitmap_bytes / 3);
    const bool has_alpha = l.samples > 3;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * l.stride;
        tif_lab_to_bgr(p[l.msb[0]], static_cast<std::int8_t>(p[l.msb[1]]),
                       static_cast<std::int8_t>(p[l.msb[2]]), o.bitmap + std::size_t{i} * 3);
        if (o.alpha != nullptr) tif_alpha_put(o, i, has_alpha, has_alpha ? p[l.msb[3]] : 0);
    }
    o.written = n * 3;
}

}  // namespace

void tif_row_convert(std::uint8_t* row, std::uint32_t length, const TifRowFormat& format,
                     std::uint8_t* bitmap, std::uint32_t bitmap_bytes, std::uint8_t* alpha,
                     std::uint32_t alpha_bytes) {
    TifOut o{bitmap, bitmap_bytes, alpha, alpha_bytes};
    if (format.fill_order == kTifFillReversed) tif_bits_reverse(row, length);
    switch (format.photometric) {
        case kTifWhiteIsZero:
            if (format.bits_per_pixel == 1 || format.bits_per_pixel == 4 || format.bits_per_pixel == 8) {
                tif_invert_copy(row, length, o);  // what tif_grey would copy, inverted on the way
                break;
            }
            tif_invert(row, length);
            tif_grey(row, length, format, true, o);
            break;
        case kTifBlackIsZero:
            tif_grey(row, length, format, false, o);
            break;
        case kTifRgb:
            tif_rgb(row, length, format, o);
            break;
        case kTifPalette:
            tif_palette(row, length, format, o);
            break;
        case kTifSeparated:
            tif_separated(row, length, format, o);
            break;
        case kTifCieLab:
            tif_lab(row, length, format, o);
            break;
        default:
            break;  // nothing converts to this bitmap: the row stays zero
    }
    if (o.written < bitmap_bytes) std::memset(bitmap + o.written, 0, bitmap_bytes - o.written);
    if (alpha != nullptr && o.alpha_written == 0 && o.written > 0) {
        // A converted image without an alpha sample is opaque.
        o.alpha_written = tif_min(format.width, alpha_bytes);
        std::memset(alpha, kOpaque, o.alpha_written);
    }
    if (alpha != nullptr && o.alpha_written < alpha_bytes) {
        // Pixels that are not converted carry no alpha; those with no alpha sample are opaque.
        std::memset(alpha + o.alpha_written, 0, alpha_bytes - o.alpha_written);
    }
}
