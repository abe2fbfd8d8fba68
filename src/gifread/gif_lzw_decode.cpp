// The LZW decoder of GIF image data and the delivery of its rows to the host bitmap.
//
// The code stream is decoded into one continuous run of colour indices that is cut into rows of
// the bitmap width; a string that runs past the end of a row waits on the index stack and opens
// the next row. While the chains are sound (see README.md) strings are written 8 indices at a time
// from the blocks of their entries. Otherwise strings that fit in the row are written into it back
// to front straight from the prefix chain; the length only predicts where a string ends and is
// checked on every walk, so malformed chains (codes above the next free code, first codes above
// the roots, loops) fall back to the stack walk and give the same indices as it.
#include <algorithm>
#include <cstring>

#include "extension_entry/host.h"
#include "gifread/gif_block_reader.h"
#include "gifread/gif_read_internal.h"

namespace {

constexpr std::uint32_t kTableSize = 4096;       // 12-bit codes
constexpr std::uint32_t kLastCode = 4095;        // the last entry; defining it fills the table
constexpr std::uint32_t kTableFull = kTableSize; // next free code of a full table: no entry is made
constexpr std::uint32_t kMaxWidth = 12;
constexpr std::uint16_t kPrefixRoot = 0xFFFE;    // the code is a single index
constexpr std::uint16_t kPrefixEmpty = 0xFFFF;   // the code is not in the table
constexpr std::uint32_t kNoCode = 0xFFFF;        // no previous code: start or after a clear
constexpr std::uint8_t kMaxMinCodeSize = 8;

// Row order of an image: top to bottom, or the four interlace passes.
class GifRowOrder {
public:
    GifRowOrder(bool interlaced, std::int32_t height) : interlaced_(interlaced), height_(height) {}

