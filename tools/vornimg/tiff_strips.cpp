// An image in strips: one codec call decodes every strip into a bitmap of the image's size.
#include "errors.h"
#include "tiff_codec.h"
#include "vornhost/services.h"

namespace vornimg {

// Reads a stripped TIFF in a fixed order: a bitmap is created on the call's stream, the codec
// decodes into it, the delivered rows are counted, and only then is the bitmap borrowed as the
// Picture. The tile reader shares the bitmap step for its tile-sized bitmaps.
VornDibHeader tiff_bitmap_create(const TiffCodecCall& c, std::int32_t width, std::int32_t height) {
    VornDibHeader hdr{};
    Hst_DIB_init(&hdr, width, height, c.plan->bitmap_bits, 0, 0, 0);
    VornRgbQuad palette[kVornPaletteEntries] = {};
    for (std::size_t i = 0; i < c.plan->palette.size() && i < kVornPaletteEntries; ++i)
        palette[i] = c.plan->palette[i];
    if (Hst_IO_DIB_create(c.stream->get(), &hdr, palette) != 0) {
        fail("the host cannot create a bitmap of " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels for " + quoted(c.path) + ".");
    }
    return hdr;
}

Picture tiff_strips_read(const Extension& ext, const TiffCodecCall& c) {
    const TiffDir& d = *c.dir;
    const std::string name = quoted(c.path);
    const std::uint32_t planes = c.plan->planar == PLANARCONFIG_SEPARATE ? d.samples : 1;
    const std::size_t per_plane = c.offsets.size() / planes;
    // Rounding up counts a short last strip: 100 rows at 16 per strip need (100 + 15) / 16 = 7.
    // With three separate planes, 21 offsets give 7 per plane, which just passes.
    if (per_plane < (std::size_t{d.height} + d.rows_per_strip - 1) / d.rows_per_strip) {
        fail(name + " has fewer strips than its " + std::to_string(d.height) + " rows need.");
    }
    const auto height = static_cast<std::int32_t>(d.height);
    const VornDibHeader hdr = tiff_bitmap_create(c, static_cast<std::int32_t>(d.width), height);
    const auto strips = static_cast<std::int32_t>(per_plane);
    if (tiff_codec_run(ext, c, hdr, 0, static_cast<std::int32_t>(d.rows_per_strip), strips,
                       strips) != 0) {
        fail("cannot decode " + name + ": " + host_error_summary() + ".");
    }
    // A zero return from the codec is not taken as proof of a whole picture, so missing rows are
    // looked for separately.
    const std::int32_t delivered = vh_bitmap_rows_set(c.stream->get());
    if (delivered < height) {
        fail(name + " is damaged: its strips hold " + std::to_string(delivered) + " of its " +
             std::to_string(height) + " rows.");
    }
    return host_bitmap_borrow(c.stream, c.path);
}

}  // namespace vornimg
