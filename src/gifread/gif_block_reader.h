// The framing of GIF data sub-blocks: a length byte n (1 to 255) and n data bytes, ended by a
// length byte 0. The reader hands the LZW decoder one data byte at a time and reads each
// sub-block with one host call; sub-block boundaries are invisible to the decoder.
#pragma once

#include <cstdint>

#include "common/host_read.h"

class GifBlockReader {
public:
    explicit GifBlockReader(VornHandle h) : h_(h) {}

    // True when every byte of the current sub-block has been taken.
    bool empty() const { return pos_ == len_; }
    // The next data byte; only when !empty().
    std::uint8_t take() { return data_[pos_++]; }
    // Bytes left in the current sub-block, and a view of them; skip() consumes n of them.
    std::uint32_t available() const { return len_ - pos_; }
    const std::uint8_t* peek() const { return data_ + pos_; }
    void skip(std::uint32_t n) { pos_ += n; }

    // Reads the next sub-block. False at the end of the data: no length byte, the terminator
    // (which is then consumed and remembered), or a sub-block shorter than its length byte.
    bool next() {
        std::uint8_t n = 0;
        if (g_host.Hst_IO_byte_read(h_, &n) != 1) return false;
        if (n == 0) {
            terminator_ = true;
            return false;
        }
        if (host_read_full(h_, data_, n) != n) return false;
        pos_ = 0;
        len_ = n;
        return true;
    }

    bool terminator_read() const { return terminator_; }

    // Moves past the remaining sub-blocks up to and including the terminator; stops quietly at a
    // missing length byte or a short sub-block.
    void skip_rest() {
        for (;;) {
            std::uint8_t n = 0;
            if (g_host.Hst_IO_byte_read(h_, &n) != 1 || n == 0) return;
            if (host_read_full(h_, data_, n) != n) return;
        }
    }

private:
    VornHandle h_;
    std::uint32_t pos_ = 0;
    std::uint32_t len_ = 0;  // invariant: pos_ <= len_ <= 255
    bool terminator_ = false;
    std::uint8_t data_[255];
};
