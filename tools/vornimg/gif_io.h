// GIF through face 0 of the extension: reading one page into a picture (the host keeps the page's
// GIF tags on the source handle), and writing a picture, or a GIF page with all its tags, as a new
// GIF or as a further page of an existing one.
#pragma once

#include <string>

#include "extension.h"
#include "gif_pages.h"
#include "host_image.h"
#include "picture.h"

namespace vornimg {

// True when the first bytes of the file are a GIF signature.
bool gif_sniff(const Extension& ext, const std::string& path);

// The transparent index of the page on h: from its last graphic control record (tag 1512), else
// from the transparent colour attribute; -1 when none.
std::int32_t gif_transparent_index(VornHandle h, const Picture& pic);

// The disposal method of the page on h (0 to 7), from its last graphic control record; 0 when
// it has none.
std::int32_t gif_disposal(VornHandle h);

struct GifWriteOptions {
    bool gif87a = false;
    bool interlace = false;
    bool append = false;  // add a page to the GIF already at the path, if there is one
};

// Writes to path (a temporary file: see output_file.h). With source, the page goes with all its
// tags (screen, position, extension blocks): its image moves to the output's handle, so its
// picture is not usable afterwards. Otherwise everything comes from pic, which must be indexed.
// target_name names the file in messages.
void gif_write_file(const Extension& ext, const std::string& path, const std::string& target_name,
                    const Picture& pic, GifPage* source, const GifWriteOptions& opt);

}  // namespace vornimg
