// Helpers of the GIF writer tests: bitmaps put on a host handle, and a plain LZW decoder of GIF
// image data that checks the framing and the table discipline of what the encoder wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/harness.h"

namespace gifwrite_test {

// A bitmap of colour indices, one byte per pixel, rows top to bottom.
struct TestImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bits = 8;
    std::vector<VornRgbQuad> palette = std::vector<VornRgbQuad>(256);
    std::vector<std::uint8_t> pixels;  // width * height indices

    std::uint8_t at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// width x height indices, all 0, with a palette of zeros.
TestImage image_blank(std::int32_t width, std::int32_t height, std::uint16_t bits);
// width x height indices from a seeded generator, below 2^bits; runs make the LZW table work.
TestImage image_random(std::int32_t width, std::int32_t height, std::uint16_t bits,
                       std::uint32_t seed);
// A palette of distinct colours (entry i: red i, green 255 - i, blue i * 7).
void palette_distinct(TestImage& image);

// Creates the host bitmap of the handle from the image (Hst_DIB_init, Hst_IO_DIB_create and one
// Hst_IO_raster_set per row). Returns false when the host refuses.
bool image_put(VornHandle h, const TestImage& image);

// One bitmap row packed to the bitmap's depth (high-order bits first), bytes_per_row long.
std::vector<std::uint8_t> row_pack(const TestImage& image, std::int32_t y,
                                   std::int32_t bytes_per_row);
// Index x of a packed row of the given depth.
std::uint8_t packed_pixel(const std::uint8_t* row, std::int32_t x, std::uint16_t bits);

// GIF row order: the row number of the n-th coded row.
std::vector<std::int32_t> gif_row_order(std::int32_t height, bool interlaced);

// What the decoder found in one image's data (code size byte, sub-blocks, terminator).
struct DecodedData {
    std::string error;  // empty when the data are well formed
    std::uint8_t code_size = 0;
    std::vector<std::uint8_t> indices;      // in coded order
    std::vector<std::int32_t> block_sizes;  // the sub-block length bytes, terminator excluded
    std::int32_t full_table_clears = 0;     // clear codes that came with the table full
    std::size_t bytes_used = 0;             // code size byte to terminator inclusive
};
// Decodes image data starting at data[0] (the code size byte). Every clear after the first must
// come with the table full (entries up to 4095 defined), every code must be defined or the next
// one, and the end code must come right after the last pixel.
DecodedData lzw_data_decode(const std::uint8_t* data, std::size_t size, std::size_t pixels);

}  // namespace gifwrite_test

namespace gifwrite_test {

// One block of a GIF stream after the logical screen: kind 'E' extension (label set), 'I' image,
// ';' trailer; offset of its first byte.
struct GifBlock {
    char kind = 0;
    std::uint8_t label = 0;
    std::uint8_t flags = 0;  // image flags
    std::size_t offset = 0;
    std::size_t data_offset = 0;  // images: the code size byte
};
// Walks a stream from its signature; error is set on a malformed or truncated stream.
std::vector<GifBlock> gif_blocks(const std::vector<std::uint8_t>& gif, std::string* error);
// The kinds in order, e.g. "!F9 I ;" ("!xx" an extension with label xx).
std::string gif_block_summary(const std::vector<std::uint8_t>& gif);

}  // namespace gifwrite_test

namespace gifwrite_test {

// The GIF tags of an image as the reader publishes them; the colour table areas hold i * 5.
struct TagSet {
    std::uint16_t screen_width = 40, screen_height = 30;
    std::uint8_t screen_flags = 0x80, background = 1, aspect = 49;
    std::uint16_t left = 3, top = 4;
    std::uint8_t image_flags = 0x00;
    std::vector<const void*> leading, trailing;  // extension records
    std::int32_t omit = 0;                       // a tag number left out
};
void tags_put(VornHandle h, const TagSet& t);

}  // namespace gifwrite_test

namespace gifwrite_test {

// A stream of the pages written one after another with GIF_write and page numbers 1, 2, 3, ...
std::vector<std::uint8_t> pages_written(const std::vector<TestImage>& pages, std::uint32_t version);

}  // namespace gifwrite_test
