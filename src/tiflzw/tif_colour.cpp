// Colour formulas and sample layout shared by the chunky and planar row converters.
#include <cmath>
#include <cstring>

#include "tiflzw/tif_internal.h"

namespace {

// Bit b lands at 7 - b, so 0x06 becomes 0x60; reversing twice restores the byte.
constexpr std::uint8_t tif_reverse_byte(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
    return static_cast<std::uint8_t>(r);
}

struct TifReverseTable {
    std::uint8_t v[256];
};

constexpr TifReverseTable tif_reverse_table() {
    TifReverseTable t{};
    for (std::uint32_t i = 0; i < 256; ++i) t.v[i] = tif_reverse_byte(i);
    return t;
}

constexpr TifReverseTable kReverse = tif_reverse_table();

// CIELab to RGB: L* scaled to 0..100, a simplified inverse of the CIE transfer through X, Y, Z
// with a D65-like white, then a linear XYZ to RGB matrix.
constexpr double kLabScale = 0.3921568627450981;
constexpr double kLabOffset = 16.0;
constexpr double kLabFactor = 0.04;
constexpr double kLabCubeRootHundredth = 0.215443469;
constexpr double kLabA = 0.002;
constexpr double kLabB = 0.005;
constexpr double kWhiteX = 0.982;
// The hundredth that fx and fz get through kLabCubeRootHundredth when cubed stands here directly,
// because yy cubes t and not fy.
constexpr double kWhiteY = 0.01;
constexpr double kWhiteZ = 1.183;

double tif_unit_clamp(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace

// A built-in array cannot be initialised from another array, so the macros spell out entries 0 to
// 255 of kReverse in order. Each one is a constant expression, so the table is filled before any
// dynamic initialisation runs.
const std::uint8_t kTifBitReverse[256] = {
#define TIF_R(i) kReverse.v[i]
#define TIF_R8(i)                                                                                 \
    TIF_R(i), TIF_R(i + 1), TIF_R(i + 2), TIF_R(i + 3), TIF_R(i + 4), TIF_R(i + 5), TIF_R(i + 6), \
        TIF_R(i + 7)
#define TIF_R64(i)                                                                            \
    TIF_R8(i), TIF_R8(i + 8), TIF_R8(i + 16), TIF_R8(i + 24), TIF_R8(i + 32), TIF_R8(i + 40), \
        TIF_R8(i + 48), TIF_R8(i + 56)
    TIF_R64(0), TIF_R64(64), TIF_R64(128), TIF_R64(192)
#undef TIF_R64
#undef TIF_R8
#undef TIF_R
};

void tif_bits_reverse(std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes[i] = kTifBitReverse[bytes[i]];
}

// Works in place. The memcpy loads and stores allow any alignment, and byte order does not matter
// because each bit is flipped where it stands. With n = 13, one word covers bytes 0 to 7 and the
// tail loop bytes 8 to 12.
void tif_bytes_invert(std::uint8_t* bytes, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        w = ~w;
        std::memcpy(bytes + i, &w, 8);
    }
    for (; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

// Truncates, so 254.9 gives 254. The two checks come first because converting a double outside the
// target's range is undefined.
std::uint8_t tif_clamp_byte(double v) {
    if (!(v > 0.0)) return 0;  // also NaN
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(v);
}

void tif_cmyk_to_bgr(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k,
                     std::uint8_t* bgr) {
    // The sum is formed in 32 bits and capped before the subtraction: 50 with black 20 gives 185,
    // while 200 with black 100 is capped at 255 and gives 0.
    auto ink = [](std::uint32_t s, std::uint32_t black) {
        const std::uint32_t sum = s + black;
        return static_cast<std::uint8_t>(255 - (sum > 255 ? 255 : sum));
    };
    bgr[0] = ink(y, k);
    bgr[1] = ink(m, k);
    bgr[2] = ink(c, k);
}

void tif_lab_to_bgr(std::uint8_t l, std::int8_t a, std::int8_t b, std::uint8_t* bgr) {
    const double lightness = l * kLabScale;
    const double t = (lightness + kLabOffset) * kLabFactor;
    const double fy = t * kLabCubeRootHundredth;
    const double fx = fy + kLabA * a;
    const double fz = fy - kLabB * b;
    const double x = kWhiteX * fx * fx * fx;
    const double yy = kWhiteY * t * t * t;
    const double z = kWhiteZ * fz * fz * fz;
    const double red = 1.91 * x - 0.532 * yy - 0.288 * z;
    const double green = -0.985 * x + 2.0 * yy - 0.028 * z;
    const double blue = 0.058 * x - 0.118 * yy + 0.898 * z;
    // Clamping to 0..1 before scaling keeps the conversion in range, as the matrix can overshoot:
    // l = 255 with a = b = 0 gives a red slightly above 1, stored as 255.
    bgr[0] = static_cast<std::uint8_t>(tif_unit_clamp(blue) * 255.0);
    bgr[1] = static_cast<std::uint8_t>(tif_unit_clamp(green) * 255.0);
    bgr[2] = static_cast<std::uint8_t>(tif_unit_clamp(red) * 255.0);
}

// Records where each sample's most significant byte lies within a pixel. Three 16-bit samples give
// offsets 1, 3, 5 for kIntel and 0, 2, 4 otherwise, with a stride of 6. Zero samples give a valid
// layout of stride 0.
TifPixelLayout tif_pixel_layout(const std::int16_t* bits_per_sample, std::uint32_t samples,
                                TifByteOrder byte_order) {
    TifPixelLayout layout{};
    layout.valid = true;
    std::uint64_t offset_bits = 0;
    for (std::uint32_t s = 0; s < samples; ++s) {
        const std::int32_t bits = bits_per_sample[s];
        if (bits <= 0 || bits % 8 != 0) layout.valid = false;
        // Samples from the sixth on get no offset but still count towards the stride and must pass
        // the width check.
        if (s < 5 && layout.valid) {
            const std::uint32_t bytes = static_cast<std::uint32_t>(bits) / 8;
            const std::uint32_t msb = byte_order == TifByteOrder::kIntel ? bytes - 1 : 0;
            layout.msb[s] = static_cast<std::uint32_t>(offset_bits / 8) + msb;
            layout.samples = s + 1;
        }
        offset_bits += bits > 0 ? static_cast<std::uint32_t>(bits) : 0u;
    }
    // The 64-bit total cannot wrap, so an oversized stride is caught here before it is narrowed.
    // Offsets already written to msb stay, so valid or samples must be checked before they are
    // used.
    if (!layout.valid || offset_bits / 8 > 0xFFFFFFFFu) {
        layout.valid = false;
        layout.samples = 0;
        layout.stride = 0;
        return layout;
    }
    layout.stride = static_cast<std::uint32_t>(offset_bits / 8);
    return layout;
}
