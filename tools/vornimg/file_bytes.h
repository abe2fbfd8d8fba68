// Whole-file reads and writes for the plain formats, and a buffered writer for the writers that
// go row by row.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vornimg {

// The bytes of a file; throws naming the file when it cannot be read.
std::vector<std::uint8_t> file_read_all(const std::string& path);

// Writes bytes to a file; throws naming the file on failure.
void file_write_all(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A file written from start to end in pieces. Every failure throws a sentence naming the file;
// close() reports the errors that only show when the last buffer goes out.
class FileWriter {
public:
    explicit FileWriter(const std::string& path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void write(const void* data, std::size_t n);
    void close();
    std::FILE* file() const { return f_; }  // for libraries that write through stdio themselves
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::FILE* f_ = nullptr;
};

}  // namespace vornimg
