// The LZW strip decoder: one TIFF LZW strip (either code packing) from the stream into a buffer.
//
// The code table is the classic prefix / first byte / suffix form, and every string can always be
// rebuilt by walking it. Most strings are also a run of bytes that was already written: a new
// entry is the previous code's string followed by one byte, and in the output that string is
// followed by exactly that byte. The decoder remembers, per entry, where that run lies (its
// "segment") and copies it instead of walking the chain. An entry gets a segment only when the
// walk would yield the same bytes for as long as the entry lives: its prefix had one, its prefix
// can no longer change (only entry 4095 is ever redefined before a Clear, and no entry but 4095
// itself can have 4095 as prefix), and its length fits the 4096-byte stack. Everything else
// (entries built on codes that were not yet defined, self-referencing chains at 4095) takes the
// plain walk, which is the reference behaviour. A walk that reaches an entry with a segment takes
// the segment's bytes, so entries with a segment need no prefix, suffix or first byte in the
// tables (the first byte is where the segment starts; a code read while undefined, after a
// Clear, finds it there too).
#include <bit>
#include <cstring>

#include "common/host_read.h"
#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

namespace {

constexpr std::uint32_t kNoCode = 0xFFFF;

// Bits come from the input buffer, refilled with one 8 KiB read whenever it is empty and a code
// needs more bits. The accumulator holds count bits not yet taken: at its top for MSB-first
// (the next code is the highest bits), at its bottom for LSB-first. Below (MSB) or above (LSB)
// them it may hold bits of bytes not yet counted as taken, always the stream's own bits, so that
// a later refill may OR the same bytes in again. The whole bytes among the count bits are given
// back to the stream at the end, so the stream ends up just behind the last byte from which bits
// were taken, exactly as a byte-at-a-time reader leaves it.
struct TifBits {
    VornHandle h;
    std::uint8_t* buffer;
    const std::uint8_t* p;    // next byte to take
    const std::uint8_t* end;  // behind the last byte in the buffer
    std::uint64_t acc;
    std::uint32_t count;  // bits in acc not yet taken

