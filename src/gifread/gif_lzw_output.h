// Where the GIF LZW decoder writes: the history of indices decoded since the last clear, and the
// one way a string is written into it (a copy from where the string was written before).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gifread/gif_lzw_state.h"

constexpr std::uint32_t kGifByteValues = 256;  // the roots' strings, at the history's start
constexpr std::uint32_t kGifChunk = 16;        // strings are copied this many bytes at a time
constexpr std::uint32_t kGifTableBytes = kGifTableSize * sizeof(GifEntry);

// Where the decoded indices go. The history block holds the byte values (the roots' strings),
// then the indices decoded since the last clear, then room for the longest string that may begin
// below limit: the stack's capacity (every literal string fits on the stack, and a sound one has
// at most 4095 indices) and the overrun of a chunk.
struct GifOutput {
    std::uint8_t* base;  // span offsets count from here
    std::uint8_t* out;   // the next index
    std::uint8_t* row;   // the first index of the row in progress
    std::uint8_t* limit;
    std::uint8_t* stack;     // the literal walk's stack
    std::uint32_t capacity;  // of the stack: the larger of the width and 4096

    std::uint8_t* start() const { return base + kGifByteValues; }
    // Indices of the row in progress decoded so far (the output never falls behind the row).
    std::size_t row_done() const { return static_cast<std::size_t>(out - row); }
    std::uint32_t slack() const { return capacity + kGifChunk; }

    // After a clear no string of the history is read again: the row in progress moves back to
    // the start, when that frees at least as much as it moves (so that clears cost no more
    // than the indices decoded between them).
    void rewind() {
        const auto moved = static_cast<std::size_t>(out - row);
        if (static_cast<std::size_t>(row - start()) < std::max<std::size_t>(moved, 1)) return;
        std::memmove(start(), row, moved);
        row = start();
        out = row + moved;
    }
};

// Copies n >= 1 bytes from src to dst, a chunk at a time. The source must end at or before dst,
// as every string of the output does; a chunk may read and write up to 15 bytes past the string,
// and bytes read past its end are never used.
GIF_INLINE void gif_chunk_copy(std::uint8_t* dst, const std::uint8_t* src) {
    std::uint8_t chunk[kGifChunk];
    std::memcpy(chunk, src, kGifChunk);
    std::memcpy(dst, chunk, kGifChunk);
}
GIF_INLINE void gif_string_copy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
    gif_chunk_copy(dst, src);
    for (std::uint32_t i = kGifChunk; i < n; i += kGifChunk) gif_chunk_copy(dst + i, src + i);
}

// The table sits just before the byte values in the history block, so that one register
// addresses both.
GIF_INLINE GifEntry* gif_table_of(std::uint8_t* base) {
    return reinterpret_cast<GifEntry*>(base - kGifTableBytes);
}

// Writes the string of a code of a sound run at offset pos of the history, makes the span after
// it pending, and returns the offset after the string. e is the code's entry, or for the next
// free code (Next) the pending span: the previous string plus its own first index, whose previous
// string ends where this one begins, so that its copy reads nothing of itself.
template <bool Next>
GIF_INLINE std::uint32_t gif_sound_emit(GifLzwState& st, std::uint8_t* base, std::uint32_t pos,
                                        GifEntry e) {
    const std::uint32_t length = gif_entry_length(e);
    const std::uint8_t* src = base + gif_entry_offset(e);
    std::uint8_t* const out = base + pos;
    if (Next) {
        gif_string_copy(out, src, length - 1);
        out[length - 1] = *src;
    } else {
        gif_string_copy(out, src, length);
    }
    st.pending = gif_entry_next_span(pos, e);
    return pos + length;
}
