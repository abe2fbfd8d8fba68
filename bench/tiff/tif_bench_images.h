// The images of the TIFF LZW benchmark: one per kind of strip a TIFF reader meets, from the
// long strings of a smooth gradient to the all-roots strings of noise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tif_bench {

using Bytes = std::vector<std::uint8_t>;

struct Image {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bits;         // per sample
    std::uint16_t samples;      // per pixel
    std::uint16_t photometric;  // TIFF PhotometricInterpretation
    std::uint16_t predictor;    // 1 none, 2 horizontal differencing
    Bytes pixels;               // rows of TIFF samples, each row padded to whole bytes
};

// Bytes of one row of the image.
std::uint32_t image_row_bytes(const Image& image);
// Whether the image's pixels carry an alpha sample behind their colour (RGBA).
inline bool image_has_alpha(const Image& image) { return image.samples == 4; }

// A kind of image of the benchmark, made on demand (some take a while to make).
struct ImageKind {
    const char* name;
    std::uint16_t bits;
    std::uint16_t samples;
    std::uint16_t photometric;
    std::uint16_t predictor;
    Bytes (*make)(std::uint32_t width, std::uint32_t height);
    bool extra = false;  // measured besides the goal table, left out of its total
};
// The kinds of the goal table first; "extra" kinds are measured besides them.
std::vector<ImageKind> bench_images();
Image make_image(const ImageKind& kind, std::uint32_t width, std::uint32_t height);

// The bytes an LZW encoder gets for the image: its pixels, with the horizontal predictor
// applied to each row where the image has one.
Bytes encoder_input(const Image& image);

}  // namespace tif_bench
