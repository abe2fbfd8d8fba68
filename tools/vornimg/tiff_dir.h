// The fields of one TIFF directory that the tool needs, read with libtiff.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vornimg {

struct TiffDir {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = 0;
    bool has_photometric = false;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t fill_order = FILLORDER_MSB2LSB;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t extra_samples = 0;     // as libtiff reads them (see tiff_dir_read)
    std::uint32_t rows_per_strip = 0;    // clamped to the height
    std::uint16_t sub_h = 1, sub_v = 1;  // YCbCr subsampling
    float luma[3] = {0.299f, 0.587f, 0.114f};
    bool tiled = false;
    std::uint32_t tile_width = 0, tile_height = 0;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> byte_counts;
    std::vector<std::uint16_t> colormap[3];  // palette images: 2^bits entries each
};

// Reads the current directory's fields. Where SamplesPerPixel leaves more samples than the
// photometric interpretation has colour channels and no ExtraSamples field accounts for them
// (RGB with 4 samples and no ExtraSamples, say), the samples beyond the colour channels are extra
// samples, as libtiff takes them. A BitsPerSample field with a single value stands for every
// sample, as libtiff reads it.
TiffDir tiff_dir_read(TIFF* tif);

// The colour channels of a photometric interpretation (1 grey and palette, 3 RGB, YCbCr and
// CIELab, 4 CMYK), or 0 when it is not known.
std::uint16_t tiff_colour_channels(std::uint16_t photometric);

// Names of field values for messages and info ("LZW", "RGB", ...).
std::string tiff_compression_name(std::uint16_t c);
std::string tiff_photometric_name(std::uint16_t p);

}  // namespace vornimg
