// A digest of what the extension makes of every GIF of the shared corpus (page count, and for
// each page the decoded bitmap, palette, parameters, error codes and the stream GIF_write makes
// of it), of every TIFF of it, and of the TIFF codec's floating-point colour conversions, one
// line per item. The Linux build writes it (its oracle suites check the extension against giflib
// and libtiff); the Windows build compares its own digest with it, so that a fault of the 32-bit
// build, of its x87 arithmetic or of its calling convention shows as a differing line.
#pragma once

#include <string>
#include <vector>

namespace vorn_digest {

// The digest lines of every .gif below corpus_dir()/gif, in path order; empty when the corpus
// is absent. The extension must be attached.
std::vector<std::string> corpus_gif_digest(const std::string& corpus_dir);

// One line per .tif or .tiff below corpus_dir()/tiff: its first image decoded by
// TIF_Proc_LZW_Comp into a bitmap of the depth its photometric interpretation asks for.
std::vector<std::string> corpus_tiff_digest(const std::string& corpus_dir);

// Every input of the two floating-point colour conversions of the TIFF codec (CIELab, and
// YCbCr with the Rec. 601 luma coefficients), hashed: x87 and SSE arithmetic must agree.
std::vector<std::string> colour_digest();

}  // namespace vorn_digest