    // Bytes read from the stream but not used.
    std::int32_t unused() const { return static_cast<std::int32_t>(end - p) + static_cast<std::int32_t>(count / 8); }
};

// Fills the accumulator to at least width bits a byte at a time, reading the next block when
// the buffer is empty; false when the stream yields nothing more. The slow path of the loop,
// taken within the last 8 bytes of a block.
template <bool kMsb>
[[gnu::noinline]] bool tif_bits_fill(TifBits& b, std::uint32_t width) {
    while (b.count < width) {
        if (b.p == b.end) {
            // A short block is the end of the stream only when nothing more can be read.
            const std::int32_t n = host_read_full(b.h, b.buffer, static_cast<std::int32_t>(kTifInputBytes));
            b.p = b.buffer;
            b.end = b.buffer + n;
            if (n == 0) {
                // The stream ended inside a code: the bytes that held its first bits count as
                // taken, as a byte-at-a-time reader would have taken them.
                b.count = 0;
                return false;
            }
        }
        if constexpr (kMsb) {
            b.acc |= std::uint64_t{*b.p} << (56 - b.count);
        } else {
            b.acc |= std::uint64_t{*b.p} << b.count;
        }
        ++b.p;
        b.count += 8;
    }
    return true;
}

// Tops the accumulator up to at least 56 bits from the 8 bytes at p; only the bytes whose bits
// all went in count as taken. Returns the new p.
template <bool kMsb>
[[gnu::always_inline]] inline const std::uint8_t* tif_bits_refill(const std::uint8_t* p, std::uint64_t& acc, std::uint32_t& count) {
    if constexpr (kMsb) {
        const std::uint64_t w = (std::uint64_t{p[0]} << 56) | (std::uint64_t{p[1]} << 48) | (std::uint64_t{p[2]} << 40) |
                                (std::uint64_t{p[3]} << 32) | (std::uint64_t{p[4]} << 24) | (std::uint64_t{p[5]} << 16) |
                                (std::uint64_t{p[6]} << 8) | std::uint64_t{p[7]};
        acc |= w >> count;
    } else {
        const std::uint64_t w = std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
                                (std::uint64_t{p[3]} << 24) | (std::uint64_t{p[4]} << 32) | (std::uint64_t{p[5]} << 40) |
                                (std::uint64_t{p[6]} << 48) | (std::uint64_t{p[7]} << 56);
        acc |= w << count;
    }
    p += (63 - count) >> 3;
    count |= 56;
    return p;
}

// Where an entry's string already stands in the output; len 0 means "walk it".
struct TifSegment {
    std::uint32_t start;
    std::uint32_t len;
};

// The walk: pushes the string of code (after the bytes already pushed, if any) onto the stack
// and pops it into the output at produced. The entries defined are 258 up to, not including,
// defined (the one being defined now included). A chain that reaches an entry with a segment
// takes that segment's bytes instead of walking on; they are the bytes the walk would push, so
// only the entries without a segment need their prefix and suffix. Returns the new output count,
// or kBroken to end the strip: the chain met a code not defined, the string would not fit the
// stack (only a damaged chain does that), or the capacity cut it short (the bytes that fit are
// then written).
constexpr std::uint64_t kBroken = std::uint64_t{1} << 40;
[[gnu::noinline]] std::uint64_t tif_walk(const TifLzwWork& t, const TifSegment* seg, std::uint32_t defined,
                                         std::uint8_t* out, std::uint32_t capacity, std::uint32_t produced,
                                         std::uint32_t code, std::uint32_t depth) {
    std::uint32_t w = code;
    TifSegment head{0, 0};  // the segment the chain ends in, if any
    for (;;) {
        const bool entry_defined = w - kTifCodeFirst < defined - kTifCodeFirst;
        if (entry_defined && seg[w].len != 0) {
            head = seg[w];
            if (head.len > kTifStackBytes - depth) return kBroken | produced;
            break;
        }
        if (depth == kTifStackBytes) return kBroken | produced;
        t.stack[depth++] = t.suffix[w];
        if (w < kTifCodeClear) break;  // a root ends the chain
        if (!entry_defined) return kBroken | produced;
        w = t.prefix[w];
    }
    std::uint32_t i = 0;
    for (; i < head.len && produced < capacity; ++i) out[produced++] = out[head.start + i];
    while (depth > 0 && produced < capacity) out[produced++] = t.stack[--depth];
    return depth == 0 && i == head.len ? produced : (kBroken | produced);
}

// The table state between two codes.
struct TifCodeState {
    std::uint32_t produced;
    std::uint32_t width;
    std::uint32_t next;
    std::uint32_t prev;
    TifSegment prev_seg;  // where prev's string was written; len 0 unless it stays so
    bool top_defined;     // 4095 is defined (the table is full and a code has defined it)
    std::uint8_t prev_first;  // first byte of prev's string as the table has it
};

// One code (not Clear, not the end, not the first after a Clear), in full generality: every
// case of the format, damaged chains and a full table included. The loop below takes the common
// cases itself and hands everything else here. Every entry defined here gets its prefix, first
// byte and suffix. Returns false when the strip ends.
template <bool kMsb>
[[gnu::noinline]] bool tif_code_step(const TifLzwWork& t, TifSegment* seg, std::uint8_t* out,
                                     std::uint32_t capacity, TifCodeState& st, std::uint32_t code) {
    constexpr std::uint32_t kEarly = kMsb ? 1 : 0;
    const std::uint32_t entry = st.next;
    const std::uint32_t prev = st.prev;
    const std::uint32_t cur_start = st.produced;
    std::uint32_t produced = st.produced;
    // Appends len bytes that stand at out[start] (start + len <= produced); false when cut short.
    auto copy = [&](std::uint32_t start, std::uint32_t len) {
        const std::uint32_t room = capacity - produced;
        const std::uint32_t n = len < room ? len : room;
        for (std::uint32_t i = 0; i < n; ++i) out[produced + i] = out[start + i];
        produced += n;
        return n == len;
    };
    // prev's segment can be extended by one byte into the new entry's, unless the new entry is
    // prev itself (4095 redefined with itself as prefix) or too long to walk.
    const bool extend = st.prev_seg.len != 0 && entry != prev && st.prev_seg.len < kTifStackBytes;
    // 4095 redefined now loses the segment of its old string before any walk can meet it.
    const bool known = code < entry && seg[code].len != 0;
    seg[entry].len = 0;
    const std::uint8_t prev_first = st.prev_first;
    bool more = true;
    bool solid;
    if (code < kTifCodeClear) {
        t.prefix[entry] = static_cast<std::uint16_t>(prev);
        t.first[entry] = prev_first;
        t.suffix[entry] = static_cast<std::uint8_t>(code);
        if (produced < capacity) {
            out[produced++] = static_cast<std::uint8_t>(code);
        } else {
            more = false;
        }
        solid = more && extend;
    } else if (known) {
        // A known string that stands in the output: copied; the entry gets its first byte.
        const TifSegment c = seg[code];
        const std::uint8_t tail = out[c.start];
        t.prefix[entry] = static_cast<std::uint16_t>(prev);
        t.first[entry] = prev_first;
        t.suffix[entry] = tail;
        more = copy(c.start, c.len);
        solid = more && extend;
    } else if (code < entry || (code == entry && st.top_defined)) {
        // Known code without a segment: the walk. The entry is defined before the walk, which
        // matters only when code is 4095 redefined now.
        const std::uint8_t tail = t.first[code];
        t.prefix[entry] = static_cast<std::uint16_t>(prev);
        t.first[entry] = prev_first;
        t.suffix[entry] = tail;
        const std::uint64_t r = tif_walk(t, seg, entry + 1, out, capacity, produced, code, 0);
        produced = static_cast<std::uint32_t>(r);
        more = (r & kBroken) == 0;
        solid = more && extend && tail == out[cur_start];
    } else {
        // Unknown code (the one about to be defined, or any above it): prev's string followed by
        // its own first byte.
        const std::uint8_t tail = prev_first;
        t.prefix[entry] = static_cast<std::uint16_t>(prev);
        t.first[entry] = tail;
        t.suffix[entry] = tail;
        if (extend) {
            more = copy(st.prev_seg.start, st.prev_seg.len);
            if (more) {
                if (produced < capacity) {
                    out[produced++] = tail;
                } else {
                    more = false;
                }
            }
        } else {
            t.stack[0] = tail;
            const std::uint64_t r = tif_walk(t, seg, entry + 1, out, capacity, produced, prev, 1);
            produced = static_cast<std::uint32_t>(r);
            more = (r & kBroken) == 0;
        }
        solid = more && extend;
    }
    st.produced = produced;
    if (!more) return false;
    seg[entry] = TifSegment{st.prev_seg.start, solid ? st.prev_seg.len + 1 : 0};
    if (entry == kTifCodeMax) st.top_defined = true;
    if (st.next < kTifCodeMax) {
        ++st.next;
        if (st.next + kEarly == (1u << st.width) && st.next != kTifCodeMax) ++st.width;
    }
    // The code's own segment is the one just written when it is a root or was solid itself (for
    // 4095 redefined just now, its new definition).
    const std::uint32_t len = produced - cur_start;
    const bool code_solid = code < kTifCodeClear || (code <= entry && seg[code].len == len);
    st.prev_seg = TifSegment{cur_start, code_solid ? len : 0};
    st.prev = code;
    return true;
}

// Appends len bytes from src to dst in 8-byte chunks. src lies wholly before dst (or len bytes
// before its end), so each load sees bytes already in place; the overshoot (up to 7 bytes) lands
// behind the new end of the output, inside the capacity, and is overwritten later.
inline void tif_chunk_copy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t len) {
    std::uint32_t i = 0;
    do {
        std::uint64_t chunk;
        std::memcpy(&chunk, src + i, 8);
        std::memcpy(dst + i, &chunk, 8);
        i += 8;
    } while (i < len);
}
constexpr std::uint32_t kChunkSlack = 8;

