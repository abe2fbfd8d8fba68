// Converting one decoded chunky row into the host's bitmap row (and alpha row).
//
// Every output is bounded by the caller's row sizes: a conversion writes at most as many pixels
// as fit, and whatever part of a row it did not write is zeroed, so no row ever carries stale
// buffer contents. Samples wider than 8 bits are reduced to their most significant byte.
#include "tiflzw/tif_convert.h"

#include <cstring>

#include "common/byte_order.h"
#include "extension_entry/host.h"

namespace {

// Field of a packed 16-bit pixel at offset (bits from the top) of the given bits, shifted so that
// its top bit is bit 7 of the result.
std::uint8_t tif_field(std::uint32_t value, std::uint32_t offset, std::int32_t bits) {
    if (bits <= 0 || offset + static_cast<std::uint32_t>(bits) > 16) return 0;
    const std::uint32_t b = static_cast<std::uint32_t>(bits);
    const std::uint32_t field = (value >> (16 - offset - b)) & ((1u << b) - 1u);
    return static_cast<std::uint8_t>(b <= 8 ? field << (8 - b) : field >> (b - 8));
}

// RGB packed into 16-bit pixels (5-6-5 and the like): the fields from the top bit down, each
// widened to a byte; a fourth field is alpha.
void tif_rgb16(const std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, TifOut& o) {
    const std::int16_t* bits = f.bits_per_sample;
    const std::uint32_t n = tif_min(length / 2, o.bitmap_bytes / 3);
    const bool has_alpha = f.samples_per_pixel > 3;
    const std::uint32_t off1 = static_cast<std::uint32_t>(bits[0] > 0 ? bits[0] : 0);
    const std::uint32_t off2 = off1 + static_cast<std::uint32_t>(bits[1] > 0 ? bits[1] : 0);
    const std::uint32_t off3 = off2 + static_cast<std::uint32_t>(bits[2] > 0 ? bits[2] : 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = row + std::size_t{i} * 2;
        const std::uint32_t v =
            f.byte_order == TifByteOrder::kIntel ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
        std::uint8_t* d = o.bitmap + std::size_t{i} * 3;
        d[0] = tif_field(v, off2, bits[2]);
        d[1] = tif_field(v, off1, bits[1]);
        d[2] = tif_field(v, 0, bits[0]);
        if (o.alpha != nullptr && i < o.alpha_bytes) {
            o.alpha[i] = has_alpha ? tif_field(v, off3, bits[3]) : kTifOpaque;
            o.alpha_written = i + 1;
        }
    }
    o.written = n * 3;
}

// Grey: packed 1-, 4- and 8-bit pixels as they are, 2-bit ones widened, wider samples (16-bit
// grey, grey with an alpha sample) by their grey sample. WhiteIsZero is inverted on the way.
void tif_grey(std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, bool white_is_zero,
              TifOut& o) {
    const std::uint32_t bpp = f.bits_per_pixel;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        tif_copy_packed(row, length, white_is_zero, o);
        return;
    }
    if (white_is_zero) tif_bytes_invert(row, length);
    if (bpp == 2) {
        tif_widen_2bit(row, length, o);
        return;
    }
    // The inversion flipped the alpha sample too: it is flipped back.
    tif_convert_grey(tif_source_chunky(row, length, f), white_is_zero, o);
}

// RGB of 24 bits or more, or packed into 16 bits; any other depth is reported, row by row.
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
    tif_convert_rgb(tif_source_chunky(row, length, f), o);
}

// Palette: packed indices as they are; with extra samples, the 8-bit index of each pixel.
void tif_palette(const std::uint8_t* row, std::uint32_t length, const TifRowFormat& f, TifOut& o) {
    if (f.extra_samples == 0) {
        tif_copy_packed(row, length, false, o);
        return;
    }
    if (f.bits_per_sample[0] != 8) return;
    tif_convert_palette(tif_source_chunky(row, length, f), o);
}

}  // namespace

void tif_row_convert(std::uint8_t* row, std::uint32_t length, const TifRowFormat& format,
                     std::uint8_t* bitmap, std::uint32_t bitmap_bytes, std::uint8_t* alpha,
                     std::uint32_t alpha_bytes) {
    TifOut o{bitmap, bitmap_bytes, alpha, alpha_bytes};
    if (format.fill_order == kTifFillReversed) tif_bits_reverse(row, length);
    switch (format.photometric) {
        case kTifWhiteIsZero: tif_grey(row, length, format, true, o); break;
        case kTifBlackIsZero: tif_grey(row, length, format, false, o); break;
        case kTifRgb: tif_rgb(row, length, format, o); break;
        case kTifPalette: tif_palette(row, length, format, o); break;
        case kTifSeparated:
            tif_convert_cmyk(tif_source_chunky(row, length, format), format.color_space_level, o);
            break;
        case kTifCieLab: tif_convert_lab(tif_source_chunky(row, length, format), o); break;
        default: break;  // nothing converts to this bitmap: the row stays zero
    }
    if (o.written < bitmap_bytes) std::memset(bitmap + o.written, 0, bitmap_bytes - o.written);
    if (alpha != nullptr && o.alpha_written == 0 && o.written > 0) {
        // A converted image without an alpha sample is opaque.
        o.alpha_written = tif_min(format.width, alpha_bytes);
        std::memset(alpha, kTifOpaque, o.alpha_written);
    }
    if (alpha != nullptr && o.alpha_written < alpha_bytes) {
        // Pixels that are not converted carry no alpha; those with no alpha sample are opaque.
        std::memset(alpha + o.alpha_written, 0, alpha_bytes - o.alpha_written);
    }
}
