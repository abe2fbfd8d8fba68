// Whole-file reads and writes for the plain formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornimg {

// The bytes of a file; throws naming the file when it cannot be read.
std::vector<std::uint8_t> file_read_all(const std::string& path);

// Writes bytes to a file; throws naming the file on failure.
void file_write_all(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace vornimg
