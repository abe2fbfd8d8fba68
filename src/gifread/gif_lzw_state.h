// The state of the GIF LZW decoder: the bit reader over the gathered sub-block data, and the code
// table with the rules that govern it (the width rule and the full-table rule live here only).
// Both decoding paths of gif_lzw_decode.cpp work on this one type.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/byte_order.h"

#define GIF_INLINE [[gnu::always_inline]] inline

constexpr std::uint32_t kGifTableSize = 4096;  // 12-bit codes
constexpr std::uint32_t kGifMaxWidth = 12;
constexpr std::uint32_t kGifNoCode = 0xFFFF;  // no previous code: at the start and after a clear
// The longest string of a sound run: a chain of entries from a root, one index longer each.
constexpr std::uint32_t kGifMaxSoundString = kGifTableSize - 1;

// One table entry in 64 bits, in one of two forms; both keep the first index of the entry's
// string in bits 16 to 23.
//  - A span (length >= 1, in bits 0 to 15): the code's string is the length bytes at offset
//    (bits 32 to 63) in the output buffer. Roots are spans of one byte into a table of all byte
//    values at the buffer's start; every entry made in a sound run (see GifLzwState::sound) is a
//    span, because its string is the previous code's string followed by the first index of the
//    code after it, and these lie side by side in the output. The span that follows a string of
//    entry e at offset p is then (p << 32) | (e + 1) in its low 32 bits: the length one more,
//    the first index the same.
//  - A literal entry (length 0): prefix code (bits 32 to 47) and suffix (bits 48 to 55), as the
//    format defines an entry. Entries made once a run is unsound take this form; clear, end and
//    entries never defined are literal entries with first index 0.
// Entries are only ever defined at the next free code, which grows from clear + 2 until a clear;
// so the entries defined since the last clear are exactly [clear + 2, next free). A clear leaves
// the entries as they are: the first index of one not defined since is read when a malformed
// stream makes it the previous code, and is then the one it was last defined with. Its span is
// never read again, so the output before a clear may be overwritten.
using GifEntry = std::uint64_t;
constexpr std::uint32_t kGifFirstShift = 16;
constexpr std::uint32_t kGifHighShift = 32;

constexpr GifEntry gif_entry_span(std::uint32_t offset, std::uint32_t length, std::uint8_t first) {
    return (GifEntry{offset} << kGifHighShift) | (GifEntry{first} << kGifFirstShift) | length;
}
// The span of the string at offset that follows the string of e: one index longer.
constexpr GifEntry gif_entry_next_span(std::uint32_t offset, GifEntry e) {
    return (GifEntry{offset} << kGifHighShift) | static_cast<std::uint32_t>(e + 1);
}
constexpr GifEntry gif_entry_literal(std::uint32_t prefix, std::uint8_t suffix,
                                     std::uint8_t first) {
    return (GifEntry{prefix} << kGifHighShift) | (GifEntry{suffix} << 48) |
           (GifEntry{first} << kGifFirstShift);
}
constexpr std::uint32_t gif_entry_length(GifEntry e) { return static_cast<std::uint16_t>(e); }
constexpr std::uint32_t gif_entry_offset(GifEntry e) {
    return static_cast<std::uint32_t>(e >> kGifHighShift);
}
constexpr std::uint32_t gif_entry_prefix(GifEntry e) {
    return static_cast<std::uint32_t>(e >> kGifHighShift) & 0xFFFF;
}
constexpr std::uint8_t gif_entry_suffix(GifEntry e) { return static_cast<std::uint8_t>(e >> 48); }
constexpr std::uint8_t gif_entry_first(GifEntry e) {
    return static_cast<std::uint8_t>(e >> kGifFirstShift);
}

// The next free code at which codes of a width grow by one bit, or at 12 bits fill the table.
// With minimum code sizes 0 and 1 (widths 1 and 2) the first free code is already past 2^width:
// their codes never grow, and only the full table ends their count.
constexpr std::uint32_t gif_width_bump(std::uint32_t width) {
    return width <= 2 ? kGifTableSize : 1u << width;
}

