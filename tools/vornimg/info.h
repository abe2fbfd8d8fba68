// `vornimg info`: what a GIF or TIFF file holds, as a document for text or JSON output.
#pragma once

#include <string>

#include "extension.h"
#include "json.h"

namespace vornimg {

// GIF: screen, global table, every page (or only page only_page when it is above 0) with its
// descriptor and extension blocks. A damaged file gives what could be read before the damage,
// with the failure sentence in error.
Json gif_info(const Extension& ext, const std::string& path, std::int32_t only_page,
              std::string& error);

// TIFF (read with libtiff): every image directory, or only image only_page when it is above 0.
Json tiff_info(const std::string& path, std::int32_t only_page);

// The text summaries of `info` for people (the JSON document is for scripts).
void info_text_print(const Json& doc, std::FILE* out);

}  // namespace vornimg
