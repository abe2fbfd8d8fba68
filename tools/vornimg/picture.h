// The tool's picture: what every reader produces and every writer takes. Rows are kept top row
// first in the host's bitmap layout (rows padded to 4 bytes; indexed pixels packed from the most
// significant bit; 24-bit pixels blue, green, red; 32-bit pixels C, M, Y, K), so that a picture
// moves to and from a host bitmap row by row without conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vornlzw/dib.h"

namespace vornimg {

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bits = 0;  // 1, 4 or 8: indexed; 24: blue, green, red; 32: CMYK
    std::vector<VornRgbQuad> palette;  // indexed pictures: 2^bits entries
    bool grey = false;                 // indexed, and the palette is the grey ramp of its depth
    std::int32_t transparent = -1;     // transparent palette index, or -1
    std::size_t stride = 0;            // bytes per row
    std::vector<std::uint8_t> pixels;  // height * stride bytes

    bool indexed() const { return bits <= 8; }
    std::uint8_t* row(std::int32_t y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* row(std::int32_t y) const {
        return pixels.data() + static_cast<std::size_t>(y) * stride;
    }
};

// The largest side and pixel count the tool accepts, well inside 32-bit row and size products.
constexpr std::int64_t kMaxSide = 1 << 20;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;

// Bytes of one row at that width and depth, padded to 4 bytes; 0 when out of range.
std::size_t picture_stride(std::int64_t width, std::int32_t bits);

// Sets the size and depth and allocates zeroed rows. Throws ToolError naming what (a file) when
// the size is out of range.
void picture_alloc(Picture& pic, std::int64_t width, std::int64_t height, std::int32_t bits,
                   const char* what);

// Index of pixel x of an indexed row.
std::uint8_t picture_index_get(const std::uint8_t* row, std::int32_t bits, std::int32_t x);
void picture_index_set(std::uint8_t* row, std::int32_t bits, std::int32_t x, std::uint8_t v);

// The grey ramp of a depth (2^bits entries from black to white).
std::vector<VornRgbQuad> picture_grey_ramp(std::int32_t bits);

// True when the palette is the grey ramp of the depth.
bool picture_palette_is_grey(const std::vector<VornRgbQuad>& palette, std::int32_t bits);

// Red, green, blue of pixel x of a row (any depth; CMYK through the plain CMYK formula).
void picture_rgb_get(const Picture& pic, const std::uint8_t* row, std::int32_t x, std::uint8_t rgb[3]);

// Row y as red, green, blue bytes (3 * width of them), whatever the depth.
void picture_row_rgb(const Picture& pic, std::int32_t y, std::uint8_t* rgb);

// Repacks an indexed picture to the smallest of 1, 4, 8 bits that holds its palette, or to the
// depth given.
void picture_repack(Picture& pic, std::int32_t bits);

// The smallest of 1, 4, 8 bits whose table holds n entries.
std::int32_t picture_depth_for(std::size_t n);

// Converts a 32-bit CMYK picture to 24-bit with the plain formula (255 - min(C + K, 255), ...).
void picture_cmyk_to_rgb(Picture& pic);

}  // namespace vornimg
