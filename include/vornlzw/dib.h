// The host's bitmap header (the Windows BITMAPINFOHEADER layout) and palette entries.
#pragma once

#include <cstdint>

struct VornDibHeader {
    std::uint32_t size;         // 40
    std::int32_t width;         // pixels
    std::int32_t height;        // rows
    std::uint16_t planes;       // 1
    std::uint16_t bit_count;    // bits per pixel
    std::uint32_t compression;  // 0: uncompressed
    std::uint32_t size_image;   // bytes of the pixel array, or 0
    std::int32_t x_pels_per_meter;
    std::int32_t y_pels_per_meter;
    std::uint32_t clr_used;  // palette entries in use, 0: 2^bit_count
    std::uint32_t clr_important;
};
static_assert(sizeof(VornDibHeader) == 40, "bitmap header must be 40 bytes");

// One palette entry as exchanged with the host: blue, green, red, reserved.
struct VornRgbQuad {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t reserved;
};
static_assert(sizeof(VornRgbQuad) == 4, "palette entry must be 4 bytes");

constexpr int kVornPaletteEntries = 256;