// The 8-byte word whose first byte in memory is value, the others zero.
inline std::uint64_t tif_word_of_byte(std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        return value;
    } else {
        return std::uint64_t{value} << 56;
    }
}

// The reader's state as the loop keeps it in locals: one 8-byte refill per code while at least
// 8 bytes of the block are left (p < fast_stop), else the byte-at-a-time fill.
struct TifReader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    const std::uint8_t* fast_stop;  // end - 7, or the buffer when the block is shorter than 8
    std::uint64_t acc;
    std::uint32_t count;
};

// Makes sure the accumulator holds width bits; false when the stream ends first.
template <bool kMsb>
[[gnu::always_inline]] inline bool tif_reader_fill(TifReader& r, TifBits& bits, std::uint32_t width) {
    if (r.p < r.fast_stop) {
        r.p = tif_bits_refill<kMsb>(r.p, r.acc, r.count);
        return true;
    }
    if (r.count >= width) return true;
    bits.p = r.p;
    bits.end = r.end;
    bits.acc = r.acc;
    bits.count = r.count;
    const bool ok = tif_bits_fill<kMsb>(bits, width);
    r.p = bits.p;
    r.end = bits.end;
    r.fast_stop = bits.end - bits.buffer >= 8 ? bits.end - 7 : bits.buffer;
    r.acc = bits.acc;
    r.count = bits.count;
    return ok;
}

