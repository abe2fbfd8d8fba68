// Building one bitmap row from the current rows of the separate sample planes (PlanarConfiguration
// 2). Each plane row holds one sample of every pixel; planes the conversion needs must be present
// and as long as plane 0, otherwise the row stays zero. The photometric interpretations convert as
// in chunky rows (tif_convert_pixels.cpp); no alpha row is written for planar data.
#include <cstring>

#include "tiflzw/tif_convert.h"

namespace {

// RGB of 1-bit planes: every bit of each plane is a whole sample, 255 or 0.
void tif_rgb_bit_planes(std::uint8_t* const* planes, std::uint32_t m, TifOut& o) {
    const std::uint32_t n = tif_min(std::uint64_t{m} * 8, o.bitmap_bytes / 3);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t shift = 7 - (i % 8);
        for (std::uint32_t c = 0; c < 3; ++c) {
            o.bitmap[3 * i + c] = ((planes[2 - c][i / 8] >> shift) & 1) != 0 ? 255 : 0;
        }
    }
    o.written = n * 3;
}

}  // namespace

void tif_planes_convert(std::uint8_t* const* planes, const std::uint32_t* lengths,
                        std::uint32_t plane_count, const TifRowFormat& f, std::uint8_t* bitmap,
                        std::uint32_t bitmap_bytes) {
    TifOut o{bitmap, bitmap_bytes, nullptr, 0};
    if (plane_count == 0 || planes[0] == nullptr) {
        std::memset(bitmap, 0, bitmap_bytes);
        return;
    }
    const std::uint32_t m = lengths[0];
    const std::int32_t bits = f.bits_per_sample[0];
    if (f.fill_order == kTifFillReversed) {
        for (std::uint32_t p = 0; p < plane_count && p < 4; ++p) {
            if (planes[p] != nullptr) tif_bits_reverse(planes[p], m < lengths[p] ? m : lengths[p]);
        }
    }
    auto source = [&](std::uint32_t count) {
        return tif_source_planar(planes, lengths, plane_count, f, count);
    };
    switch (f.photometric) {
        case kTifWhiteIsZero:
        case kTifBlackIsZero:
            if (f.photometric == kTifWhiteIsZero) tif_bytes_invert(planes[0], m);
            if (bits == 1 || bits == 4 || bits == 8) {
                tif_copy_packed(planes[0], m, false, o);
            } else if (bits == 2) {
                tif_widen_2bit(planes[0], m, o);
            } else if (bits == 16 || bits == 32) {
                tif_convert_grey(source(1), false, o);
            }
            break;
        case kTifRgb: {
            const TifSampleSource src = source(3);
            if (src.samples != 0) {
                tif_convert_rgb(src, o);
            } else if (bits == 1 &&
                       tif_planes_present(planes, lengths, plane_count, f.bits_per_sample, 3)) {
                tif_rgb_bit_planes(planes, m, o);
            }
            break;
        }
        case kTifPalette: tif_copy_packed(planes[0], m, false, o); break;
        case kTifSeparated: tif_convert_cmyk(source(4), f.color_space_level, o); break;
        case kTifCieLab: tif_convert_lab(source(3), o); break;
        default: break;
    }
    if (o.written < bitmap_bytes) std::memset(bitmap + o.written, 0, bitmap_bytes - o.written);
}
