// The general step of the strip decoder: one code in full generality, by the rules of the literal
// walk over prefix, first byte and suffix, with the entries that have a word taken from it.
//
// A new entry is prev's string followed by one byte. It gets a word when the walk would give the
// same bytes for as long as the entry lives: prev has a word (its string cannot change), the entry
// is not prev itself (4095 redefined with itself as prefix), and, for a long entry, which is given
// by where it stands, the byte written after prev's string is that byte. Entries built on codes
// that were not defined yet (whose meaning changes when those codes are defined later) get none and
// are walked.
#include "tiflzw/tif_strip_decoder.h"

namespace {

// What a walk produced, and whether it ended the strip: the chain met a code not defined, the
// string would not fit the stack (only a damaged chain does that), or the capacity cut it short
// (the bytes that fit are then written).
struct TifWalk {
    std::uint32_t produced;
    bool stopped;
};

// Pushes the string of code onto the stack (after the depth bytes already there) and pops it into
// the output. The entries defined are 258 up to, not including, defined. A chain that reaches an
// entry with a word takes that entry's bytes instead of walking on: they are the bytes the walk
// would push, and count against the same stack.
[[gnu::noinline]] TifWalk tif_walk(const TifCodeTable& t, std::uint8_t* out, std::uint32_t capacity,
                                   std::uint32_t produced, std::uint32_t code, std::uint32_t depth,
                                   std::uint32_t defined) {
    std::uint8_t* const stack = t.stack;
    std::uint32_t w = code;
    std::uint32_t head_start = 0;  // a long entry the chain ends in: its bytes come first
    std::uint32_t head_len = 0;
    for (;;) {
        const bool entry_defined = w - kTifCodeFirst < defined - kTifCodeFirst;
        const std::uint64_t word = entry_defined ? t.words[w] : 0;
        const std::uint32_t kind = tif_kind(word);
        if (kind == kTifKindLong) {
            head_start = tif_long_start(word);
            head_len = tif_long_len(word);
            if (head_len > kTifStackBytes - depth) return {produced, true};
            break;
        }
        if (kind != kTifKindWalk) {
            if (kind > kTifStackBytes - depth) return {produced, true};
            for (std::uint32_t i = kind; i-- > 0;)
                stack[depth++] = static_cast<std::uint8_t>(word >> tif_byte_shift(i));
            break;
        }
        if (depth == kTifStackBytes) return {produced, true};
        stack[depth++] = t.suffix[w];
        if (w < kTifCodeClear) break;  // a root ends the chain
        if (!entry_defined) return {produced, true};
        w = t.prefix[w];
    }
    std::uint32_t i = 0;
    for (; i < head_len && produced < capacity; ++i) out[produced++] = out[head_start + i];
    while (depth > 0 && produced < capacity) out[produced++] = stack[--depth];
    return {produced, depth != 0 || i != head_len};
}

// Appends len bytes that stand at out[start] (start + len <= produced), as far as the capacity
// allows; false when cut short.
bool tif_copy_out(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& produced,
                  std::uint32_t start, std::uint32_t len) {
    const std::uint32_t room = capacity - produced;
    const std::uint32_t n = len < room ? len : room;
    for (std::uint32_t i = 0; i < n; ++i) out[produced + i] = out[start + i];
    produced += n;
    return n == len;
}

// Appends the string of a code with a word; false when cut short.
bool tif_write_word(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& produced,
                    std::uint64_t word) {
    if (tif_kind(word) == kTifKindLong)
        return tif_copy_out(out, capacity, produced, tif_long_start(word), tif_long_len(word));
    const std::uint32_t len = tif_short_len(word);
    std::uint32_t i = 0;
    for (; i < len && produced < capacity; ++i)
        out[produced++] = static_cast<std::uint8_t>(word >> tif_byte_shift(i));
    return i == len;
}

// The length of the string a word gives.
std::uint32_t tif_word_len(std::uint64_t word) {
    return tif_kind(word) == kTifKindLong ? tif_long_len(word) : tif_short_len(word);
}

// The new entry's last byte, by the rules of the literal walk: the code's first byte when the
// code is in the table (a root, a string with a word, or defined without one), else prev's.
std::uint8_t tif_step_tail(const TifCodeTable& t, const std::uint8_t* out, std::uint32_t code,
                           std::uint64_t code_word, bool known) {
    if (code < kTifCodeClear) return static_cast<std::uint8_t>(code);
    if (tif_kind(code_word) == kTifKindLong) return out[tif_long_start(code_word)];
    if (tif_kind(code_word) != kTifKindWalk)
        return static_cast<std::uint8_t>(tif_first_byte(code_word));
    return known ? t.first[code] : t.prev_first;
}

}  // namespace