// Takes the next code of width bits off a filled accumulator.
template <bool kMsb>
[[gnu::always_inline]] inline std::uint32_t tif_reader_take(TifReader& r, std::uint32_t width) {
    std::uint32_t code;
    if constexpr (kMsb) {
        code = static_cast<std::uint32_t>(r.acc >> (64 - width));
        r.acc <<= width;
    } else {
        code = static_cast<std::uint32_t>(r.acc) & ((1u << width) - 1u);
        r.acc >>= width;
    }
    r.count -= width;
    return code;
}

// Next code at which the width grows (2^width - 1 MSB-first, 2^width LSB-first), or 4095, from
// which on every code redefines 4095.
constexpr std::uint32_t tif_limit(std::uint32_t width, std::uint32_t early) {
    return (1u << width) - early < kTifCodeMax ? (1u << width) - early : kTifCodeMax;
}

// The decoder's state between two codes.
struct TifLoop {
    TifReader r;
    std::uint32_t produced;
    std::uint32_t width;
    std::uint32_t limit;  // tif_limit(width)
    std::uint32_t next;
    std::uint32_t prev;
    std::uint32_t prev_len;   // prev's string ends at produced; its length while it is prev's segment, else 0
    std::uint8_t prev_first;  // the first byte of prev's string as the reference table has it
    std::uint32_t table_start;  // produced at the first code of the table
    bool mostly_roots;          // the codes so far were nearly all roots
    bool top_defined;           // 4095 is defined
    std::uint32_t high;         // every entry defined in this strip is below high
};

// Whether the table's codes so far gave less than 1.0625 bytes each: nearly all roots.
void tif_note_roots(TifLoop& s) {
    const std::uint64_t codes = s.next - kTifCodeFirst;
    s.mostly_roots = std::uint64_t{s.produced - s.table_start} * 16 < codes * 17;
}

// Keeps high above every entry defined so far in the strip.
void tif_note_high(TifLoop& s) {
    const std::uint32_t top = s.top_defined ? kTifCodeCount : s.next;
    if (top > s.high) s.high = top;
}

// The first byte of code's string as the table has it (for a code not defined now, as its last
// definition in this strip left it, or zero): where its segment starts if its last definition
// had one, else the table's first byte.
std::uint8_t tif_first_of(const TifLoop& s, const TifSegment* seg, const std::uint8_t* out, const std::uint8_t* first,
                          std::uint32_t code) {
    if (code - kTifCodeFirst < s.high - kTifCodeFirst && seg[code].len != 0) return out[seg[code].start];
    return first[code];
}

// The common codes, one after the other while they come: a root or a code whose string stands
// in the output, or the code being defined after such a string, with room to spare in the output
// (produced + len <= fast_end), below a full table, while the block holds 8 more bytes and prev
// has a segment that extends into the new entry's. The new entry then gets its segment only (a
// walk never needs more of an entry with a segment, and its first byte is where the segment
// starts). The state lives in locals, so that the byte stores into the output (which may alias
// anything) do not force reloads. Returns the first code it did not take on (already read), or
// kNoCode when it stopped before reading one.
// Sets a segment with one 8-byte store (the compiler would make two of the two fields).
inline void tif_segment_store(TifSegment* at, std::uint32_t start, std::uint32_t len) {
    static_assert(sizeof(TifSegment) == 8);
    const std::uint64_t word = std::endian::native == std::endian::little ? (std::uint64_t{len} << 32) | start
                                                                          : (std::uint64_t{start} << 32) | len;
    std::memcpy(at, &word, 8);
}

