// The strip decoder's code table: the state between two codes, the width rule, and the entry
// words through which the common codes are copied.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "tiflzw/tif_bit_reader.h"
#include "tiflzw/tif_internal.h"

// Where the width grows for a packing: MSB-first strips change one code early (when the next free
// code reaches 2^width - 1), LSB-first ones at 2^width.
template <TifPacking kPacking>
constexpr std::uint32_t kTifEarlyChange = kPacking == TifPacking::kMsbFirst ? 1 : 0;

// The width rule, in one place: the next free code at which codes of width bits become one bit
// wider. From 12 bits on it is 4095, where the table is full and every further code redefines
// entry 4095 until a Clear.
template <TifPacking kPacking>
constexpr std::uint32_t tif_width_limit(std::uint32_t width) {
    const std::uint32_t limit = (1u << width) - kTifEarlyChange<kPacking>;
    return limit < kTifCodeMax ? limit : kTifCodeMax;
}

// ---- Entry words -------------------------------------------------------------------------------
// Every code has one 8-byte word that says how its string is written:
//   kind 0      no word: the string is rebuilt by the literal walk over prefix and suffix
//               (Clear, the end code, entries whose string may still change, see below);
//   kind 1 to 7 the string itself, kind bytes long, in the word's first bytes in memory order
//               (zero behind it), so that one 8-byte store writes it;
//   kind 8      a string of 8 to 4096 bytes that stands in the output already: where it starts
//               and its length.
// The kind is the word's last byte in memory: an 8-byte store of a short word writes its string
// and, behind it, bytes that the strings after it overwrite.
constexpr std::uint32_t kTifKindWalk = 0;
constexpr std::uint32_t kTifKindShortMax = 7;
constexpr std::uint32_t kTifKindLong = 8;
constexpr std::uint32_t kTifKindShift = kHostLittleEndian ? 56 : 0;
constexpr std::uint32_t kTifStartShift = kHostLittleEndian ? 0 : 32;
constexpr std::uint32_t kTifLenShift = kHostLittleEndian ? 32 : 8;

// Shift of byte i (0 to 6) of a short word.
constexpr std::uint32_t tif_byte_shift(std::uint32_t i) {
    return kHostLittleEndian ? 8 * i : 56 - 8 * i;
}

constexpr std::uint32_t tif_kind(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> kTifKindShift) & 0xFF;
}
constexpr std::uint64_t tif_root_word(std::uint32_t byte) {
    return (std::uint64_t{byte} << tif_byte_shift(0)) | (std::uint64_t{1} << kTifKindShift);
}
constexpr std::uint64_t tif_long_word(std::uint32_t start, std::uint32_t len) {
    return (std::uint64_t{start} << kTifStartShift) | (std::uint64_t{len} << kTifLenShift) |
           (std::uint64_t{kTifKindLong} << kTifKindShift);
}
constexpr std::uint32_t tif_first_byte(std::uint64_t short_word) {
    return static_cast<std::uint32_t>(short_word >> tif_byte_shift(0)) & 0xFF;
}
// The word of the two roots a, b.
constexpr std::uint64_t tif_pair_word(std::uint32_t a, std::uint32_t b) {
    return (std::uint64_t{a} << tif_byte_shift(0)) | (std::uint64_t{b} << tif_byte_shift(1)) |
           (std::uint64_t{2} << kTifKindShift);
}
constexpr std::uint32_t tif_long_start(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> kTifStartShift);
}
constexpr std::uint32_t tif_long_len(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> kTifLenShift) & 0xFFFF;
}
constexpr std::uint32_t tif_short_len(std::uint64_t word) { return tif_kind(word); }

// The word of prev's string followed by byte tail, where prev's string (len bytes, its word
// prev_word) was just written at out[end - len, end) and is followed there by tail (for a new
// string of 8 bytes or more, which is given by where it stands).
inline std::uint64_t tif_extend_word(std::uint64_t prev_word, std::uint32_t len, std::uint32_t tail,
                                     std::uint32_t end) {
    if (len < kTifKindShortMax) {
        return prev_word + (std::uint64_t{tail} << tif_byte_shift(len)) +
               (std::uint64_t{1} << kTifKindShift);
    }
    return tif_long_word(end - len, len + 1);
}

// Sets a word with one 8-byte store.
inline void tif_word_store(std::uint64_t* at, std::uint64_t word) { std::memcpy(at, &word, 8); }

// ---- The state between two codes ---------------------------------------------------------------
constexpr std::uint32_t kTifNoCode = 0xFFFF;

