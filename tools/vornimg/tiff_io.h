// The host's part of TIFF: libtiff reads and writes directories and fields, face 1 of the
// extension decodes and encodes the LZW strips.
#pragma once

#include <string>

#include "extension.h"
#include "picture.h"

namespace vornimg {

struct TiffReadOptions {
    std::int32_t page = 1;
    bool keep_cmyk = false;  // colour space level 2: CMYK pictures stay 32-bit C, M, Y, K
};

// Decodes image page of an LZW TIFF. Tiled, non-LZW and unsupported sample layouts are refused
// with a message naming the file.
Picture tiff_read(const Extension& ext, const std::string& path, const TiffReadOptions& opt);

// Writes pic as a one-image LZW TIFF in strips; with predictor, horizontal differencing is
// applied to 8-bit samples before compression.
void tiff_write(const Extension& ext, const std::string& path, const std::string& target_name,
                const Picture& pic, bool predictor);

// Routes libtiff's messages: errors are kept for the next failure message, warnings dropped
// unless verbose.
void tiff_messages_init(bool verbose);
// The last libtiff error message ("" if none), cleared by the call.
std::string tiff_last_error();

}  // namespace vornimg
