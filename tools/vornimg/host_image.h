// Moving pictures in and out of the reference host's bitmaps, through its services.
#pragma once

#include <memory>
#include <string>

#include "picture.h"
#include "vornlzw/platform.h"

namespace vornimg {

// Creates the handle's bitmap from the picture (header, palette, every row).
void host_bitmap_put(VornHandle h, const Picture& pic, const std::string& file);

// A host stream that closes itself.
class HostStream {
public:
    HostStream() = default;
    explicit HostStream(VornHandle h) : h_(h) {}
    ~HostStream();
    HostStream(const HostStream&) = delete;
    HostStream& operator=(const HostStream&) = delete;
    VornHandle get() const { return h_; }
    void reset(VornHandle h) {
        close();
        h_ = h;
    }
    void close();

private:
    VornHandle h_ = 0;
};

// The bitmap of the stream's handle as a picture that borrows its rows (and keeps the stream
// open); throws naming file when the host holds no usable bitmap.
Picture host_bitmap_borrow(const std::shared_ptr<HostStream>& stream, const std::string& file);

// The first value of a byte, word or dword tag of the handle's image; 0 when it is absent.
std::uint32_t host_tag_value(VornHandle h, std::int32_t number);

// Reads n bytes unless the stream ends first; returns the bytes moved. A host read may move
// fewer bytes than asked, or none when more is asked than remains, without the stream ending:
// what is left is asked again, halving the request after a read that moved nothing.
std::int32_t host_read_full(VornHandle h, void* buffer, std::int32_t n);

// Opens a file stream (mode 0 read, 1 create, 2 read and write) or throws naming the file.
VornHandle host_file_open(const std::string& path, int mode);

// Frees a memory tag's blocks when it goes out of scope.
class HostMemTag {
public:
    HostMemTag();
    ~HostMemTag();
    HostMemTag(const HostMemTag&) = delete;
    HostMemTag& operator=(const HostMemTag&) = delete;
    VornMemTag get() const { return tag_; }

private:
    VornMemTag tag_;
};

}  // namespace vornimg
