// The framing of GIF image data: sub-blocks of a length byte n (1 to 255) and n data bytes, ended
// by a length byte 0, the block terminator. The reader gathers the data of consecutive sub-blocks
// into the decoder's input buffer, so that the LZW bit reader sees one run of bytes and never a
// sub-block boundary. Each sub-block is read with one host read that takes its data and the next
// length byte together; every read goes through host_read_full, so a short read is never taken for
// the end of the stream. The reader never reads past the terminator.
#pragma once

#include <cstdint>

#include "common/host_read.h"

class GifBlockReader {
public:
    // A whole sub-block and the length byte after it.
    static constexpr std::uint32_t kMaxRead = 256;

    explicit GifBlockReader(VornHandle h) : h_(h) {}

    // Appends the data of whole sub-blocks to dst while at least kMaxRead bytes of room are left,
    // and returns the bytes appended. The data end at the terminator (consumed and remembered), a
    // missing length byte, or a sub-block shorter than its length byte (whose bytes are dropped).
    std::uint32_t read(std::uint8_t* dst, std::uint32_t room) {
        std::uint32_t total = 0;
        while (!ended_ && room - total >= kMaxRead) {
            const std::int32_t n = length_take();
            if (n <= 0) break;
            const std::int32_t got = host_read_full(h_, dst + total, n + 1);
            if (got < n) {
                ended_ = true;
                break;
            }
            // The byte after the data is the next length byte when the stream holds one.
            next_ = got > n ? dst[total + static_cast<std::uint32_t>(n)] : kUnread;
            total += static_cast<std::uint32_t>(n);
        }
        return total;
    }

    bool ended() const { return ended_; }
    bool terminator_read() const { return terminator_; }

    // Moves past the remaining sub-blocks up to and including the terminator; stops quietly at a
    // missing length byte or a short sub-block.
    void skip_rest() {
        std::uint8_t scratch[kMaxRead];
        while (!ended_) {
            const std::int32_t n = length_take();
            if (n <= 0) return;
            const std::int32_t got = host_read_full(h_, scratch, n + 1);
            if (got < n) {
                ended_ = true;
                return;
            }
            next_ = got > n ? scratch[n] : kUnread;
        }
    }

private:
    static constexpr std::int32_t kUnread = -1;

    // The next sub-block's length byte, from the last read or from the stream; 0 at the
    // terminator and -1 when the stream holds none (both end the data).
    std::int32_t length_take() {
        std::int32_t n = next_;
        next_ = kUnread;
        if (n == kUnread) {
            std::uint8_t byte = 0;
            n = g_host.Hst_IO_byte_read(h_, &byte) == 1 ? byte : kUnread;
        }
        if (n <= 0) {
            ended_ = true;
            terminator_ = n == 0;
        }
        return n;
    }

    VornHandle h_;
    std::int32_t next_ = kUnread;  // a length byte already read with the previous sub-block
    bool ended_ = false;           // no more data: terminator, end of stream or a short sub-block
    bool terminator_ = false;
};
