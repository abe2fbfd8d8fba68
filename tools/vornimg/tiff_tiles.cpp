// An image in tiles. Every tile is an independent LZW strip of the tile's width and height (a
// tile of a planar image: one such strip per plane), so the host hands each tile to the codec as
// a one-strip image of the tile's size and places the decoded rows into the picture. Tiles are
// stored whole, padded at the right and bottom edges of the image; the padding is cropped off.
#include <algorithm>
#include <cstring>

#include "errors.h"
#include "tiff_codec.h"
#include "vornhost/services.h"

namespace vornimg {

namespace {

// Copies n pixels of a decoded tile row to pixel x0 of a picture row.
void tile_row_place(Picture& pic, std::int32_t y, std::int32_t x0, const std::uint8_t* src,
                    std::int32_t n) {
    std::uint8_t* dst = pic.row_mut(y);
    if (pic.bits >= 8) {
        const std::size_t bytes = static_cast<std::size_t>(pic.bits / 8);
        std::memcpy(dst + bytes * static_cast<std::size_t>(x0), src,
                    bytes * static_cast<std::size_t>(n));
        return;
    }
    for (std::int32_t x = 0; x < n; ++x)
        picture_index_set(dst, pic.bits, x0 + x, picture_index_get(src, pic.bits, x));
}

}  // namespace

Picture tiff_tiles_read(const Extension& ext, const TiffCodecCall& c) {
    const TiffDir& d = *c.dir;
    const std::string name = quoted(c.path);
    const std::int64_t tw = d.tile_width, th = d.tile_height;
    if (tw == 0 || th == 0)
        fail(name + " has tiles of " + std::to_string(tw) + " x " + std::to_string(th) +
             " pixels.");
    picture_size_check(tw, th, "a tile of " + name);  // the host makes a bitmap of a tile's size
    picture_bitmap_check(tw, th, c.plan->bitmap_bits, "a tile of " + name);
    const std::int64_t across = (std::int64_t{d.width} + tw - 1) / tw;
    const std::int64_t down = (std::int64_t{d.height} + th - 1) / th;
    const std::uint32_t planes = c.plan->planar == PLANARCONFIG_SEPARATE ? d.samples : 1;
    const auto per_plane = static_cast<std::size_t>(across * down);
    if (c.offsets.size() < per_plane * planes) {
        fail(name + " has " + std::to_string(c.offsets.size()) + " tiles where its size needs " +
             std::to_string(per_plane * planes) + ".");
    }
    Picture pic;
    picture_alloc(pic, d.width, d.height, c.plan->bitmap_bits, name);
    const VornHandle h = c.stream->get();
    for (std::size_t t = 0; t < per_plane; ++t) {
        const auto x0 = static_cast<std::int32_t>(static_cast<std::int64_t>(t % across) * tw);
        const auto y0 = static_cast<std::int32_t>(static_cast<std::int64_t>(t / across) * th);
        const std::int32_t cols =
            std::min<std::int32_t>(static_cast<std::int32_t>(tw), pic.width - x0);
        const std::int32_t rows =
            std::min<std::int32_t>(static_cast<std::int32_t>(th), pic.height - y0);
        // A fresh bitmap for every tile, so that the rows a damaged tile leaves out show.
        const VornDibHeader hdr =
            tiff_bitmap_create(c, static_cast<std::int32_t>(tw), static_cast<std::int32_t>(th));
        if (tiff_codec_run(ext, c, hdr, t, static_cast<std::int32_t>(th), 1,
                           static_cast<std::int32_t>(per_plane)) != 0) {
            fail("cannot decode tile " + std::to_string(t) + " of " + name + ": " +
                 host_error_summary() + ".");
        }
        if (vh_bitmap_rows_set(h) < rows) {
            fail(name + " is damaged: tile " + std::to_string(t) + " holds " +
                 std::to_string(vh_bitmap_rows_set(h)) + " of its " + std::to_string(rows) +
                 " rows.");
        }
        for (std::int32_t r = 0; r < rows; ++r)
            tile_row_place(pic, y0 + r, x0, vh_bitmap_row(h, r), cols);
    }
    vh_image_clear(h);
    return pic;
}

}  // namespace vornimg