// The code of width bits at a bit position of the block (8 bytes readable there).
template <bool kMsb>
[[gnu::always_inline]] inline std::uint32_t tif_cut_code(const std::uint8_t* block, std::size_t bit, std::uint32_t width) {
    const std::uint8_t* p = block + (bit >> 3);
    if constexpr (kMsb) {
        const std::uint64_t w = (std::uint64_t{p[0]} << 56) | (std::uint64_t{p[1]} << 48) | (std::uint64_t{p[2]} << 40) |
                                (std::uint64_t{p[3]} << 32) | (std::uint64_t{p[4]} << 24) | (std::uint64_t{p[5]} << 16) |
                                (std::uint64_t{p[6]} << 8) | std::uint64_t{p[7]};
        return static_cast<std::uint32_t>((w << (bit & 7)) >> (64 - width));
    } else {
        const std::uint64_t w = std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
                                (std::uint64_t{p[3]} << 24) | (std::uint64_t{p[4]} << 32) | (std::uint64_t{p[5]} << 40) |
                                (std::uint64_t{p[6]} << 48) | (std::uint64_t{p[7]} << 56);
        return static_cast<std::uint32_t>(w >> (bit & 7)) & ((1u << width) - 1u);
    }
}

template <bool kMsb, bool kRootsFirst>
[[gnu::noinline]] std::uint32_t tif_common_codes(TifLoop& s, const std::uint8_t* const block, TifSegment* const seg,
                                                 std::uint8_t* const out, const std::uint32_t fast_end) {
    // The loop reads by bit position in the block: the accumulator's bits are the count bits just
    // before p (the caller makes sure they are all in this block), and each code is cut from the
    // 8 bytes at its first byte, which leaves only the position to carry from code to code.
    std::size_t bit = static_cast<std::size_t>(s.r.p - block) * 8 - s.r.count;
    const std::size_t block_bytes = static_cast<std::size_t>(s.r.end - block);
    // Zeroed (and the run cut short) to stop behind a string of 4096 bytes, whose entry could not
    // extend it.
    std::size_t bit_stop = block_bytes >= 8 ? (block_bytes - 7) * 8 : 0;
    std::uint32_t width = s.width;
    std::uint32_t limit = s.limit;
    std::uint32_t next = s.next;
    std::uint32_t prev_len = s.prev_len;
    std::uint32_t produced = s.produced;
    std::uint32_t pending = kNoCode;
    std::uint32_t last = s.prev;  // the last code taken on: prev for the code after it
    // Runs of one width: each run ends at the code that widens the table or at the last code
    // the block holds, so inside a run next is the only count to check; the last code of a run
    // is read again from its bit position rather than carried in a register.
    while (bit < bit_stop) {
        const std::size_t in_block = (bit_stop - bit + width - 1) / width;
        std::uint32_t stop_next = next + static_cast<std::uint32_t>(in_block < limit - next ? in_block : limit - next);
        const std::uint32_t run_first = next;
        while (next != stop_next) {
            const std::uint32_t code = tif_cut_code<kMsb>(block, bit, width);
            bit += width;
            const std::uint32_t prev_start = produced - prev_len;
            std::uint32_t len;
            if (kRootsFirst && code < kTifCodeClear) {
                if (produced >= fast_end) {
                    pending = code;
                    break;
                }
                out[produced] = static_cast<std::uint8_t>(code);
                len = 1;
            } else {
                // Only the codes below next have a segment set (roots {0, 1}, Clear and the end
                // none).
                const TifSegment c = code < next ? seg[code] : TifSegment{0, 0};
                if (c.len != 0 && produced + c.len <= fast_end) {
                    // A root (its segment is {0, 1} and its byte the code itself) or a string
                    // that stands in the output: the same steps for both, no branch on which.
                    std::uint64_t word;
                    std::memcpy(&word, out + c.start, 8);
                    if (code < kTifCodeClear) word = tif_word_of_byte(code);
                    std::memcpy(out + produced, &word, 8);
                    if (c.len > 8) {
                        tif_chunk_copy(out + produced + 8, out + c.start + 8, c.len - 8);
                        if (c.len >= kTifStackBytes) bit_stop = 0, stop_next = next + 1;
                    }
                    len = c.len;
                } else if (code == next && produced + prev_len + 1 <= fast_end) {
                    // The code being defined: prev's string and its first byte (where that
                    // string starts: prev has a segment).
                    const std::uint8_t head = out[prev_start];
                    tif_chunk_copy(out + produced, out + prev_start, prev_len);
                    out[produced + prev_len] = head;
                    len = prev_len + 1;
                    if (len >= kTifStackBytes) bit_stop = 0, stop_next = next + 1;
                } else {
                    pending = code;
                    break;
                }
            }
            // Below 4095 the new entry is never prev itself. Its first byte is where its segment
            // starts; the table's first bytes are only for entries without one.
            tif_segment_store(seg + next, prev_start, prev_len + 1);
            produced += len;
            prev_len = len;
            ++next;
        }
        if (next != run_first) last = tif_cut_code<kMsb>(block, bit - (pending == kNoCode ? 1 : 2) * width, width);
        if (next == limit) {
            if (width == 12) break;  // the table is full: tif_code_step takes every code
            ++width;
            limit = tif_limit(width, kMsb ? 1 : 0);
        }
        if (pending != kNoCode) break;
    }
    // Back to the accumulator: the byte the position stands in counts as taken, its bits not yet
    // taken are the accumulator's.
    const std::size_t taken = (bit + 7) >> 3;
    s.r.p = block + taken;
    s.r.count = static_cast<std::uint32_t>(taken * 8 - bit);
    if (s.r.count == 0) {
        s.r.acc = 0;
    } else if constexpr (kMsb) {
        s.r.acc = std::uint64_t{block[taken - 1]} << (64 - s.r.count);
    } else {
        s.r.acc = std::uint64_t{block[taken - 1]} >> (8 - s.r.count);
    }
    s.width = width;
    s.limit = limit;
    s.next = next;
    s.prev = last;
    s.prev_len = prev_len;
    s.prev_first = out[produced - prev_len];
    s.produced = produced;
    return pending;
}