    // The bitmap row of the next GIF row; counter counts rows already taken.
    std::int32_t next(std::int32_t counter) {
        if (!interlaced_) return counter;
        static constexpr std::int32_t kStart[4] = {0, 4, 2, 1};
        static constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
        row_ += step_;
        while (row_ >= height_) {
            // At most height rows are taken, so the last pass is never left.
            if (pass_ == 3) return height_ - 1;
            ++pass_;
            row_ = kStart[pass_];
            step_ = kStep[pass_];
        }
        return row_;
    }

private:
    bool interlaced_;
    std::int32_t height_;
    std::int32_t row_ = -8;
    std::int32_t step_ = 8;
    std::int32_t pass_ = 0;
};

// Packs indices from the most significant end of each byte. Indices are not masked to the bit
// count: bits shifted beyond the byte are lost, bits above the count fall on the left neighbour.
// Whole bytes are built in a register, eight, four or two indices at a time.
template <std::uint32_t Bits>
void gif_row_pack_bits(const std::uint8_t* __restrict pixels, std::uint32_t width,
                       std::uint8_t* __restrict out) {
    constexpr std::uint32_t kPerByte = 8 / Bits;
    std::uint32_t i = 0;
    for (; i + kPerByte <= width; i += kPerByte) {
        std::uint32_t b = 0;
        for (std::uint32_t k = 0; k < kPerByte; ++k) b |= std::uint32_t{pixels[i + k]} << (8 - Bits - k * Bits);
        *out++ = static_cast<std::uint8_t>(b);
    }
    if (i < width) {
        std::uint32_t b = 0;
        for (std::uint32_t k = 0; i + k < width; ++k) b |= std::uint32_t{pixels[i + k]} << (8 - Bits - k * Bits);
        *out = static_cast<std::uint8_t>(b);
    }
}

void gif_row_pack(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t bits,
                  std::uint8_t* out) {
    if (bits == 1) gif_row_pack_bits<1>(pixels, width, out);
    else if (bits == 2) gif_row_pack_bits<2>(pixels, width, out);
    else gif_row_pack_bits<4>(pixels, width, out);
}

constexpr bool gif_bits_packed(std::uint32_t bits) { return bits == 1 || bits == 2 || bits == 4; }

// One table entry in one 64-bit word, so that one load serves a whole step of a walk: a code's
// string is the string of prefix followed by suffix; first is the string's first index; length
// predicts the string's length. The prediction is checked by every walk, so any value is safe
// (0, also reached by wrapping around, means unknown).
using GifCode = std::uint64_t;
constexpr GifCode kCodePrefixMask = 0xFFFF;                      // bits 0 to 15
constexpr std::uint32_t kCodeLengthShift = 16;                   // bits 16 to 31
constexpr std::uint32_t kCodeSuffixShift = 32;                   // bits 32 to 39
constexpr std::uint32_t kCodeFirstShift = 40;                    // bits 40 to 47
constexpr GifCode kCodeFirstLengthMask = 0xFF00'FFFF'0000ull;  // first and length

constexpr std::uint32_t gif_code_prefix(GifCode e) { return static_cast<std::uint32_t>(e & kCodePrefixMask); }
constexpr std::uint32_t gif_code_length(GifCode e) { return static_cast<std::uint32_t>(e >> kCodeLengthShift) & 0xFFFF; }
constexpr std::uint8_t gif_code_suffix(GifCode e) { return static_cast<std::uint8_t>(e >> kCodeSuffixShift); }
constexpr std::uint8_t gif_code_first(GifCode e) { return static_cast<std::uint8_t>(e >> kCodeFirstShift); }
constexpr GifCode gif_code_root(std::uint32_t index) {
    return kPrefixRoot | (GifCode{1} << kCodeLengthShift) | (GifCode{index} << kCodeSuffixShift) |
           (GifCode{index} << kCodeFirstShift);
}
// The entry prev plus suffix: prev's first index, prev's length plus one.
constexpr GifCode gif_code_extend(GifCode prev_entry, std::uint32_t prev, std::uint32_t suffix) {
    return (((prev_entry & kCodeFirstLengthMask) + (GifCode{1} << kCodeLengthShift)) & kCodeFirstLengthMask) |
           prev | (GifCode{suffix} << kCodeSuffixShift);
}

// The string of a code cut into 8-byte blocks from its start: all blocks are full but the last,
// which holds the remaining 1 to 8 indices in its low bytes (the rest zero). A code keeps its last
// block, and in bits 48 to 63 of its word the code whose string is everything before that block
// (for strings of 8 indices or fewer, nothing: the block is the whole string). A code one index
// longer than its prefix code copies the prefix's last block and adds the index, or starts a new
// block when that one is full, so a string of n indices is written with (n + 7) / 8 stores.
constexpr std::uint32_t kCodeBeforeShift = 48;
// Masked to a code, so that even a wrong link stays inside the table.
constexpr std::uint32_t gif_code_before(GifCode e) {
    return static_cast<std::uint32_t>(e >> kCodeBeforeShift) & (kTableSize - 1);
}

// A code's word and its last block side by side: the block path loads one cache line per code.
struct GifEntry {
    GifCode word;
    std::uint64_t last;
};

// gif_code_extend for sound chains, whose lengths stay far below 0xFFFF: the length cannot carry
// into the suffix.
constexpr GifCode gif_code_extend_sound(GifCode prev_entry, std::uint32_t prev, std::uint8_t suffix) {
    return ((prev_entry & kCodeFirstLengthMask) + (GifCode{1} << kCodeLengthShift)) | prev |
           (GifCode{suffix} << kCodeSuffixShift);
}

// The entry of the string of prev (whose word is prev_word) plus suffix, with its block link.
template <bool Sound = false>
inline GifEntry gif_entry_extend(const GifEntry* table, std::uint32_t prev, GifCode prev_word,
                                 std::uint8_t suffix) {
    const std::uint32_t used = gif_code_length(prev_word) & 7;  // 0 when the block is full
    const std::uint64_t added = std::uint64_t{suffix} << (used * 8);
    const GifCode before = used == 0 ? prev : gif_code_before(prev_word);
    const GifCode word = Sound ? gif_code_extend_sound(prev_word, prev, suffix) : gif_code_extend(prev_word, prev, suffix);
    return GifEntry{word | (before << kCodeBeforeShift), used == 0 ? added : table[prev].last | added};
}

// Empties an entry by its prefix alone, the low 16 bits of its word: one 16-bit store, no load.
inline void gif_entry_empty(GifEntry& entry) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    constexpr std::size_t kPrefixByte = sizeof(GifCode) - 2;
#else
    constexpr std::size_t kPrefixByte = 0;
#endif
    const std::uint16_t empty = kPrefixEmpty;
    std::memcpy(reinterpret_cast<unsigned char*>(&entry.word) + kPrefixByte, &empty, sizeof empty);
}

