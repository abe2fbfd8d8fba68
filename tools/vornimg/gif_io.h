// GIF through face 0 of the extension: reading one page into a picture (the host keeps the page's
// GIF tags on the source handle), and writing a picture, or a GIF page with all its tags, as a new
// GIF or as a further page of an existing one.
#pragma once

#include <memory>
#include <string>

#include "extension.h"
#include "host_image.h"
#include "picture.h"

namespace vornimg {

// A GIF file open on a host stream.
struct GifFile {
    HostStream stream;
    std::int32_t pages = 0;
};

// Opens path, checks the signature with GIF_detect and counts the pages. Throws naming the file.
std::unique_ptr<GifFile> gif_open(const Extension& ext, const std::string& path);

// True when the first bytes of the file are a GIF signature.
bool gif_sniff(const Extension& ext, const std::string& path);

// One decoded page: the picture, the reader's format parameters, and the stream whose image holds
// the bitmap, the attributes and the GIF tags of that page.
struct GifPage {
    std::unique_ptr<GifFile> file;
    GIF_PARAMS params{};
    std::int32_t page = 1;
    Picture pic;
};

// Decodes page (1 = first) with GIF_read.
GifPage gif_read_page(const Extension& ext, const std::string& path, std::int32_t page);

// The transparent index of the page on h: from its last graphic control record (tag 1512), else
// from the transparent colour attribute; -1 when none.
std::int32_t gif_transparent_index(VornHandle h, const Picture& pic);

struct GifWriteOptions {
    bool gif87a = false;
    bool interlace = false;
    bool append = false;  // add a page to the GIF already at the path, if there is one
};

// Writes to path (a temporary file: see output_file.h). With source, the page is copied with all
// its tags (screen, position, extension blocks); otherwise everything comes from pic, which must
// be indexed. target_name names the file in messages.
void gif_write_file(const Extension& ext, const std::string& path, const std::string& target_name,
                    const Picture& pic, const GifPage* source, const GifWriteOptions& opt);

}  // namespace vornimg