// The decoding loop: tif_common_codes takes the common codes; the rest (Clear, the end, the
// first code of a table, codes without a segment, a full table, the end of the capacity, the last
// bytes of a block) come here, and tif_code_step takes every code that is not Clear, the end or
// the first of a table.
template <bool kMsb>
std::uint32_t tif_decode_codes(TifBits& bits, const TifLzwWork& t, std::uint8_t* const out,
                               const std::uint32_t capacity) {
    constexpr std::uint32_t kEarly = kMsb ? 1 : 0;
    // Segments of the entries defined since the last Clear, set when each is defined; an entry
    // at or above next is never looked at, so neither a strip nor a Clear clears them. Roots carry
    // {0, 1}: the common-code loop takes their byte from the code, not the output.
    TifSegment seg[kTifCodeCount];
    for (std::uint32_t c = 0; c < kTifCodeClear; ++c) seg[c] = TifSegment{0, 1};
    seg[kTifCodeClear] = TifSegment{0, 0};
    seg[kTifCodeEnd] = TifSegment{0, 0};

    TifLoop s{};
    s.r = TifReader{bits.p, bits.end, bits.buffer, bits.acc, bits.count};
    s.width = 9;
    s.limit = tif_limit(s.width, kEarly);
    s.next = kTifCodeFirst;
    s.prev = kNoCode;
    s.high = kTifCodeFirst;
    const std::uint32_t fast_end = capacity > kChunkSlack ? capacity - kChunkSlack : 0;
    for (;;) {
        if (s.produced >= capacity) {
            // A strip that fills the buffer exactly still owns its end code: take it, so that a
            // strip read back to back after this one starts behind it. Any other code stays.
            if (capacity > 0 && tif_reader_fill<kMsb>(s.r, bits, s.width) &&
                tif_reader_take<kMsb>(s.r, s.width) != kTifCodeEnd) {
                s.r.count += s.width;
            }
            break;
        }
        std::uint32_t code = kNoCode;
        if (s.prev != kNoCode && s.next < kTifCodeMax && s.r.p < s.r.fast_stop && s.prev_len - 1u < kTifStackBytes - 1u &&
            static_cast<std::size_t>(s.r.p - bits.buffer) * 8 >= s.r.count) {
            // Where nearly every code is a root (noise-like data), a branch on roots costs less
            // than treating them as one-byte strings; elsewhere that branch is hard to predict.
            // Either way the same bytes come out.
            if (s.next - kTifCodeFirst >= 2048) tif_note_roots(s);
            code = s.mostly_roots ? tif_common_codes<kMsb, true>(s, bits.buffer, seg, out, fast_end)
                                  : tif_common_codes<kMsb, false>(s, bits.buffer, seg, out, fast_end);
            if (code == kNoCode) continue;
        } else {
            if (!tif_reader_fill<kMsb>(s.r, bits, s.width)) break;
            code = tif_reader_take<kMsb>(s.r, s.width);
        }
        if (code - kTifCodeClear < 2) {
            if (code == kTifCodeEnd) break;
            // The old entries' segments are left as they are: from now on they lie at or above
            // next until defined again.
            if (s.next - kTifCodeFirst >= 256) tif_note_roots(s);
            tif_note_high(s);
            s.width = 9;
            s.limit = tif_limit(s.width, kEarly);
            s.next = kTifCodeFirst;
            s.prev = kNoCode;
            s.top_defined = false;
            continue;
        }
        if (s.prev == kNoCode) {
            // The first code after a Clear writes its low byte and defines nothing.
            s.table_start = s.produced;
            s.prev_len = code < kTifCodeClear ? 1u : 0u;
            out[s.produced++] = static_cast<std::uint8_t>(code);
            s.prev = code;
            s.prev_first = tif_first_of(s, seg, out, t.first, code);
            continue;
        }
        TifCodeState st{s.produced, s.width, s.next, s.prev, TifSegment{s.produced - s.prev_len, s.prev_len},
                        s.top_defined, s.prev_first};
        const bool ok = tif_code_step<kMsb>(t, seg, out, capacity, st, code);
        s.produced = st.produced;
        s.width = st.width;
        s.limit = tif_limit(s.width, kEarly);
        s.next = st.next;
        s.prev = st.prev;
        s.prev_len = st.prev_seg.len;
        s.top_defined = st.top_defined;
        tif_note_high(s);
        s.prev_first = tif_first_of(s, seg, out, t.first, s.prev);
        if (!ok) break;
    }
    bits.p = s.r.p;
    bits.end = s.r.end;
    bits.acc = s.r.acc;
    bits.count = s.r.count;
    return s.produced;
}

}  // namespace