// The row buffer runs this far past the row: 8-byte block stores may end there.
constexpr std::uint32_t kRowSlack = 8;

// The four host blocks of one decode, freed in the fixed order on every way out.
struct GifLzwBuffers {
    VornMemTag mem_tag;
    std::uint8_t* packed = nullptr;
    std::uint8_t* pixels = nullptr;
    std::uint8_t* stack = nullptr;
    GifEntry* table = nullptr;

    bool allocate(std::uint32_t packed_bytes, std::uint32_t pixel_bytes, std::uint32_t stack_bytes) {
        packed = static_cast<std::uint8_t*>(g_host.Hst_AF_mem_alloc(mem_tag, packed_bytes));
        pixels = static_cast<std::uint8_t*>(g_host.Hst_AF_mem_alloc(mem_tag, pixel_bytes));
        stack = static_cast<std::uint8_t*>(g_host.Hst_AF_mem_alloc(mem_tag, stack_bytes));
        table = static_cast<GifEntry*>(g_host.Hst_AF_mem_alloc(mem_tag, kTableSize * sizeof(GifEntry)));
        return packed != nullptr && pixels != nullptr && stack != nullptr && table != nullptr;
    }

    ~GifLzwBuffers() {
        void* const order[] = {table, pixels, stack, packed};
        for (void* block : order) {
            if (block != nullptr) g_host.Hst_AF_mem_free(mem_tag, block);
        }
    }
};

// Geometry of the bitmap the rows go to.
struct GifRowShape {
    std::uint32_t width;
    std::int32_t height;
    std::uint32_t bits;
    std::uint32_t bytes_per_row;  // the host's row, alignment included
};

enum class GifWalk { Done, EndOfData, Mismatch };

// Eight stream bytes as a little-endian number: the first byte in the low bits.
inline std::uint64_t gif_load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void gif_store_le64(std::uint8_t* p, std::uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, sizeof v);
}

// Writes the string of code (length indices) from out on, one block at a time from its end. May
// store up to 7 bytes past the string.
inline void gif_blocks_write(const GifEntry* __restrict table, std::uint32_t code, std::uint32_t length,
                             std::uint8_t* __restrict out) {
    std::uint32_t at = (length - 1) & ~7u;  // where the last block starts
    gif_store_le64(out + at, table[code].last);
    while (at != 0) {
        code = gif_code_before(table[code].word);
        at -= 8;
        gif_store_le64(out + at, table[code].last);
    }
}

// Writes the string of start back to front, ending just before out_end, in at most length steps.
// Done when the last step reaches a root; EndOfData at an empty entry; Mismatch when the chain
// is shorter or longer than length (the row bytes written are then overwritten by the caller).
inline GifWalk gif_walk_predicted(const GifEntry* __restrict table, std::uint32_t start,
                                  std::uint32_t length, std::uint8_t* __restrict out_end) {
    std::uint8_t* out = out_end;
    std::uint32_t c = start;
    std::uint32_t left = length;  // >= 1
    std::uint32_t p = 0;
    do {
        const GifCode e = table[c].word;
        *--out = gif_code_suffix(e);
        p = gif_code_prefix(e);
        c = p;
    } while (--left != 0 && p < kPrefixRoot);
    if (p == kPrefixEmpty) return GifWalk::EndOfData;
    return left == 0 && p == kPrefixRoot ? GifWalk::Done : GifWalk::Mismatch;
}

