// `vornimg convert` and the choice of format by file name.
#pragma once

#include <string>

#include "cli.h"
#include "extension.h"
#include "json.h"

namespace vornimg {

enum class Format { Unknown, Gif, Tiff, Bmp, Png, Ppm };

// The format a file name's extension names (case-insensitive).
Format format_of_name(const std::string& path);

// The format of an existing file from its first bytes, else from its name.
Format format_of_file(const Extension& ext, const std::string& path);

// Throws UsageError for a wrong file count, unknown formats or options that do not apply.
void convert_validate(const Options& opt);
void convert_run(const Extension& ext, const Options& opt);

// Size and depth of a BMP, PNG or PPM file, for `info`.
Json plain_info(const std::string& path, Format f);

}  // namespace vornimg
