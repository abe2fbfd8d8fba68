// Internals of the TIFF LZW codec: the strip decoder, the predictor, the row converters and the
// YCbCr converter, shared by the decompression driver and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vornlzw/host_services.h"
#include "vornlzw/platform.h"

// Error codes of the codec besides the shared ones of host.h. The driver refuses, before it
// allocates anything, layouts that it cannot walk without reading or writing out of bounds.
enum TifError : std::int32_t {
    kErrTifLayout = -2420,  // samples per pixel, sample bits, width or planes unusable (a: value)
    kErrTifSubsampling = -2421,  // YCbCr subsampling other than 1, 2, 4 (a: Hs, b: Vs)
    kErrTifTooLarge = -2422,     // a buffer size does not fit in 31 bits (a: rows, b: row bytes)
    kErrTifStripIndex =
        -2423,  // a planar strip entry beyond the strip arrays (a: index, b: entries)
};

// Sizes of the strip decoder's work areas, allocated by the driver once per image.
constexpr std::uint32_t kTifCodeCount = 4096;
constexpr std::uint32_t kTifStackBytes = 4096;
constexpr std::uint32_t kTifInputBytes = 8192;

// TIFF LZW codes.
constexpr std::uint32_t kTifCodeClear = 256;
constexpr std::uint32_t kTifCodeEnd = 257;
constexpr std::uint32_t kTifCodeFirst = 258;
constexpr std::uint32_t kTifCodeMax = 4095;
constexpr std::uint32_t kTifWidthMin = 9;
constexpr std::uint32_t kTifWidthMax = 12;

// PhotometricInterpretation values.
enum TifPhotometric : std::int32_t {
    kTifWhiteIsZero = 0,
    kTifBlackIsZero = 1,
    kTifRgb = 2,
    kTifPalette = 3,
    kTifSeparated = 5,
    kTifYCbCr = 6,
    kTifCieLab = 8,
};

constexpr std::int32_t kTifFillReversed = 2;  // FillOrder 2: bit 0 of each byte comes first

// The byte order of the stream's 16- and 32-bit samples: byte order code 0 of the host is Intel's
// (least significant byte first), any other Motorola's.
enum class TifByteOrder : std::uint8_t { kIntel, kMotorola };
inline TifByteOrder tif_byte_order(std::int32_t code) {
    return code == kByteOrderIntel ? TifByteOrder::kIntel : TifByteOrder::kMotorola;
}

// The colour space level of VR_color_space_level_get (1 unless the host says otherwise): at this
// level the bitmap takes CMYK samples as they are.
constexpr std::int32_t kTifColorSpaceLevelDefault = 1;
constexpr std::int32_t kTifColorSpaceLevelCmyk = 2;
constexpr std::int32_t kTifColorSpaceQuery = 7;  // what VR_color_space_level_get is asked
constexpr std::int32_t kTifPredictorHorizontal = 2;
constexpr std::int32_t kTifPlanarMax = 7;  // planes the planar walk holds
constexpr std::int32_t kTifFieldYCbCrCoefficients = 70;
constexpr std::int32_t kTifFieldYCbCrSubSampling = 71;

// The strip decoder's work areas, allocated by the driver, each of the fixed size above.
struct TifLzwWork {
    std::uint16_t* prefix;  // kTifCodeCount entries
    std::uint8_t* first;    // kTifCodeCount
    std::uint8_t* suffix;   // kTifCodeCount
    std::uint8_t* stack;    // kTifStackBytes
    std::uint8_t* input;    // kTifInputBytes
};

// Decodes one strip from the stream's position into out (at most capacity bytes); stores the
// bytes written at produced and returns the host's error check. The stream is left just behind
// the last byte from which bits were taken.
std::int32_t tif_lzw_strip_decode(VornHandle h, std::uint8_t* out, std::int32_t capacity,
                                  const TifLzwWork& work, std::int32_t* produced);

// Reverses the horizontal predictor on one row in place. Samples of 8, 16 and 32 bits are
// summed modulo their width; 16- and 32-bit samples in the stream's byte order.
void tif_predictor_undo(std::uint8_t* row, std::uint32_t length, std::int32_t bits,
                        std::uint32_t samples_per_pixel, std::int32_t predictor,
                        TifByteOrder byte_order);

// The bit-reversal table of FillOrder 2, the in-place reversal of n bytes, and the in-place
// inversion of n bytes (WhiteIsZero).
extern const std::uint8_t kTifBitReverse[256];
void tif_bits_reverse(std::uint8_t* bytes, std::size_t n);
void tif_bytes_invert(std::uint8_t* bytes, std::size_t n);