// The literal walk: the extra index (when extra) and the string of start pushed in reverse onto
// the empty stack, never beyond its capacity. Done or EndOfData.
inline GifWalk gif_walk_stack(const GifEntry* __restrict table, std::uint32_t start,
                              std::uint32_t extra, std::uint8_t extra_index,
                              std::uint8_t* __restrict stack, std::uint32_t capacity,
                              std::uint32_t* depth) {
    std::uint32_t sp = 0;
    if (extra != 0) stack[sp++] = extra_index;
    for (std::uint32_t c = start;;) {
        if (sp == capacity) return GifWalk::EndOfData;
        const GifCode e = table[c].word;
        stack[sp++] = gif_code_suffix(e);
        const std::uint32_t p = gif_code_prefix(e);
        if (p == kPrefixRoot) break;
        if (p == kPrefixEmpty) return GifWalk::EndOfData;
        c = p;
    }
    *depth = sp;
    return GifWalk::Done;
}

// Where the decoder stands in the code stream and in its table.
struct GifCodeState {
    std::uint64_t acc;  // bits leave from the least significant end
    const std::uint8_t* in;  // the unread bytes of the current sub-block
    const std::uint8_t* in_end;
    std::uint32_t acc_bits;
    std::uint32_t width_bits;
    std::uint32_t next_free;
    std::uint32_t prev;
};

// The block path, for sound chains, a previous code and a next free code below 4095: decodes
// roots, codes in the table and the next free code into row from pos on, and returns the new pos.
// It leaves to the checked path, unread, any other code, a string that does not fit in the row,
// and a code whose bits are not in the accumulator when the sub-block holds fewer than 8 bytes;
// it stops when the next free code reaches 4095. A function of its own, so that its few values
// stay in registers. RootsApart is for runs of nearly all roots: roots take a branch of their own
// (which pays only when it is well predicted) and the run keeps no blocks, its few longer strings
// being walked from the prefix chain.
template <bool RootsApart>
[[gnu::noinline]] std::uint32_t gif_decode_blocks(GifCodeState& state, GifEntry* __restrict table,
                                                  std::uint32_t clear, std::uint8_t* __restrict row,
                                                  std::uint32_t pos, std::uint32_t row_width) {
    std::uint64_t acc = state.acc;
    const std::uint8_t* in = state.in;
    // The fast refill reads 8 bytes: it may start below this point.
    const std::uint8_t* const in_fast_end = state.in_end - in >= 8 ? state.in_end - 7 : in;
    std::uint32_t acc_bits = state.acc_bits;
    std::uint32_t width_bits = state.width_bits;
    std::uint32_t next_free = state.next_free;
    std::uint32_t prev = state.prev;
    std::uint32_t mask = (1u << width_bits) - 1;
    // The next free code at which the width grows or the loop stops (4095): one test per code
    // for both. With minimum code sizes 0 and 1 the next free code starts past 2^width and only
    // 4095 stops it.
    std::uint32_t bump = next_free <= mask ? std::min(mask + 1, kLastCode) : kLastCode;
    std::uint8_t* out = row + pos;
    std::uint8_t* const out_end = row + row_width;
    for (;;) {
        if (acc_bits < width_bits) {
            if (in >= in_fast_end) break;
            const std::uint32_t n = (63 - acc_bits) >> 3;
            acc |= gif_load_le64(in) << acc_bits;
            in += n;
            acc_bits += n * 8;
            acc &= (std::uint64_t{1} << acc_bits) - 1;
        }
        const auto code = static_cast<std::uint32_t>(acc) & mask;
        if (code > next_free) break;
        if (RootsApart && code < clear) {
            if (out == out_end) break;
            acc >>= width_bits;
            acc_bits -= width_bits;
            table[next_free].word = gif_code_extend_sound(table[prev].word, prev, static_cast<std::uint8_t>(code));
            *out++ = static_cast<std::uint8_t>(code);
            prev = code;
            if (++next_free == bump) {
                if (next_free == kLastCode) break;
                ++width_bits;
                mask = mask * 2 + 1;
                bump = std::min(mask + 1, kLastCode);
            }
            continue;
        }
        // The new entry is the previous string plus the first index of this one; the string of
        // the next free code is the new entry itself.
        const GifCode prev_word = table[prev].word;
        const bool known = __builtin_expect(code < next_free, 1);
        const GifCode code_word = known ? table[code].word : prev_word;
        const std::uint32_t length = gif_code_length(code_word) + (known ? 0 : 1);
        // Clear and end are the only codes in the table of length 0: they stop here too.
        if (length - 1 >= static_cast<std::uint32_t>(out_end - out)) break;
        acc >>= width_bits;
        acc_bits -= width_bits;
        if (RootsApart) {
            // No blocks in such a run: the string is walked back to front from the prefix chain,
            // which is sound, so its length is exact (the new entry is made first, so that the
            // next free code walks from it).
            table[next_free].word = gif_code_extend_sound(prev_word, prev, gif_code_first(code_word));
            std::uint8_t* at = out + length;
            std::uint32_t c = code;
            do {
                const GifCode e = table[c].word;
                *--at = gif_code_suffix(e);
                c = gif_code_prefix(e) & (kTableSize - 1);
            } while (at != out);
        } else {
            table[next_free] = gif_entry_extend<true>(table, prev, prev_word, gif_code_first(code_word));
            gif_blocks_write(table, code, length, out);
        }
        out += length;
        prev = code;
        if (++next_free == bump) {
            if (next_free == kLastCode) break;
            ++width_bits;
            mask = mask * 2 + 1;
            bump = std::min(mask + 1, kLastCode);
        }
    }
    state = GifCodeState{acc, in, state.in_end, acc_bits, width_bits, next_free, prev};
    return static_cast<std::uint32_t>(out - row);
}

