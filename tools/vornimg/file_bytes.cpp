/*
 * Reads and writes whole files in binary, and offers FileWriter for output produced piece by
 * piece; failures are reported through fail. A FileWriter must be ended with close, because its
 * destructor ignores errors.
 */
#include "file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"

namespace vornimg {

std::vector<std::uint8_t> file_read_all(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fail("cannot open " + quoted(path) + ": " + std::strerror(errno) + ".");
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    // fread returns 0 at the end and on an error alike; only ferror tells them apart, and it must
    // be asked before fclose.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) fail("cannot read " + quoted(path) + ".");
    return bytes;
}

void file_write_all(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot create " + quoted(path) + ": " + std::strerror(errno) + ".");
    const bool short_write = std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
    // fclose stands first so that it runs even after a short write; it can also fail itself while
    // flushing.
    const bool bad = std::fclose(f) != 0 || short_write;
    if (bad) fail("cannot write " + quoted(path) + ".");
}

namespace {

// Large writes keep the number of system calls of a big picture small.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

}  // namespace

FileWriter::FileWriter(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
    if (f_ == nullptr) fail("cannot create " + quoted(path) + ": " + std::strerror(errno) + ".");
    // setvbuf is valid only before any other operation on the stream.
    std::setvbuf(f_, nullptr, _IOFBF, kWriteBuffer);
}

FileWriter::~FileWriter() {
    if (f_ != nullptr) std::fclose(f_);
}

// Data is buffered, so a full disk may show only in a later write or in close.
void FileWriter::write(const void* data, std::size_t n) {
    if (n > 0 && std::fwrite(data, 1, n, f_) != n)
        fail("cannot write " + quoted(path_) + ": " + std::strerror(errno) + ".");
}

void FileWriter::close() {
    std::FILE* f = f_;
    // Cleared before anything can throw, so the destructor does not close the stream twice. No
    // write or second close may follow.
    f_ = nullptr;
    const bool bad = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || bad) fail("cannot write " + quoted(path_) + ".");
}

}  // namespace vornimg
