// The host's part of TIFF: libtiff reads and writes directories and fields, face 1 of the
// extension decodes and encodes the LZW strips.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

#include "extension.h"
#include "host_image.h"
#include "picture.h"
#include "tiff_dir.h"

namespace vornimg {

struct TiffReadOptions {
    std::int32_t page = 1;
    bool keep_cmyk = false;  // colour space level 2: CMYK pictures stay 32-bit C, M, Y, K
};

// A TIFF open with libtiff for reading its images one after another.
class TiffPages {
public:
    explicit TiffPages(const std::string& path);  // throws naming the file
    ~TiffPages();
    TiffPages(const TiffPages&) = delete;
    TiffPages& operator=(const TiffPages&) = delete;

    std::int32_t count();
    // The directory of image page (1 = first); the next image after the last one read is one
    // step along libtiff's chain. Throws when there is no such image.
    TiffDir dir(std::int32_t page);
    // Decodes image page: strips or tiles, refused with a message naming the file and the field
    // that is not read. The picture borrows the host's bitmap (strips) or owns its rows (tiles).
    Picture read(const Extension& ext, std::int32_t page, const TiffReadOptions& opt);

private:
    struct Closer {
        void operator()(TIFF* t) const { TIFFClose(t); }
    };
    std::string path_;
    std::unique_ptr<TIFF, Closer> tif_;
    std::shared_ptr<HostStream> file_;
    std::int32_t current_ = 1;
    std::int32_t count_ = -1;
};

// Decodes image opt.page of the TIFF at path.
Picture tiff_read(const Extension& ext, const std::string& path, const TiffReadOptions& opt);

// Writes pic as a one-image LZW TIFF in strips; with predictor, horizontal differencing is
// applied to 8-bit samples before compression.
void tiff_write(const Extension& ext, const std::string& path, const std::string& target_name,
                const Picture& pic, bool predictor);

// Routes libtiff's messages: errors are kept for the next failure message, warnings dropped
// unless verbose.
void tiff_messages_init(bool verbose);
// The last libtiff error message ("" if none), cleared by the call, without the file name that
// libtiff puts in front of it.
std::string tiff_last_error(const std::string& path = "");

}  // namespace vornimg
