// The row converters' common parts: the rows a conversion writes, where the samples of a row's
// pixels lie (chunky or planar alike), and one converter per photometric interpretation over them.
#pragma once

#include <cstdint>

#include "tiflzw/tif_internal.h"

// The bitmap row (and alpha row, null when none is wanted) a conversion writes, and how much of
// each it wrote. Every converter writes at most the row sizes given.
struct TifOut {
    std::uint8_t* bitmap;
    std::uint32_t bitmap_bytes;
    std::uint8_t* alpha;
    std::uint32_t alpha_bytes;
    std::uint32_t written = 0;
    std::uint32_t alpha_written = 0;
};

constexpr std::uint8_t kTifOpaque = 255;

inline std::uint32_t tif_min(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(a < b ? a : b);
}

// Where the samples of a row's pixels lie: sample k of pixel i is the byte at[k] + i * step, the
// sample's most significant byte where it is wider than 8 bits. In a chunky row the step is the
// pixel's bytes and at[k] the sample's offset in it; in planar rows at[k] lies in plane k and the
// step is a sample's bytes. samples is 0 when the row's samples cannot be read that way.
constexpr std::uint32_t kTifSourceSamples = 5;
struct TifSampleSource {
    const std::uint8_t* at[kTifSourceSamples];
    std::uint32_t samples;  // samples described in at
    std::uint32_t step;
    std::uint32_t pixels;  // whole pixels the rows hold
};

// The samples of a chunky row of length bytes: every sample must be whole bytes.
TifSampleSource tif_source_chunky(const std::uint8_t* row, std::uint32_t length,
                                  const TifRowFormat& f);

// Whether the first count planes are present, hold as many bytes as plane 0 and have its bits per
// sample.
bool tif_planes_present(std::uint8_t* const* planes, const std::uint32_t* lengths,
                        std::uint32_t plane_count, const std::int16_t* bits, std::uint32_t count);

// The samples of the first count planes, which must be present as above, of 8, 16 or 32 bits.
TifSampleSource tif_source_planar(std::uint8_t* const* planes, const std::uint32_t* lengths,
                                  std::uint32_t plane_count, const TifRowFormat& f,
                                  std::uint32_t count);

// One converter per photometric interpretation. Each writes the pixels the source holds, as far as
// the bitmap row allows, and where the source has a sample more (an alpha sample) and an alpha row
// is wanted, that sample to the alpha row.
void tif_convert_grey(const TifSampleSource& src, bool alpha_inverted,
                      TifOut& o);                                 // the grey sample
void tif_convert_rgb(const TifSampleSource& src, TifOut& o);      // blue, green, red
void tif_convert_palette(const TifSampleSource& src, TifOut& o);  // the index sample
void tif_convert_cmyk(const TifSampleSource& src, std::int32_t color_space_level, TifOut& o);
void tif_convert_lab(const TifSampleSource& src, TifOut& o);

// Packed pixels of grey and palette rows: n bytes copied (inverted for WhiteIsZero), and 2-bit grey
// widened to 4-bit pixels.
void tif_copy_packed(const std::uint8_t* bytes, std::uint32_t n, bool inverted, TifOut& o);
void tif_widen_2bit(const std::uint8_t* bytes, std::uint32_t n, TifOut& o);
