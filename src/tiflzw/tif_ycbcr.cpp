// YCbCr to blue, green, red, with the luma coefficients of TIFF field 70 (YCbCrCoefficients).
//
// R = Y + Cr' (2 - 2 LumaRed), B = Y + Cb' (2 - 2 LumaBlue), and G from the luma equation
// Y = LumaRed R + LumaGreen G + LumaBlue B, with Cb' and Cr' the chroma bytes less 128.
#include <cstring>

#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

namespace {

constexpr TifYCbCrCoefficients kTifDefaultLuma{0.299f, 0.587f, 0.114f};

}  // namespace

TifYCbCrCoefficients tif_ycbcr_coefficients(VornWord tiff_ctx) {
    std::uint32_t rational[6] = {0, 0, 0, 0, 0, 0};
    if (g_host.Hst_TIF_tag_val_return(tiff_ctx, kTifFieldYCbCrCoefficients, 0, rational,
                                      static_cast<std::int32_t>(sizeof(rational)), 0) == 0) {
        return kTifDefaultLuma;
    }
    // A zero denominator or a LumaGreen of zero cannot be used: the defaults stand in for them.
    if (rational[1] == 0 || rational[3] == 0 || rational[5] == 0 || rational[2] == 0) {
        return kTifDefaultLuma;
    }
    TifYCbCrCoefficients k;
    k.red = static_cast<float>(static_cast<double>(rational[0]) / rational[1]);
    k.green = static_cast<float>(static_cast<double>(rational[2]) / rational[3]);
    k.blue = static_cast<float>(static_cast<double>(rational[4]) / rational[5]);
    return k;
}

void tif_ycbcr_pixel(std::uint8_t y, std::int32_t cb, std::int32_t cr,
                     const TifYCbCrCoefficients& k, std::uint8_t* bgr) {
    // The coefficients are kept as 32-bit floats; the arithmetic is done in double, so that
    // neutral grey comes out just below its luma for green (128 gives 127).
    const double lb = k.blue;
    const double lr = k.red;
    const double db = cb * (2.0 - 2.0 * lb);
    const double dr = cr * (2.0 - 2.0 * lr);
    const std::uint8_t blue = tif_clamp_byte(y + db);
    const std::uint8_t red = tif_clamp_byte(y + dr);
    const double green = (y - lb * blue - lr * red) / static_cast<double>(k.green);
    bgr[0] = blue;
    bgr[1] = tif_clamp_byte(green);
    bgr[2] = red;
}

void tif_ycbcr_convert(VornWord tiff_ctx, const std::uint8_t* units, std::uint8_t* const* rows,
                       std::int32_t units_per_row, std::int32_t hs, std::int32_t vs,
                       std::uint32_t row_bytes) {
    const TifYCbCrCoefficients k = tif_ycbcr_coefficients(tiff_ctx);
    const std::uint32_t u_count = units_per_row > 0 ? static_cast<std::uint32_t>(units_per_row) : 0;
    const std::uint32_t h = static_cast<std::uint32_t>(hs);
    const std::uint32_t v = static_cast<std::uint32_t>(vs);
    const std::uint32_t unit_bytes = h * v + 2;
    // Pixels that fit the row: U x Hs may run up to Hs - 1 past the image width.
    const std::uint32_t pixels = row_bytes / 3;
    for (std::uint32_t u = 0; u < u_count; ++u) {
        const std::uint8_t* unit = units + std::size_t{u} * unit_bytes;
        const std::int32_t cb = unit[h * v] - 128;
        const std::int32_t cr = unit[h * v + 1] - 128;
        for (std::uint32_t j = 0; j < v; ++j) {
            for (std::uint32_t i = 0; i < h; ++i) {
                const std::uint32_t x = u * h + i;
                if (x >= pixels) continue;
                tif_ycbcr_pixel(unit[j * h + i], cb, cr, k, rows[j] + std::size_t{x} * 3);
            }
        }
    }
    const std::uint64_t covered = std::uint64_t{u_count} * h * 3;
    const std::uint32_t done =
        static_cast<std::uint32_t>(covered < row_bytes ? covered : row_bytes / 3 * 3);
    for (std::uint32_t j = 0; j < v; ++j) {
        if (done < row_bytes) std::memset(rows[j] + done, 0, row_bytes - done);
    }
}
