// `vornimg info`: what a GIF or TIFF file holds, as a document for text or JSON output.
#pragma once

#include <string>

#include "extension.h"
#include "json.h"

namespace vornimg {

// GIF: screen, global table, every page with its descriptor and extension blocks. A damaged
// file gives what could be read before the damage, with the failure sentence in error.
Json gif_info(const Extension& ext, const std::string& path, std::string& error);

// TIFF (read with libtiff): every image directory.
Json tiff_info(const std::string& path);

}  // namespace vornimg