std::int32_t tif_lzw_strip_decode(VornHandle h, std::uint8_t* out, std::int32_t capacity,
                                  const TifLzwWork& work, std::int32_t* produced) {
    // The packing is told by the first nine bits: Clear read LSB-first is 00 then an odd byte.
    // Bytes the stream does not yield are not looked at, and only the bytes read are given back.
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 0;
    const bool got0 = g_host.Hst_IO_byte_read(h, &b0) == 1;
    const bool got1 = g_host.Hst_IO_byte_read(h, &b1) == 1;
    const std::int32_t got = (got0 ? 1 : 0) + (got1 ? 1 : 0);
    if (got > 0) g_host.Hst_IO_seek(h, -got, kSeekCurrent);
    const bool lsb = got0 && got1 && b0 == 0 && (b1 & 1) != 0;

    // A fresh table for every strip: the first bytes above the roots are zero until defined, so
    // that what a damaged strip yields depends on its own bytes only. Which entries are defined
    // follows from the next free code, so prefixes and suffixes are only ever read where set.
    std::memset(work.first + kTifCodeClear, 0, kTifCodeCount - kTifCodeClear);
    for (std::uint32_t c = 0; c < kTifCodeClear; ++c) {
        work.first[c] = static_cast<std::uint8_t>(c);
        work.suffix[c] = static_cast<std::uint8_t>(c);
    }

    const std::uint32_t cap = capacity > 0 ? static_cast<std::uint32_t>(capacity) : 0u;
    TifBits bits{h, work.input, work.input, work.input, 0, 0};
    const std::uint32_t n = lsb ? tif_decode_codes<false>(bits, work, out, cap) : tif_decode_codes<true>(bits, work, out, cap);
    const std::int32_t unused = bits.unused();
    if (unused > 0) g_host.Hst_IO_seek(h, -unused, kSeekCurrent);
    *produced = static_cast<std::int32_t>(n);
    return g_host.Hst_AF_error_check();
}