struct GifLzwState {
    // Bit reader. Codes leave acc from its least significant end; bits counts the valid bits.
    // The bits above them are zero or the bytes at in, which the next refill ORs in again at the
    // same place.
    std::uint64_t acc;
    std::uint32_t bits;
    const std::uint8_t* in;  // the unread bytes of the gathered sub-blocks
    const std::uint8_t* in_end;

    // Code table. Codes are width bits wide. next_free is the code that the next entry gets;
    // kGifTableSize once entry 4095 is defined, and then the table is full: no entry is made and
    // the width stays until a clear.
    std::uint32_t min_size;
    std::uint32_t clear;
    std::uint32_t width;
    std::uint32_t next_free;
    std::uint32_t prev;  // the previous code, or kGifNoCode
    // Sound: since the last clear the first code was a root and no code came above the next free
    // code. Every entry of the run is then a span (entry = the previous string plus one index).
    bool sound;
    GifEntry pending;  // sound runs: the span that the next code defines

    GIF_INLINE void clear_reset() {
        width = min_size + 1;
        next_free = clear + 2;
        prev = kGifNoCode;
        sound = true;
    }

    GIF_INLINE bool full() const { return next_free == kGifTableSize; }

    // Takes over what a run of the fast path changed in its copy of the state (so that the copy's
    // other fields need no registers).
    GIF_INLINE void update_from(const GifLzwState& s) {
        acc = s.acc;
        bits = s.bits;
        in = s.in;
        width = s.width;
        next_free = s.next_free;
        prev = s.prev;
        pending = s.pending;
    }

    // Entries that a walk may pass through: roots and the entries defined since the last clear.
    GIF_INLINE bool defined(std::uint32_t code) const {
        return code < clear || (code >= clear + 2 && code < next_free);
    }

    // Makes sure a code's bits are held, from whole bytes while eight remain; false otherwise.
    GIF_INLINE bool refill() {
        if (bits >= width) return true;
        if (in_end - in < 8) return false;
        refill_whole();
        return true;
    }

    // A refill whatever the bits held (at least 56 after it), while eight input bytes remain.
    GIF_INLINE void refill_whole() {
        acc |= load_le64(in) << bits;
        in += (63 - bits) >> 3;  // as many whole bytes as fit above the bits held
        bits |= 56;              // = bits + 8 * those bytes
    }

    // The next code, and taking it, at the current width or at a width the caller knows.
    GIF_INLINE std::uint32_t peek() const { return peek_at(width); }
    GIF_INLINE void consume() { consume_at(width); }
    GIF_INLINE std::uint32_t peek_at(std::uint32_t w) const {
        return static_cast<std::uint32_t>(acc) & ((1u << w) - 1);
    }
    GIF_INLINE void consume_at(std::uint32_t w) {
        acc >>= w;
        bits -= w;
    }

    // Defines the entry at the next free code and steps past it, with codes w bits wide (the
    // width); Full says the caller knows the table is full, and then, as always with a full
    // table, no entry is made until a clear. Without Full the caller knows it is not. False when
    // the next free code reached the width's bump: the width has grown, or the table is now full.
    template <bool Full>
    GIF_INLINE bool define_at(GifEntry* table, GifEntry e, std::uint32_t w) {
        if (Full) return true;
        table[next_free] = e;
        if (++next_free != gif_width_bump(w)) return true;
        width_advance();
        return false;
    }
    // The same for a caller that does not know whether the table is full.
    GIF_INLINE void define(GifEntry* table, GifEntry e) {
        if (!full()) define_at<false>(table, e, width);
    }

    // The next free code has reached the width's bump: the width grows by one bit, unless the
    // table is now full, when it stays.
    GIF_INLINE void width_advance() {
        if (next_free != kGifTableSize) ++width;
    }
};