template <TifPacking kPacking>
bool tif_code_step(TifCodeTable& t, std::uint8_t* out, std::uint32_t capacity, std::uint32_t code) {
    const std::uint32_t entry = t.next;
    const std::uint32_t prev = t.prev;
    const std::uint32_t cur_start = t.produced;
    std::uint32_t produced = t.produced;
    const bool extend = t.prev_len != 0 && entry != prev;
    // A code below the entry being defined has had its word since its definition; 4095 redefined
    // now loses its old word before any walk can meet it.
    const std::uint64_t code_word = code < entry ? t.words[code] : 0;
    const bool known = code < entry || (code == entry && t.top_defined);
    const std::uint8_t tail = tif_step_tail(t, out, code, code_word, known);
    // The entry is defined before its string is walked, which matters when the walk meets it
    // (4095 redefined now, or a damaged chain through the entry being defined).
    t.words[entry] = 0;
    t.prefix[entry] = static_cast<std::uint16_t>(prev);
    t.first[entry] = t.prev_first;
    t.suffix[entry] = tail;
    bool more;
    bool solid = extend;  // the new entry gets a word
    if (code < kTifCodeClear) {
        more = produced < capacity;
        if (more) out[produced++] = static_cast<std::uint8_t>(code);
    } else if (tif_kind(code_word) != kTifKindWalk) {
        more = tif_write_word(out, capacity, produced, code_word);
    } else if (known) {
        const TifWalk r = tif_walk(t, out, capacity, produced, code, 0, entry + 1);
        produced = r.produced;
        more = !r.stopped;
        solid = solid && more && tail == out[cur_start];
    } else if (extend) {
        // Not in the table (the code about to be defined, or any above it): prev's string followed
        // by its own first byte.
        more = tif_copy_out(out, capacity, produced, cur_start - t.prev_len, t.prev_len) &&
               produced < capacity;
        if (more) out[produced++] = tail;
    } else {
        t.stack[0] = tail;
        const TifWalk r = tif_walk(t, out, capacity, produced, prev, 1, entry + 1);
        produced = r.produced;
        more = !r.stopped;
    }
    t.produced = produced;
    if (!more) return false;
    if (solid) t.words[entry] = tif_extend_word(t.prev_word, t.prev_len, tail, cur_start);
    if (entry == kTifCodeMax) t.top_defined = true;
    tif_table_advance<kPacking>(t);
    tif_table_note_high(t);
    // The code's own string keeps a word when it is a root or has one that gives what was just
    // written (for 4095 redefined just now, its new definition).
    const std::uint32_t len = produced - cur_start;
    const std::uint64_t own =
        code < kTifCodeClear ? tif_root_word(code) : (code <= entry ? t.words[code] : 0);
    const bool own_solid = tif_kind(own) != kTifKindWalk && tif_word_len(own) == len;
    t.prev = code;
    t.prev_len = own_solid ? len : 0;
    t.prev_word = own;
    t.prev_first = tif_table_first(t, out, code);
    return true;
}

template bool tif_code_step<TifPacking::kMsbFirst>(TifCodeTable&, std::uint8_t*, std::uint32_t,
                                                   std::uint32_t);
template bool tif_code_step<TifPacking::kLsbFirst>(TifCodeTable&, std::uint8_t*, std::uint32_t,
                                                   std::uint32_t);
