// The bit reader of the strip decoder: codes of 9 to 12 bits from the stream, in either packing,
// read in blocks of 8 KiB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"
#include "common/host_read.h"
#include "tiflzw/tif_internal.h"

// The two packings of TIFF LZW codes. MSB-first (the standard one): a code's highest bit comes
// first, from the highest free bit of a byte on. LSB-first (older encoders): its lowest bit first,
// from the lowest free bit on.
enum class TifPacking { kMsbFirst, kLsbFirst };

// Fills buffer (kTifInputBytes) with the next bytes of the strip behind the kept bytes it already
// holds; returns the bytes it holds then, kept when the stream yields nothing more.
inline std::size_t tif_block_fill(VornHandle h, std::uint8_t* buffer, std::size_t kept = 0) {
    const std::int32_t n =
        host_read_full(h, buffer + kept, static_cast<std::int32_t>(kTifInputBytes - kept));
    return kept + (n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Reads codes by bit position in the current block. The position only moves forward; the block
// holds bytes_ bytes, of which the first ceil(bit_ / 8) count as taken: a byte is taken as soon as
// one of its bits is. The next block is read only when a code needs bits the block no longer has,
// so the bytes given back at the end (unused()) are exactly those a byte-at-a-time reader has not
// touched, and the stream is left just behind the last byte that held bits of a code taken.
template <TifPacking kPacking>
class TifBitReader {
public:
    // The block already holds its first `filled` bytes of the strip (tif_block_fill).
    TifBitReader(VornHandle h, std::uint8_t* buffer, std::size_t filled) : h_(h), block_(buffer) {
        hold(filled);
    }

    // Positions below fast_end() have 8 bytes of the block readable from their byte on.
    std::size_t position() const { return bit_; }
    std::size_t fast_end() const { return fast_end_; }
    const std::uint8_t* block() const { return block_; }
    void set_position(std::size_t bit) { bit_ = bit; }

    // The 57 or more bits from a position below fast_end() on, the bit at the position first:
    // at the top of the word MSB-first, at the bottom LSB-first.
    static std::uint64_t window_at(const std::uint8_t* block, std::size_t bit) {
        const std::uint8_t* p = block + (bit >> 3);
        if constexpr (kPacking == TifPacking::kMsbFirst) {
            const std::uint64_t w = (std::uint64_t{p[0]} << 56) | (std::uint64_t{p[1]} << 48) |
                                    (std::uint64_t{p[2]} << 40) | (std::uint64_t{p[3]} << 32) |
                                    (std::uint64_t{p[4]} << 24) | (std::uint64_t{p[5]} << 16) |
                                    (std::uint64_t{p[6]} << 8) | std::uint64_t{p[7]};
            return w << (bit & 7);
        } else {
            const std::uint64_t w = std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) |
                                    (std::uint64_t{p[2]} << 16) | (std::uint64_t{p[3]} << 24) |
                                    (std::uint64_t{p[4]} << 32) | (std::uint64_t{p[5]} << 40) |
                                    (std::uint64_t{p[6]} << 48) | (std::uint64_t{p[7]} << 56);
            return w >> (bit & 7);
        }
    }

    // The code of width bits that starts skip bits into a window (skip + width <= 57).
    static std::uint32_t code_in(std::uint64_t window, std::uint32_t skip, std::uint32_t width) {
        if constexpr (kPacking == TifPacking::kMsbFirst) {
            return static_cast<std::uint32_t>((window << skip) >> (64 - width));
        } else {
            return static_cast<std::uint32_t>(window >> skip) & ((1u << width) - 1u);
        }
    }

    // Four codes of kWidth bits from a position below fast_end(), as one value: group_code() takes
    // each, group_roots() tells whether all four are roots, and group_bytes() gives their low bytes
    // as the first four bytes of a word in memory order.
    static constexpr std::uint32_t kGroupCodes = 4;
    template <std::uint32_t kWidth>
    static std::uint64_t group_at(const std::uint8_t* block, std::size_t bit) {
        const std::uint64_t w = window_at(block, bit);
        if constexpr (kPacking == TifPacking::kMsbFirst) {
            return w >> (64 - kGroupCodes * kWidth);  // code 0 in the highest bits
        } else {
            return w & ((std::uint64_t{1} << (kGroupCodes * kWidth)) - 1);  // code 0 in the lowest
        }
    }
    template <std::uint32_t kWidth>
    static std::uint32_t group_code(std::uint64_t group, std::uint32_t i) {
        const std::uint32_t at =
            kPacking == TifPacking::kMsbFirst ? (kGroupCodes - 1 - i) * kWidth : i * kWidth;
        return static_cast<std::uint32_t>(group >> at) & ((1u << kWidth) - 1u);
    }
    template <std::uint32_t kWidth>
    static bool group_roots(std::uint64_t group) {
        constexpr std::uint64_t kHigh = ((std::uint64_t{1} << (kWidth - 8)) - 1)
                                        << 8;  // above a root's byte
        constexpr std::uint64_t kMask =
            kHigh | (kHigh << kWidth) | (kHigh << (2 * kWidth)) | (kHigh << (3 * kWidth));
        return (group & kMask) == 0;
    }
    template <std::uint32_t kWidth>
    static std::uint64_t group_bytes(std::uint64_t group) {
        // Code i's low byte lies at bit i * kWidth (LSB-first) or (3 - i) * kWidth (MSB-first); it
        // goes to bit 8 * i, the first bytes in memory on a little-endian machine.
        auto byte_to = [group](std::uint32_t from, std::uint32_t to) {
            const std::uint64_t b = from >= to ? group >> (from - to) : group << (to - from);
            return b & (std::uint64_t{0xFF} << to);
        };
        std::uint64_t four = 0;
        for (std::uint32_t i = 0; i < kGroupCodes; ++i) {
            const std::uint32_t from =
                kPacking == TifPacking::kMsbFirst ? (kGroupCodes - 1 - i) * kWidth : i * kWidth;
            four |= byte_to(from, kHostLittleEndian ? 8 * i : 56 - 8 * i);
        }
        return four;
    }

    // The code of width bits at a position below fast_end().
    static std::uint32_t code_at(const std::uint8_t* block, std::size_t bit, std::uint32_t width) {
        return code_in(window_at(block, bit), 0, width);
    }

    // Takes the next code of width bits; false when the stream ends before the code is complete
    // (every byte read then counts as taken).
    bool take(std::uint32_t width, std::uint32_t* code) {
        if (bit_ < fast_end_) {
            *code = code_at(block_, bit_, width);
            bit_ += width;
            lent_ = 0;
            return true;
        }
        return take_slow(width, code);
    }

    // Gives the bits of the last code taken back. Only the count of unused bytes is kept right
    // (nothing is taken after it): when that code began in the previous block, the whole bytes of
    // that block it had not touched before are given back with the new block.
    void put_back(std::uint32_t width) {
        if (lent_ == 0) {
            bit_ -= width;
        } else {
            given_back_ = lent_ - 1;
            bit_ = 0;
        }
    }

    // Bytes read from the stream but not taken.
    std::int32_t unused() const {
        return static_cast<std::int32_t>(bytes_ - (bit_ + 7) / 8 + given_back_);
    }

private:
    static constexpr std::size_t kFastSlack = 8;  // bytes code_at reads from a code's first byte

    // A code near the end of the block, or across two blocks, bit by bit from whole bytes.
    [[gnu::noinline]] bool take_slow(std::uint32_t width, std::uint32_t* code) {
        std::uint32_t value = 0;
        std::uint32_t got = 0;
        lent_ = 0;
        while (got < width) {
            if (bit_ == bytes_ * 8) {
                // The untouched whole bytes of this block, plus one: the mark that a block was
                // read.
                lent_ = static_cast<std::uint32_t>((bytes_ * 8 - start_of_take(got)) / 8) + 1;
                if (!fill()) return false;
            }
            const std::uint32_t in_byte = 8 - static_cast<std::uint32_t>(bit_ & 7);
            const std::uint32_t n = width - got < in_byte ? width - got : in_byte;
            const std::uint32_t byte = block_[bit_ >> 3];
            std::uint32_t piece;
            if constexpr (kPacking == TifPacking::kMsbFirst) {
                piece = (byte >> (in_byte - n)) & ((1u << n) - 1u);
                value = (value << n) | piece;
            } else {
                piece = (byte >> (8 - in_byte)) & ((1u << n) - 1u);
                value |= piece << got;
            }
            got += n;
            bit_ += n;
        }
        *code = value;
        return true;
    }

    // Where the code being taken began, got bits ago, within this block.
    std::size_t start_of_take(std::uint32_t got) const { return bit_ - got; }

    // Fills the block with the next bytes of the stream; false when it yields nothing more.
    bool fill() {
        hold(tif_block_fill(h_, block_));
        return bytes_ > 0;
    }

    // Starts on a block of n bytes.
    void hold(std::size_t n) {
        bytes_ = n;
        bit_ = 0;
        fast_end_ = bytes_ >= kFastSlack ? (bytes_ - kFastSlack + 1) * 8 : 0;
    }

    VornHandle h_;
    std::uint8_t* block_;
    std::size_t bytes_ = 0;     // bytes in the block
    std::size_t bit_ = 0;       // next bit of the block; bit_ <= bytes_ * 8
    std::size_t fast_end_ = 0;  // (bytes_ - 7) * 8, or 0 for a block of fewer than 8 bytes
    std::uint32_t lent_ = 0;    // for put_back: 0, or 1 + the old block's untouched bytes
    std::uint32_t given_back_ = 0;
};
