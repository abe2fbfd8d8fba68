// libtiff, the peer of the TIFF LZW benchmark, on TIFF files held in memory.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "tif_bench_images.h"

namespace tif_bench {

// A TIFF file in memory that libtiff reads and writes through TIFFClientOpen.
struct MemFile {
    Bytes data;
    std::size_t pos = 0;
};
TIFF* mem_open(MemFile* m, const char* mode);

// The image as an LZW TIFF of rows_per_strip rows per strip, with its own predictor.
MemFile libtiff_file(const Image& image, std::uint32_t rows_per_strip);

// The same file with LSB-first strips (the old packing, which libtiff reads but does not write):
// each strip of encoder_input(image) coded by the tests' plain LZW encoder.
MemFile libtiff_file_lsb(const Image& image, std::uint32_t rows_per_strip);

// Where the strips of a file lie.
struct StripTable {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    std::uint32_t strip_bytes = 0;  // decoded bytes of a full strip
};
StripTable libtiff_strips(MemFile& file);

// libtiff's decoder: every strip of the open file into out (TIFFReadEncodedStrip, which undoes
// the predictor too).
void libtiff_decode(TIFF* t, Bytes& out);

// libtiff's encoder on the bytes an encoder gets (no predictor, as the host applies it before):
// the image's strips into a fresh memory file, whose compressed strip bytes are returned.
std::size_t libtiff_encode(const Image& image, const Bytes& input, std::uint32_t rows_per_strip,
                           MemFile& file);

}  // namespace tif_bench
