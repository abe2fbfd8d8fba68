// Helpers of the vornimg end-to-end tests: running the tool and the oracles, per-test folders,
// generated sample pictures, and libtiff access for the formula checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornimg_test {

struct RunResult {
    int status = -1;     // exit status, or 128 + signal when the command died of a signal
    std::string output;  // stdout and stderr together
};

// Runs a shell command line.
RunResult run(const std::string& command);

// A file name in single quotes, for command lines.
std::string q(const std::string& s);

// The bytes of a file (empty when it cannot be read), and a file written from bytes.
std::vector<std::uint8_t> bytes_of(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Runs vornimg with the arguments (already quoted where needed), under a 30 s timeout.
RunResult vornimg(const std::string& args);

// True when a program is on the PATH.
bool have_program(const std::string& name);

// A fresh, empty folder for the current test, under the build folder.
std::string test_dir();

// Pixel difference count of ImageMagick's `compare -metric AE`; -1 when compare failed.
long compare_ae(const std::string& a, const std::string& b);

// Files in a folder (names only, sorted).
std::vector<std::string> list_dir(const std::string& dir);

// An RGB picture, rows top first, 3 bytes per pixel (red, green, blue).
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;
};

// The 96 x 64 sample with 125 colours (the same picture as tools/vornimg/make_sample.sh).
Rgb sample_picture();
// A picture with one distinct colour per pixel (more than 256 colours).
Rgb many_colours_picture(int width, int height);
void write_ppm(const std::string& path, const Rgb& pic);
// Reads a binary P6 file with maxval 255; empty picture on failure.
Rgb read_ppm(const std::string& path);

// Any picture ImageMagick reads, as 8-bit red, green, blue, alpha (alpha 255 where the file
// has none); empty on failure. Made through a file, as ImageMagick's warnings share stderr.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;  // 4 bytes per pixel
};
Rgba read_rgba(const std::string& path);

// Runs a command in a pseudo-terminal (script(1)), so that the program sees a terminal on its
// standard streams; the result holds what the terminal showed. Status -1 without script.
RunResult run_on_terminal(const std::string& command);

// The decoded samples of a TIFF's first image, read with libtiff as chunky rows of
// samples_per_pixel bytes per pixel: 16-bit samples reduced to their high byte, separate 8- or
// 16-bit planes interleaved (subsampled YCbCr planes are not read), samples below 8 bits left
// packed. Chunky subsampled YCbCr keeps the raw data units of each strip instead.
struct TiffSamples {
    int width = 0;
    int height = 0;
    int samples = 0;
    int photometric = 0;
    int bits = 8;         // as stored
    bool planar = false;  // as stored
    int predictor = 1;
    int sub_h = 1, sub_v = 1;
    float luma[3] = {0.299f, 0.587f, 0.114f};
    std::uint32_t rows_per_strip = 0;
    std::vector<std::vector<std::uint8_t>> strips;  // decoded bytes of every strip
};
bool tiff_samples(const std::string& path, TiffSamples& out);

// Rewrites the first directory of a little-endian TIFF with some fields replaced, added or
// removed (the rest of the file stays as it is); false when the file is not such a TIFF.
struct TiffEdit {
    std::uint16_t tag = 0;
    std::vector<std::uint32_t> values;  // empty: remove the field
    std::uint16_t type = 3;             // 3 SHORT, 4 LONG
};
bool tiff_patch(const std::string& in, const std::string& out, const std::vector<TiffEdit>& edits);

// Expected red, green, blue of the codec's colour conversions, worked out independently.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t rgb[3]);
void lab_to_rgb(const std::uint8_t* lab, std::uint8_t rgb[3]);
void ycbcr_to_rgb(int y, int cb, int cr, const float luma[3], std::uint8_t rgb[3]);

}  // namespace vornimg_test
