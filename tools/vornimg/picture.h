// The tool's picture: what every reader produces and every writer takes. Rows are kept top row
// first in the host's bitmap layout (rows padded to 4 bytes; indexed pixels packed from the most
// significant bit; 24-bit pixels blue, green, red; 32-bit pixels C, M, Y, K), so that a picture
// moves to and from a host bitmap row by row without conversion. A picture decoded through the
// extension borrows its rows from the host's bitmap instead of copying them, so that a
// conversion holds one bitmap's worth of pixels and the writers take one row at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vornlzw/dib.h"

namespace vornimg {

class HostStream;

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bits = 0;             // 1, 4 or 8: indexed; 24: blue, green, red; 32: CMYK
    std::vector<VornRgbQuad> palette;  // indexed pictures: 2^bits entries
    bool grey = false;                 // indexed, and the palette is the grey ramp of its depth
    std::int32_t transparent = -1;     // transparent palette index, or -1
    std::size_t stride = 0;            // bytes per row
    std::vector<std::uint8_t> pixels;  // owned rows: height * stride bytes; empty when borrowed
    std::shared_ptr<const HostStream> borrowed;  // when set, the rows are this stream's bitmap
    std::vector<std::uint8_t> alpha;             // optional coverage, width bytes per row: 0 to 255

    bool indexed() const { return bits <= 8; }
    bool has_alpha() const { return !alpha.empty(); }
    // Row y, top row first. Writing is for owned rows only.
    const std::uint8_t* row(std::int32_t y) const;
    std::uint8_t* row_mut(std::int32_t y);
    const std::uint8_t* alpha_row(std::int32_t y) const {
        return alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
};

// The largest picture a conversion takes, in pixels (--max-pixels), and the hard bound on a side
// that keeps every row and size product inside 32-bit host arguments.
constexpr std::int64_t kDefaultMaxPixels = 178956970;
constexpr std::int64_t kMaxSide = std::int64_t{1} << 24;
void picture_limit_set(std::int64_t max_pixels);
std::int64_t picture_limit();

// Refuses, before anything is allocated, a picture of width x height that is empty or above the
// pixel limit; the message names what (a file and page) and the option that raises the limit.
void picture_size_check(std::int64_t width, std::int64_t height, const std::string& what);

// The largest bitmap the reference host makes (see vornhost/control.h), and the refusal, before
// the host is asked, of a picture whose bitmap at that depth would be larger.
constexpr std::uint64_t kHostBitmapLimit = std::uint64_t{1} << 30;
void picture_bitmap_check(std::int64_t width, std::int64_t height, std::int32_t bits,
                          const std::string& what);

// Bytes of one row at that width and depth, padded to 4 bytes; 0 when out of range.
std::size_t picture_stride(std::int64_t width, std::int32_t bits);

// Sets the size and depth and allocates zeroed rows, after picture_size_check.
void picture_alloc(Picture& pic, std::int64_t width, std::int64_t height, std::int32_t bits,
                   const std::string& what);

// Index of pixel x of an indexed row.
std::uint8_t picture_index_get(const std::uint8_t* row, std::int32_t bits, std::int32_t x);
void picture_index_set(std::uint8_t* row, std::int32_t bits, std::int32_t x, std::uint8_t v);

// The grey ramp of a depth (2^bits entries from black to white).
std::vector<VornRgbQuad> picture_grey_ramp(std::int32_t bits);

// True when the palette is the grey ramp of the depth.
bool picture_palette_is_grey(const std::vector<VornRgbQuad>& palette, std::int32_t bits);

// Red, green, blue of pixel x of a row (any depth; CMYK through the plain CMYK formula).
void picture_rgb_get(const Picture& pic, const std::uint8_t* row, std::int32_t x,
                     std::uint8_t rgb[3]);

// Row y as red, green, blue bytes (3 * width of them), whatever the depth.
void picture_row_rgb(const Picture& pic, std::int32_t y, std::uint8_t* rgb);

// Row y as blue, green, red bytes (3 * width of them, a 24-bit bitmap row), whatever the depth.
void picture_row_bgr(const Picture& pic, std::int32_t y, std::uint8_t* bgr);

// Repacks an indexed picture to the smallest of 1, 4, 8 bits that holds its palette, or to the
// depth given.
void picture_repack(Picture& pic, std::int32_t bits);

// The smallest of 1, 4, 8 bits whose table holds n entries.
std::int32_t picture_depth_for(std::size_t n);

// Converts a 32-bit CMYK picture to 24-bit with the plain formula (255 - min(C + K, 255), ...).
void picture_cmyk_to_rgb(Picture& pic);

}  // namespace vornimg