// The vector paths of the codec (the strip decoder's wide groups of roots, the RGB swap, the
// predictor), chosen at run time: x86 code is built for its instructions with GCC's target
// attribute and runs only where CPUID offers them. The fastest path the machine offers is used
// (asked once); tests may hold the codec to a lower one.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TIF_VECTOR_X86 1
#else
#define TIF_VECTOR_X86 0
#endif
enum class TifVectorPath : std::uint8_t { kPlain, kSsse3, kVbmi };  // kVbmi: x86-64 only
TifVectorPath tif_vector_best();                                    // the machine's fastest path
TifVectorPath tif_vector_path();                                    // the path in use
void tif_vector_limit(TifVectorPath limit);  // no path above limit from now on

// 8-bit RGB pixels to blue, green, red (row and bgr apart).
void tif_rgb8_to_bgr(const std::uint8_t* row, std::uint32_t pixels, std::uint8_t* bgr);
// 8-bit RGBA pixels to blue, green, red in bgr and their alpha bytes in alpha (pixels bytes).
void tif_rgba8_to_bgr(const std::uint8_t* row, std::uint32_t pixels, std::uint8_t* bgr,
                      std::uint8_t* alpha);

// Colour formulas shared by the chunky and planar converters: blue, green, red into bgr.
void tif_cmyk_to_bgr(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k,
                     std::uint8_t* bgr);
void tif_lab_to_bgr(std::uint8_t l, std::int8_t a, std::int8_t b, std::uint8_t* bgr);
std::uint8_t tif_clamp_byte(double v);  // truncates toward zero into 0..255; NaN gives 0

// Where the bytes of a chunky pixel lie: the pixel stride and, for each of the first samples,
// the offset of its most significant byte under the stream's byte order. valid is false when
// a sample is not a whole number of bytes.
struct TifPixelLayout {
    std::uint32_t stride;
    std::uint32_t msb[5];
    std::uint32_t samples;  // samples described in msb (at most 5)
    bool valid;
};
TifPixelLayout tif_pixel_layout(const std::int16_t* bits_per_sample, std::uint32_t samples,
                                TifByteOrder byte_order);

// How the decoded rows are laid out and what the conversions need besides a row.
struct TifRowFormat {
    std::int32_t photometric;
    std::int32_t fill_order;
    std::int32_t predictor;
    std::uint32_t bits_per_pixel;
    const std::int16_t* bits_per_sample;  // samples_per_pixel entries
    std::uint32_t samples_per_pixel;
    std::uint32_t extra_samples;
    TifByteOrder byte_order;
    std::int32_t color_space_level;
    std::uint32_t width;  // pixels of the image row
};

// Converts one chunky row into the bitmap row (at most bitmap_bytes written, the rest of it
// zeroed) and, when alpha is not null, the alpha row (alpha_bytes). May rewrite row in place.
void tif_row_convert(std::uint8_t* row, std::uint32_t length, const TifRowFormat& format,
                     std::uint8_t* bitmap, std::uint32_t bitmap_bytes, std::uint8_t* alpha,
                     std::uint32_t alpha_bytes);

// Builds one bitmap row from the current rows of the planes (null where there is none); every
// present plane row holds lengths[p] bytes. At most bitmap_bytes are written, the rest zeroed.
void tif_planes_convert(std::uint8_t* const* planes, const std::uint32_t* lengths,
                        std::uint32_t plane_count, const TifRowFormat& format, std::uint8_t* bitmap,
                        std::uint32_t bitmap_bytes);

// Luma coefficients of a YCbCr image, and the converter of one pixel.
struct TifYCbCrCoefficients {
    float red;
    float green;
    float blue;
};
TifYCbCrCoefficients tif_ycbcr_coefficients(VornWord tiff_ctx);
void tif_ycbcr_pixel(std::uint8_t y, std::int32_t cb, std::int32_t cr,
                     const TifYCbCrCoefficients& k, std::uint8_t* bgr);

// Converts one row of U data units (Hs x Vs luma bytes, Cb, Cr each) into Vs bitmap rows of
// blue, green, red; each row receives at most row_bytes bytes, the rest of it zeroed.
void tif_ycbcr_convert(VornWord tiff_ctx, const std::uint8_t* units, std::uint8_t* const* rows,
                       std::int32_t units_per_row, std::int32_t hs, std::int32_t vs,
                       std::uint32_t row_bytes);
