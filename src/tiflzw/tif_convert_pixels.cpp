// The converters of the photometric interpretations, written once over a sample source, so that
// chunky and planar rows convert the same way.
#include <cstring>

#include "tiflzw/tif_convert.h"

namespace {

// Bytes per sample of 8-, 16- and 32-bit samples, 0 for any other width.
std::uint32_t tif_sample_bytes(std::int32_t bits) {
    // The result doubles as the step between a plane's samples, so 16 gives 2; the 0 makes
    // tif_source_planar return an empty source instead of dividing by it.
    return (bits == 8 || bits == 16 || bits == 32) ? static_cast<std::uint32_t>(bits) / 8 : 0;
}

// The alpha byte of pixel i, when an alpha row is wanted: its sample, or opaque when the pixel
// carries none.
void tif_alpha_put(TifOut& o, const TifSampleSource& src, std::uint32_t i, std::uint32_t sample,
                   bool inverted) {
    // An alpha row may hold fewer pixels than the bitmap row; pixels beyond it keep their colour
    // and lose only their alpha.
    if (o.alpha == nullptr || i >= o.alpha_bytes) return;
    std::uint8_t a = kTifOpaque;
    // sample is a zero-based index, so an RGB caller passes 3: a source of 3 samples gives opaque,
    // one of 4 reads at[3].
    if (src.samples > sample) {
        a = src.at[sample][std::size_t{i} * src.step];
        if (inverted) a = static_cast<std::uint8_t>(~a);
    }
    o.alpha[i] = a;
    // This is a count and not a flag. It holds only because callers go through the pixels upwards
    // from 0, and tif_row_convert zeroes the alpha row from here on.
    o.alpha_written = i + 1;
}

}  // namespace

TifSampleSource tif_source_chunky(const std::uint8_t* row, std::uint32_t length,
                                  const TifRowFormat& f) {
    // A zeroed source has samples == 0, which every converter taking a source checks first. An
    // unusable layout therefore writes nothing, and the caller zeroes the row.
    TifSampleSource src{};
    const TifPixelLayout l = tif_pixel_layout(f.bits_per_sample, f.samples_per_pixel, f.byte_order);
    if (!l.valid || l.stride == 0) return src;
    for (std::uint32_t k = 0; k < l.samples; ++k) src.at[k] = row + l.msb[k];
    src.samples = l.samples;
    src.step = l.stride;
    // A trailing partial pixel is dropped: 10 bytes at a stride of 3 are 3 pixels, so no sample is
    // read past the row.
    src.pixels = length / l.stride;
    return src;
}

bool tif_planes_present(std::uint8_t* const* planes, const std::uint32_t* lengths,
                        std::uint32_t plane_count, const std::int16_t* bits, std::uint32_t count) {
    // This comes before the loop because planes, lengths and bits are indexed up to count.
    if (plane_count < count) return false;
    for (std::uint32_t p = 0; p < count; ++p) {
        // Longer planes pass. Once this returns true, lengths[0] is a valid bound for every one of
        // the count planes, and callers use it that way.
        if (planes[p] == nullptr || lengths[p] < lengths[0] || bits[p] != bits[0]) return false;
    }
    return true;
}

TifSampleSource tif_source_planar(std::uint8_t* const* planes, const std::uint32_t* lengths,
                                  std::uint32_t plane_count, const TifRowFormat& f,
                                  std::uint32_t count) {
    TifSampleSource src{};
    const std::uint32_t sb = tif_sample_bytes(f.bits_per_sample[0]);
    const std::uint32_t m = lengths[0];
    // The count test protects the fixed array src.at, and tif_planes_present must hold before any
    // plane pointer is offset below.
    if (sb == 0 || count > kTifSourceSamples ||
        !tif_planes_present(planes, lengths, plane_count, f.bits_per_sample, count)) {
        return src;
    }
    // Intel order stores the low byte first, so the top byte of a 16-bit sample is at offset 1 and
    // that of a 32-bit one at offset 3; in the other order it is at 0.
    const std::uint32_t msb =
        f.byte_order == TifByteOrder::kIntel ? sb - 1 : 0;  // a sample's top byte
    for (std::uint32_t p = 0; p < count; ++p) src.at[p] = planes[p] + msb;
    src.samples = count;
    src.step = sb;
    src.pixels = m / sb;
    return src;
}

void tif_convert_grey(const TifSampleSource& src, bool alpha_inverted, TifOut& o) {
    if (src.samples == 0) return;
    // Output is one byte per pixel whatever the sample width, so bitmap_bytes is itself the pixel
    // limit.
    const std::uint32_t n = tif_min(src.pixels, o.bitmap_bytes);
    for (std::uint32_t i = 0; i < n; ++i) {
        o.bitmap[i] = src.at[0][std::size_t{i} * src.step];
        tif_alpha_put(o, src, i, 1, alpha_inverted);
    }
    o.written = n;
}