// Hands one row of indices to the host: as it is at 8 bits (width bytes), packed at 1 or 4 bits
// (the host's row bytes). Returns the host's result.
std::int32_t gif_row_deliver(VornHandle h, const GifRowShape& shape, const std::uint8_t* row,
                             std::uint8_t* packed, std::int32_t target) {
    if (!gif_bits_packed(shape.bits)) {
        return g_host.Hst_IO_raster_set(h, row, target, static_cast<std::int32_t>(shape.width));
    }
    std::memset(packed, 0, shape.bytes_per_row);
    gif_row_pack(row, shape.width, shape.bits, packed);
    return g_host.Hst_IO_raster_set(h, packed, target, static_cast<std::int32_t>(shape.bytes_per_row));
}
}  // namespace

std::int32_t gif_lzw_decode(VornHandle h, VornMemTag mem_tag, const GIF_PARAMS* params,
                            const VornDibHeader* bitmap_header) {
    const std::int32_t host_row_bytes = g_host.Hst_DIB_bytes_per_raster_get(bitmap_header);
    const GifRowShape shape{
        bitmap_header->width > 0 ? static_cast<std::uint32_t>(bitmap_header->width) : 0u,
        std::max<std::int32_t>(bitmap_header->height, 0), bitmap_header->bit_count,
        host_row_bytes > 0 ? static_cast<std::uint32_t>(host_row_bytes) : 0u};
    // The packed row holds the host's row and, whatever the host answered, every packed index.
    const std::uint64_t packed_need =
        gif_bits_packed(shape.bits) ? (std::uint64_t{shape.width} * shape.bits + 7) / 8 : 0;
    const std::uint64_t packed_bytes =
        std::max<std::uint64_t>({packed_need, shape.bytes_per_row, 1});
    const std::uint32_t stack_cap = std::max<std::uint32_t>(shape.width, kTableSize);

    GifLzwBuffers buf{mem_tag};
    if (packed_bytes > UINT32_MAX ||
        !buf.allocate(static_cast<std::uint32_t>(packed_bytes), shape.width + kRowSlack, stack_cap)) {
        VORN_REPORT(kModuleGifread, kErrNoMemory, 0, 0);
        return g_host.Hst_AF_error_check();
    }

    std::uint8_t min_size = 0;
    if (g_host.Hst_IO_byte_read(h, &min_size) != 1) {
        VORN_REPORT(kModuleGifread, kErrGifUnreadableIntroducer, g_host.Hst_IO_tell(h), 0);
        return g_host.Hst_AF_error_check();
    }
    if (min_size > kMaxMinCodeSize) {
        VORN_REPORT(kModuleGifread, kErrGifCodeSizeTooLarge, min_size, 0);
        return g_host.Hst_AF_error_check();
    }

    // Tables. Entries that no code has defined read as zero, so that malformed streams give the
    // same indices on every run.
    GifEntry* __restrict const table = buf.table;
    std::uint8_t* __restrict const stack = buf.stack;
    std::uint8_t* __restrict const row = buf.pixels;
    const std::uint32_t clear = 1u << min_size;
    const std::uint32_t end = clear + 1;
    for (std::uint32_t c = 0; c < clear; ++c) {
        table[c] = GifEntry{gif_code_root(c), c};
    }
    for (std::uint32_t c = clear; c < kTableSize; ++c) table[c] = GifEntry{kPrefixEmpty, 0};
    std::uint32_t width_bits = min_size + 1u;
    std::uint32_t limit = 1u << width_bits;
    std::uint32_t next_free = clear + 2;
    std::uint32_t prev = kNoCode;
    // Sound: every entry below the next free code was made since the last clear from the string
    // of a code in the table (no code above the next free code, no first code above the roots).
    // Its chain then ends at a root after exactly its length, and its blocks are its string.
    bool sound = true;
    // When nearly every code is a root, a branch for roots pays and blocks do not; otherwise its
    // mispredictions cost more than it saves. A run of codes from a clear is decoded so when the
    // run before gave fewer than 1.25 indices a code; the block path does not run in it, since its
    // entries have no blocks.
    bool roots_apart = false;
    std::uint64_t run_start = 0;  // indices decoded before the current run

    GifBlockReader reader(h);
    const std::uint8_t* in = reader.peek();  // the unread bytes of the current sub-block
    const std::uint8_t* in_end = in;
    std::uint64_t acc = 0;  // bits leave from the least significant end
    std::uint32_t acc_bits = 0;
    std::uint32_t sp = 0;  // indices waiting on the stack, last to pop on top
    GifRowOrder order(params->interlaced != 0, shape.height);
    std::int32_t counter = 0;
    bool end_of_data = false;
    const std::uint32_t row_width = shape.width;

    while (counter < shape.height && !end_of_data) {
        std::uint32_t pos = 0;
        while (sp > 0 && pos < row_width) row[pos++] = stack[--sp];
        while (pos < row_width) {
            if (sound && prev != kNoCode && next_free < kLastCode) {
                GifCodeState state{acc, in, in_end, acc_bits, width_bits, next_free, prev};
                pos = roots_apart ? gif_decode_blocks<true>(state, table, clear, row, pos, row_width)
                                  : gif_decode_blocks<false>(state, table, clear, row, pos, row_width);
                acc = state.acc;
                in = state.in;
                acc_bits = state.acc_bits;
                width_bits = state.width_bits;
                limit = 1u << width_bits;
                next_free = state.next_free;
                prev = state.prev;
                if (pos == row_width) break;
            }
            if (acc_bits < width_bits) {
                if (in_end - in >= 8) {
                    // Take as many whole bytes as fit above the bits held: at least 6.
                    const std::uint32_t n = (63 - acc_bits) >> 3;
                    acc |= gif_load_le64(in) << acc_bits;
                    in += n;
                    acc_bits += n * 8;
                    acc &= (std::uint64_t{1} << acc_bits) - 1;  // drop the bits of bytes not taken
                } else {
                    // The end of a sub-block: the next one is read only when the code needs it.
                    while (acc_bits < width_bits) {
                        if (in == in_end) {
                            if (!reader.next()) break;
                            in = reader.peek();
                            in_end = in + reader.available();
                        }
                        acc |= std::uint64_t{*in++} << acc_bits;
                        acc_bits += 8;
                    }
                    if (acc_bits < width_bits) {
                        end_of_data = true;
                        break;
                    }
                }
            }
            const auto code = static_cast<std::uint32_t>(acc & (limit - 1));
            acc >>= width_bits;
            acc_bits -= width_bits;

            // The checked path: first codes, clear and end, strings that cross the end of the row,
            // the ends of sub-blocks, a table at or near full, and everything after a code that made the
            // chains unsound.
            if (code < clear) {
                // A root: its string is itself, and it is always in the table. After a clear it
                // defines nothing.
                row[pos++] = static_cast<std::uint8_t>(code);
                if (prev != kNoCode && next_free < kTableFull) {
                    table[next_free] = gif_entry_extend(table, prev, table[prev].word, static_cast<std::uint8_t>(code));
                    if (++next_free == limit && width_bits < kMaxWidth) {
                        ++width_bits;
                        limit <<= 1;
                    }
                }
                prev = code;
                continue;
            }
            if (code == end) {
                end_of_data = true;
                break;
            }
            if (code == clear) {
                // Entries from the next free code up are empty already (a full table has none).
                // Only the prefix is reset: the other fields of an emptied entry stay as they were.
                for (std::uint32_t c = clear; c < next_free; ++c) gif_entry_empty(table[c]);
                // The run's codes made one entry each (until the table was full).
                const std::uint64_t decoded = std::uint64_t{row_width} * static_cast<std::uint32_t>(counter) + pos;
                roots_apart = (decoded - run_start) * 4 < std::uint64_t{next_free - (clear + 2)} * 5;
                run_start = decoded;
                width_bits = min_size + 1u;
                limit = 1u << width_bits;
                next_free = clear + 2;
                prev = kNoCode;
                sound = true;
                continue;
            }
            if (prev == kNoCode) {
                // Whatever the code, its low 8 bits are the index; no entry is defined.
                row[pos++] = static_cast<std::uint8_t>(code);
                prev = code;
                sound = false;
                continue;
            }
            // A code in the table yields its own string. A code not in the table (the next free
            // code, or any code above it) yields the previous string plus its first index.
            const GifCode prev_entry = table[prev].word;
            const GifCode code_entry = table[code].word;
            std::uint32_t start = code;
            std::uint32_t extra = 0;  // 1 when the previous string's first index follows
            std::uint8_t new_suffix = gif_code_first(code_entry);
            if (code > next_free) sound = false;
            if (gif_code_prefix(code_entry) == kPrefixEmpty) {
                start = prev;
                extra = 1;
                new_suffix = gif_code_first(prev_entry);
            }
            if (next_free < kTableFull) table[next_free] = gif_entry_extend(table, prev, prev_entry, new_suffix);

            GifWalk walk = GifWalk::Mismatch;
            const std::uint32_t length = gif_code_length(table[start].word);
            if (length != 0 && length + extra <= row_width - pos) {
                walk = gif_walk_predicted(table, start, length, row + pos + length);
                if (walk == GifWalk::Done) {
                    if (extra != 0) row[pos + length] = new_suffix;
                    pos += length + extra;
                }
            }
            if (walk == GifWalk::Mismatch) {
                walk = gif_walk_stack(table, start, extra, new_suffix, stack, stack_cap, &sp);
                if (walk == GifWalk::Done) {
                    while (sp > 0 && pos < row_width) row[pos++] = stack[--sp];
                }
            }
            if (walk == GifWalk::EndOfData) {
                end_of_data = true;
                break;
            }
            // Once entry 4095 is defined the table is full: no entry is made until a clear code,
            // and the width stays 12.
            if (next_free < kTableFull && ++next_free == limit && width_bits < kMaxWidth) {
                ++width_bits;
                limit <<= 1;
            }
            prev = code;
        }
        if (end_of_data) break;

        const std::int32_t target = order.next(counter);
        const std::int32_t delivered = gif_row_deliver(h, shape, row, buf.packed, target);
        // A refused row ends the call at once: no zero rows, no skipping. A host that refuses
        // without a report gets one here, so that the read fails rather than walking on from the
        // middle of the image data.
        if (delivered != 0) {
            if (g_host.Hst_AF_error_check() == 0) {
                VORN_REPORT(kModuleGifread, kErrNoBitmap, target, delivered);
            }
            return g_host.Hst_AF_error_check();
        }
        ++counter;
    }

    // The row in progress and every later one are delivered as index 0.
    std::memset(buf.packed, 0, shape.bytes_per_row);
    for (; counter < shape.height; ++counter) {
        g_host.Hst_IO_raster_set(h, buf.packed, order.next(counter),
                                 static_cast<std::int32_t>(shape.bytes_per_row));
    }
    if (!reader.terminator_read()) reader.skip_rest();
    return g_host.Hst_AF_error_check();
}