// The code table and the decoder's counters, as the general step and the common-code loop share
// them. Invariants: prev's string was the last thing written, at out[produced - prev_len,
// produced) when prev_len is not 0 (prev then has a word of kind 1 to 8 whose string stays as it
// is while prev lives); prev_len is 0 when prev's string must be walked. Words, prefixes and
// suffixes are read only for the entries defined since the last Clear (258 up to next, and 4095
// once top_defined), so neither a new strip nor a Clear has to clear them.
//
// A string with a word is never longer than the stack: an entry is one byte longer than its
// prefix, and entries with words build only on roots and on the words of the same table, so entry
// e is at most e - 256 bytes long (4095 redefined at most one byte more than the longest other).
static_assert(kTifCodeMax - kTifCodeClear + 1 < kTifStackBytes);
struct TifCodeTable {
    std::uint64_t* words;   // kTifCodeCount
    std::uint16_t* prefix;  // entries without a word: the code of the string without its last byte
    std::uint8_t* first;    // entries without a word: their first byte
    std::uint8_t* suffix;   // entries without a word: their last byte
    std::uint8_t* stack;    // kTifStackBytes, for the walk
    std::uint32_t produced = 0;
    std::uint32_t width = 9;
    std::uint32_t limit = 0;  // tif_width_limit(width)
    std::uint32_t next = kTifCodeFirst;
    std::uint32_t prev = kTifNoCode;
    std::uint32_t prev_len = 0;
    std::uint64_t prev_word = 0;  // prev's word while prev_len is not 0
    std::uint8_t prev_first = 0;  // the first byte of prev's string as the literal table has it
    bool top_defined = false;     // the table is full and a code has defined entry 4095
    std::uint32_t high = kTifCodeFirst;  // every entry defined in this strip is below high
    std::uint32_t table_start = 0;       // produced at the first code of the table
    bool mostly_roots = false;  // the codes of the last table measured were nearly all roots
};

// Whether the codes of the table so far (or of the last one measured) were nearly all roots, as in
// noise: there the common-code loop takes groups of four roots in one step, a branch that costs
// more than it saves where roots and strings mix. A table is measured once it has
// kTifRootsSample codes, which leaves out its first codes: nearly every table begins with roots.
// Measured on the 2048 x 2048 bench images (strip decoder alone, MB/s): noise 530 without the
// groups, 790 with them; the RGB photo (1.18 bytes a code) 720 without, 685 when tables were
// measured at 256 codes against 17/16 bytes a code, 725 at 1024 codes against 33/32.
constexpr std::uint32_t kTifRootsSample = 1024;
constexpr std::uint32_t kTifRootsRatioNum = 33;  // below 33/32 bytes a code: nearly all roots
constexpr std::uint32_t kTifRootsRatioDen = 32;
inline bool tif_table_mostly_roots(TifCodeTable& t) {
    const std::uint32_t codes = t.next - kTifCodeFirst;
    if (codes >= kTifRootsSample) {
        t.mostly_roots = std::uint64_t{t.produced - t.table_start} * kTifRootsRatioDen <
                         std::uint64_t{codes} * kTifRootsRatioNum;
    }
    return t.mostly_roots;
}

// ---- Table operations shared by the general step and the common-code loop ----------------------

// Keeps high above every entry defined so far in the strip.
inline void tif_table_note_high(TifCodeTable& t) {
    const std::uint32_t top = t.top_defined ? kTifCodeCount : t.next;
    if (top > t.high) t.high = top;
}

// Counts the entry just defined: the next free code grows by one below 4095, and the width by one
// bit when the next free code reaches the width's limit.
template <TifPacking kPacking>
inline void tif_table_advance(TifCodeTable& t) {
    if (t.next == kTifCodeMax) return;
    ++t.next;
    if (t.next == t.limit && t.width < kTifWidthMax) {
        ++t.width;
        t.limit = tif_width_limit<kPacking>(t.width);
    }
}

// Clear: a fresh table of 9-bit codes. The entries keep their words, prefixes and suffixes; from
// now on they lie at or above next until defined again.
template <TifPacking kPacking>
inline void tif_table_clear(TifCodeTable& t) {
    tif_table_note_high(t);
    t.width = kTifWidthMin;
    t.limit = tif_width_limit<kPacking>(t.width);
    t.next = kTifCodeFirst;
    t.prev = kTifNoCode;
    t.prev_len = 0;
    t.top_defined = false;
}

// The first byte of code's string as the literal table has it; for a code not defined now, as its
// last definition in this strip left it (or zero): from its word if that definition had one,
// else from the first-byte table.
inline std::uint8_t tif_table_first(const TifCodeTable& t, const std::uint8_t* out,
                                    std::uint32_t code) {
    if (code - kTifCodeFirst < t.high - kTifCodeFirst) {
        const std::uint64_t word = t.words[code];
        const std::uint32_t kind = tif_kind(word);
        if (kind == kTifKindLong) return out[tif_long_start(word)];
        if (kind != kTifKindWalk) return static_cast<std::uint8_t>(tif_first_byte(word));
    }
    return t.first[code];
}

// The first code of a table writes its low byte and defines nothing; only a root has a string
// that stays (any other code is undefined here).
inline void tif_table_first_code(TifCodeTable& t, std::uint8_t* out, std::uint32_t code) {
    t.table_start = t.produced;
    out[t.produced++] = static_cast<std::uint8_t>(code);
    t.prev = code;
    t.prev_len = code < kTifCodeClear ? 1u : 0u;
    t.prev_word = tif_root_word(code & 0xFF);
    t.prev_first = tif_table_first(t, out, code);
}