void tif_convert_rgb(const TifSampleSource& src, TifOut& o) {
    if (src.samples < 3) return;
    // Only whole pixels count: a 10-byte bitmap row takes 3 of them, written becomes 9, and the
    // caller zeroes the last byte.
    const std::uint32_t n = tif_min(src.pixels, o.bitmap_bytes / 3);
    // Set before the branches because both vector paths return early.
    o.written = n * 3;
    // 8-bit chunky rows: RGB, with an opaque alpha row if one is wanted, and RGBA with its alpha
    // row, a vector at a time.
    const bool bytes = src.at[1] == src.at[0] + 1 && src.at[2] == src.at[0] + 2;
    if (bytes && src.step == 3) {
        tif_rgb8_to_bgr(src.at[0], n, o.bitmap);
        const std::uint32_t opaque = o.alpha != nullptr ? tif_min(n, o.alpha_bytes) : 0;
        if (opaque > 0) {
            std::memset(o.alpha, kTifOpaque, opaque);
            o.alpha_written = opaque;
        }
        return;
    }
    // The vector routine gets one pixel count for both outputs, so the alpha row must hold all n
    // pixels. With a shorter alpha row, or none, the loop below handles the row and tif_alpha_put
    // applies the limit.
    if (bytes && src.step == 4 && src.samples >= 4 && src.at[3] == src.at[0] + 3 &&
        o.alpha != nullptr && o.alpha_bytes >= n) {
        tif_rgba8_to_bgr(src.at[0], n, o.bitmap, o.alpha);
        if (n > 0) o.alpha_written = n;
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = std::size_t{i} * src.step;
        std::uint8_t* d = o.bitmap + std::size_t{i} * 3;
        d[0] = src.at[2][at];
        d[1] = src.at[1][at];
        d[2] = src.at[0][at];
        tif_alpha_put(o, src, i, 3, false);
    }
}

void tif_convert_palette(const TifSampleSource& src, TifOut& o) {
    if (src.samples == 0) return;
    const std::uint32_t n = tif_min(src.pixels, o.bitmap_bytes);
    // Indices are copied unscaled, since each one selects a palette entry and is not a brightness.
    for (std::uint32_t i = 0; i < n; ++i) o.bitmap[i] = src.at[0][std::size_t{i} * src.step];
    o.written = n;
}

void tif_convert_cmyk(const TifSampleSource& src, std::int32_t color_space_level, TifOut& o) {
    if (src.samples < 4) return;
    const bool as_is = color_space_level == kTifColorSpaceLevelCmyk;
    // The output size decides how many pixels fit: a 400-byte row takes 100 pixels kept as CMYK,
    // or 133 converted to three bytes each.
    const std::uint32_t out_bytes = as_is ? 4 : 3;
    const std::uint32_t n = tif_min(src.pixels, o.bitmap_bytes / out_bytes);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = std::size_t{i} * src.step;
        std::uint8_t* d = o.bitmap + std::size_t{i} * out_bytes;
        if (as_is) {
            for (std::uint32_t k = 0; k < 4; ++k) d[k] = src.at[k][at];
        } else {
            tif_cmyk_to_bgr(src.at[0][at], src.at[1][at], src.at[2][at], src.at[3][at], d);
        }
        // The first four samples are the inks, so alpha can only be the fifth, index 4.
        tif_alpha_put(o, src, i, 4, false);
    }
    o.written = n * out_bytes;
}

void tif_convert_lab(const TifSampleSource& src, TifOut& o) {
    if (src.samples < 3) return;
    const std::uint32_t n = tif_min(src.pixels, o.bitmap_bytes / 3);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = std::size_t{i} * src.step;
        // Lightness is unsigned but the two colour axes are signed: a byte of 0xFF means -1 there.
        // The top byte of a wider sample still carries the sign, so the same cast works for it.
        tif_lab_to_bgr(src.at[0][at], static_cast<std::int8_t>(src.at[1][at]),
                       static_cast<std::int8_t>(src.at[2][at]), o.bitmap + std::size_t{i} * 3);
        tif_alpha_put(o, src, i, 3, false);
    }
    o.written = n * 3;
}

void tif_copy_packed(const std::uint8_t* bytes, std::uint32_t n, bool inverted, TifOut& o) {
    // n counts bytes, not pixels, so the same copy serves 1-, 4- and 8-bit rows.
    n = tif_min(n, o.bitmap_bytes);
    if (!inverted) {
        std::memcpy(o.bitmap, bytes, n);
    } else {
        // Every bit flipped, 8 bytes at a time.
        std::uint32_t i = 0;
        // memcpy lets the words start at any address, and flipping bits gives the same bytes in
        // either byte order. With n = 20, two words are done here and the last 4 bytes below.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            w = ~w;
            std::memcpy(o.bitmap + i, &w, 8);
        }
        for (; i < n; ++i) o.bitmap[i] = static_cast<std::uint8_t>(~bytes[i]);
    }
    o.written = n;
}

void tif_widen_2bit(const std::uint8_t* bytes, std::uint32_t n, TifOut& o) {
    // Each byte's four pixels become two bytes of two 4-bit pixels, the 2-bit values unscaled.
    const std::uint32_t out = tif_min(std::uint64_t{n} * 2, o.bitmap_bytes);
    for (std::uint32_t i = 0; i < out; ++i) {
        // Even output bytes take the upper half of the input byte, odd ones the lower half. 0x1B
        // holds the pixels 0, 1, 2, 3 and becomes 0x01, 0x23.
        const std::uint8_t pair = static_cast<std::uint8_t>(bytes[i / 2] >> ((i % 2 == 0) ? 4 : 0));
        o.bitmap[i] = static_cast<std::uint8_t>((((pair >> 2) & 3) << 4) | (pair & 3));
    }
    o.written = out;
}
