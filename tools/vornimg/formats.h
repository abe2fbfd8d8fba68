// Readers and writers of the plain formats the tool handles itself (BMP, PNG, PPM/PGM), and the
// exact palette for GIF output. Each reader throws ToolError naming the file on bad input; each
// writer writes to the path it is given (a temporary file, see output_file.h).
#pragma once

#include <string>

#include "picture.h"

namespace vornimg {

Picture bmp_read(const std::string& path);
void bmp_write(const std::string& path, const Picture& pic);

Picture png_read(const std::string& path);
void png_write(const std::string& path, const Picture& pic);

Picture ppm_read(const std::string& path);
void ppm_write(const std::string& path, const Picture& pic);  // always 8-bit RGB (P6)

// Makes a picture fit for GIF: indexed pictures stay as they are; a true-colour picture with at
// most 256 distinct colours gets an exact palette (colours in order of first appearance); any
// other picture is refused with a message naming file.
Picture palette_exact(const Picture& pic, const std::string& file);

}  // namespace vornimg
