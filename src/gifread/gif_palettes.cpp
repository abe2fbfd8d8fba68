// The built-in palettes used when neither the image nor the screen has a colour table.
#include <array>

#include "gifread/gif_read_internal.h"

namespace {

using Triples2 = std::array<std::uint8_t, 2 * 3>;
using Triples16 = std::array<std::uint8_t, 16 * 3>;
using Triples256 = std::array<std::uint8_t, 256 * 3>;

constexpr Triples2 kPalette2{0, 0, 0, 255, 255, 255};

// Bits 0, 1, 2 switch red, green, blue on; bit 3 chooses full (255) over half (128) intensity.
// Index 8 is therefore black, not a light grey.
constexpr Triples16 gif_palette16_make() {
    Triples16 t{};
    for (unsigned i = 0; i < 16; ++i) {
        const std::uint8_t on = (i & 8u) != 0 ? 255 : 128;
        for (unsigned c = 0; c < 3; ++c) t[i * 3 + c] = (i >> c & 1u) != 0 ? on : 0;
    }
    return t;
}

// round(v * 255 / max) in integers.
constexpr std::uint8_t gif_scale(unsigned v, unsigned max) {
    return static_cast<std::uint8_t>((v * 255u * 2u + max) / (2u * max));
}

// A 4 x 8 x 8 colour cube: red in bits 0-1, green in bits 2-4, blue in bits 5-7.
constexpr Triples256 gif_palette256_make() {
    Triples256 t{};
    for (unsigned i = 0; i < 256; ++i) {
        t[i * 3 + 0] = gif_scale(i & 3u, 3);
        t[i * 3 + 1] = gif_scale(i >> 2 & 7u, 7);
        t[i * 3 + 2] = gif_scale(i >> 5 & 7u, 7);
    }
    return t;
}

constexpr Triples16 kPalette16 = gif_palette16_make();
constexpr Triples256 kPalette256 = gif_palette256_make();

static_assert(kPalette16[7 * 3] == 128 && kPalette16[8 * 3] == 0 && kPalette16[15 * 3 + 2] == 255);
static_assert(kPalette256[1 * 3] == 85 && kPalette256[4 * 3 + 1] == 36 &&
              kPalette256[32 * 3 + 2] == 36 && kPalette256[255 * 3 + 1] == 255);
static_assert(gif_scale(3, 7) == 109 && gif_scale(5, 7) == 182 && gif_scale(6, 7) == 219);

}  // namespace

const std::uint8_t* gif_default_palette(std::uint32_t entries) {
    switch (entries) {
        case 2: return kPalette2.data();
        case 16: return kPalette16.data();
        case 256: return kPalette256.data();
        default: return nullptr;
    }
}
