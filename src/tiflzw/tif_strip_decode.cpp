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
// plain walk, which is the reference behaviour.
#include <cstring>

#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

namespace {

constexpr std::uint16_t kPrefixRoot = 0xFFFE;
constexpr std::uint16_t kPrefixUndefined = 0xFFFF;
constexpr std::uint32_t kNoCode = 0xFFFF;

// Bits come from the input buffer, refilled with one 8 KiB read whenever it is empty and a code
// needs more bits. The accumulator may hold up to 43 bits ahead of the codes taken; the whole
// bytes among them are given back to the stream at the end, so the stream ends up just behind
// the last byte from which bits were taken, exactly as a byte-at-a-time reader leaves it.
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
// the buffer is empty; false when the stream yields nothing more. The slow path of the loop.
template <bool kMsb>
[[gnu::noinline]] bool tif_bits_fill(TifBits& b, std::uint32_t width) {
    while (b.count < width) {
        if (b.p == b.end) {
            const std::int32_t got = g_host.Hst_IO_read(b.h, b.buffer, static_cast<std::int32_t>(kTifInputBytes));
            const std::int32_t n = got > static_cast<std::int32_t>(kTifInputBytes) ? static_cast<std::int32_t>(kTifInputBytes) : got;
            b.p = b.buffer;
            b.end = b.buffer + (n > 0 ? n : 0);
            if (n <= 0) {
                // The stream ended inside a code: the bytes that held its first bits count as
                // taken, as a byte-at-a-time reader would have taken them.
                b.count = 0;
                return false;
            }
        }
        if constexpr (kMsb) {
            b.acc = (b.acc << 8) | *b.p;
        } else {
            b.acc |= std::uint64_t{*b.p} << b.count;
        }
        ++b.p;
        b.count += 8;
    }
    return true;
}

// The plain walk: pushes the string of code (after the byte already pushed, if any) onto the
// stack and pops it into the output at produced. Returns the new output count, or kBroken to end
// the strip: an undefined prefix was met, the string would not fit the stack (only a damaged
// chain does that), or the capacity cut it short (the bytes that fit are then written).
constexpr std::uint64_t kBroken = std::uint64_t{1} << 40;
[[gnu::noinline]] std::uint64_t tif_walk(const TifLzwWork& t, std::uint8_t* out, std::uint32_t capacity,
                                         std::uint32_t produced, std::uint32_t code, std::uint32_t depth) {
    std::uint32_t w = code;
    for (;;) {
        if (depth == kTifStackBytes) return kBroken | produced;
        t.stack[depth++] = t.suffix[w];
        const std::uint16_t p = t.prefix[w];
        if (p == kPrefixRoot) break;
        if (p == kPrefixUndefined) return kBroken | produced;
        w = p;
    }
    while (depth > 0 && produced < capacity) out[produced++] = t.stack[--depth];
    return depth == 0 ? produced : (kBroken | produced);
}

void tif_table_reset(std::uint16_t* prefix) {
    std::memset(prefix + kTifCodeClear, 0xFF, (kTifCodeCount - kTifCodeClear) * sizeof(std::uint16_t));
}

// Where an entry's string already stands in the output; len 0 means "walk it".
struct TifSegment {
    std::uint32_t start;
    std::uint32_t len;
};

// The table state between two codes.
struct TifCodeState {
    std::uint32_t produced;
    std::uint32_t width;
    std::uint32_t next;
    std::uint32_t prev;
    TifSegment prev_seg;  // where prev's string was written; len 0 unless it stays so
};

// One code (not Clear, not the end, not the first after a Clear), in full generality: every
// case of the format, damaged chains and a full table included. The loop below takes the common
// cases itself and hands everything else here. Returns false when the strip ends.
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
    bool more = true;
    bool solid;
    if (code < kTifCodeClear) {
        t.prefix[entry] = static_cast<std::uint16_t>(prev);
        t.first[entry] = t.first[prev];
        t.suffix[entry] = static_cast<std::uint8_t>(code);
        if (produced < capacity) {
            out[produced++] = static_cast<std::uint8_t>(code);
        } else {
            more = false;
        }
        solid = more && extend;
    } else if (seg[code].len != 0 && code != entry) {
        // A known string that stands in the output: copied; the entry gets its first byte.
        const TifSegment c = seg[code];
        const std::uint8_t tail = out[c.start];
        t.prefix[entry] = static_cast<std::uint16_t>(prev);
        t.first[entry] = t.first[prev];
        t.suffix[entry] = tail;
        more = copy(c.start, c.len);
        solid = more && extend;
    } else if (t.prefix[code] != kPrefixUndefined) {
        // Known code without a segment: the literal walk. The entry is defined before the walk,
        // which matters only when code is 4095 redefined now.
        const std::uint8_t tail = t.first[code];
        t.prefix[entry] = static_cast<std::uint16_t>(prev);
        t.first[entry] = t.first[prev];
        t.suffix[entry] = tail;
        const std::uint64_t r = tif_walk(t, out, capacity, produced, code, 0);
        produced = static_cast<std::uint32_t>(r);
        more = (r & kBroken) == 0;
        solid = more && extend && tail == out[cur_start];
    } else {
        // Unknown code (the one about to be defined, or any above it): prev's string followed by
        // its own first byte.
        const std::uint8_t tail = t.first[prev];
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
            const std::uint64_t r = tif_walk(t, out, capacity, produced, prev, 1);
            produced = static_cast<std::uint32_t>(r);
            more = (r & kBroken) == 0;
        }
        solid = more && extend;
    }
    st.produced = produced;
    if (!more) return false;
    seg[entry] = TifSegment{st.prev_seg.start, solid ? st.prev_seg.len + 1 : 0};
    if (st.next < kTifCodeMax) {
        ++st.next;
        if (st.next + kEarly == (1u << st.width) && st.next != kTifCodeMax) ++st.width;
    }
    // The code's own segment is the one just written when it is a root or was solid itself (for
    // 4095 redefined just now, its new definition).
    const std::uint32_t len = produced - cur_start;
    const bool code_solid = code < kTifCodeClear || seg[code].len == len;
    st.prev_seg = TifSegment{cur_start, code_solid ? len : 0};
    st.prev = code;
    return true;
}

// The decoding loop. Everything it touches per code lives in locals, so that the byte stores
// into the output (which may alias anything) do not force reloads. It handles the common cases
// while the table is not full (a root, a code whose string stands in the output, the code about
// to be defined after such a string) with room to spare in the output; tif_code_step does the
// rest, and the reader's refills and the chain walks are out of line too.
template <bool kMsb>
std::uint32_t tif_decode_codes(TifBits& bits, const TifLzwWork& t, std::uint8_t* const out,
                               const std::uint32_t capacity) {
    constexpr std::uint32_t kEarly = kMsb ? 1 : 0;
    // Segments of the entries defined since the last Clear; zero length for every other code
    // (roots have none: they are handled first). The loop keeps the table pointers in locals of
    // its own (spilled where registers run short), which the byte stores into the output cannot
    // change, unlike the fields of t.
    TifSegment seg[kTifCodeCount];
    std::memset(seg + kTifCodeClear, 0, (kTifCodeCount - kTifCodeClear) * sizeof(TifSegment));

    const std::uint8_t* in = bits.p;
    const std::uint8_t* in_end = bits.end;
    std::uint64_t acc = bits.acc;
    std::uint32_t count = bits.count;
    std::uint32_t produced = 0;
    std::uint32_t width = 9;
    std::uint32_t limit = 512 - kEarly;  // next code at which width grows: 2^width - kEarly
    std::uint32_t mask = 511;            // 2^width - 1
    std::uint32_t next = kTifCodeFirst;
    std::uint32_t prev = kNoCode;
    std::uint32_t prev_start = 0;
    std::uint32_t prev_len = 0;  // prev's segment length, 0 unless it stays so

    // Takes one code of width bits into code; false when the stream ends first.
    auto take = [&](std::uint32_t* code) -> bool {
        if (count < width) {
            if (in_end - in >= 4) {
                if constexpr (kMsb) {
                    const std::uint64_t w = (std::uint64_t{in[0]} << 24) | (std::uint64_t{in[1]} << 16) |
                                            (std::uint64_t{in[2]} << 8) | in[3];
                    acc = (acc << 32) | w;
                } else {
                    const std::uint64_t w = std::uint64_t{in[0]} | (std::uint64_t{in[1]} << 8) |
                                            (std::uint64_t{in[2]} << 16) | (std::uint64_t{in[3]} << 24);
                    acc |= w << count;
                }
                in += 4;
                count += 32;
            } else {
                TifBits b = bits;
                b.p = in;
                b.end = in_end;
                b.acc = acc;
                b.count = count;
                const bool ok = tif_bits_fill<kMsb>(b, width);
                in = b.p;
                in_end = b.end;
                acc = b.acc;
                count = b.count;
                if (!ok) return false;
            }
        }
        if constexpr (kMsb) {
            *code = static_cast<std::uint32_t>(acc >> (count - width)) & mask;
        } else {
            *code = static_cast<std::uint32_t>(acc) & mask;
            acc >>= width;
        }
        count -= width;
        return true;
    };

    // Appends len bytes from out[start] in 8-byte chunks. The bytes needed all lie before the
    // end of the output, so each load sees them unchanged; the overshoot (up to 7 bytes) lands
    // behind the new end, inside the capacity, and is overwritten later.
    auto chunk_copy = [&](std::uint32_t start, std::uint32_t len) {
        const std::uint8_t* src = out + start;
        std::uint8_t* dst = out + produced;
        for (std::uint32_t i = 0; i < len; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, src + i, 8);
            std::memcpy(dst + i, &w, 8);
        }
    };

    std::uint16_t* const prefix = t.prefix;
    std::uint8_t* const first = t.first;
    std::uint8_t* const suffix = t.suffix;
    for (;;) {
        std::uint32_t code;
        if (produced >= capacity) {
            // A strip that fills the buffer exactly still owns its end code: take it, so that a
            // strip read back to back after this one starts behind it. Any other code stays.
            if (capacity > 0 && take(&code) && code != kTifCodeEnd) {
                if constexpr (!kMsb) acc = (acc << width) | code;
                count += width;
            }
            break;
        }
        if (!take(&code)) break;
        if (code - kTifCodeClear < 2) {
            if (code == kTifCodeEnd) break;
            // Entries of the old table have no segment any more (4095 included when defined).
            std::memset(seg + kTifCodeFirst, 0, (next - kTifCodeFirst) * sizeof(TifSegment));
            seg[kTifCodeMax].len = 0;
            width = 9;
            limit = 512 - kEarly;
            mask = 511;
            next = kTifCodeFirst;
            prev = kNoCode;
            tif_table_reset(t.prefix);
            continue;
        }
        if (prev == kNoCode) {
            // The first code after a Clear writes its low byte and defines nothing.
            prev_start = produced;
            prev_len = code < kTifCodeClear ? 1u : 0u;
            out[produced++] = static_cast<std::uint8_t>(code);
            prev = code;
            continue;
        }
        const std::uint32_t entry = next;
        const std::uint32_t room = capacity - produced;
        // Below 4095 the new entry is never prev itself; prev's segment extends into the new
        // entry's when prev has one short enough to walk.
        const bool extend = prev_len - 1u < kTifStackBytes - 1u;
        if (entry < kTifCodeMax) {
            if (code < kTifCodeClear) {
                prefix[entry] = static_cast<std::uint16_t>(prev);
                first[entry] = first[prev];
                suffix[entry] = static_cast<std::uint8_t>(code);
                seg[entry] = TifSegment{prev_start, extend ? prev_len + 1 : 0};
                prev_start = produced;
                prev_len = 1;
                out[produced++] = static_cast<std::uint8_t>(code);
                goto advance;
            }
            const TifSegment c = seg[code];  // never the entry itself: it has no segment yet
            if (c.len != 0 && c.len + 8 <= room) {
                const std::uint8_t tail = out[c.start];
                prefix[entry] = static_cast<std::uint16_t>(prev);
                first[entry] = first[prev];
                suffix[entry] = tail;
                seg[entry] = TifSegment{prev_start, extend ? prev_len + 1 : 0};
                chunk_copy(c.start, c.len);
                prev_start = produced;
                prev_len = c.len;
                produced += c.len;
                goto advance;
            }
            if (c.len == 0 && extend && prefix[code] == kPrefixUndefined && prev_len + 9 <= room) {
                // The code being defined (or one above it): prev's string and its first byte.
                const std::uint8_t tail = first[prev];
                prefix[entry] = static_cast<std::uint16_t>(prev);
                first[entry] = tail;
                suffix[entry] = tail;
                seg[entry] = TifSegment{prev_start, prev_len + 1};
                chunk_copy(prev_start, prev_len);
                out[produced + prev_len] = tail;
                prev_start = produced;
                produced += prev_len + 1;
                prev_len = code == entry ? prev_len + 1 : 0;
                goto advance;
            }
        }
        {
            TifCodeState st{produced, width, next, prev, TifSegment{prev_start, prev_len}};
            const bool ok = tif_code_step<kMsb>(t, seg, out, capacity, st, code);
            produced = st.produced;
            width = st.width;
            limit = (1u << width) - kEarly;
            mask = (1u << width) - 1u;
            next = st.next;
            prev = st.prev;
            prev_start = st.prev_seg.start;
            prev_len = st.prev_seg.len;
            if (!ok) break;
            continue;
        }
    advance:
        ++next;  // below 4095 before: entry was
        if (next == limit && width < 12) {
            // At 12 bits the limit is 4095 (MSB-first) or 4096: the width stays.
            ++width;
            limit = (1u << width) - kEarly;
            mask = (1u << width) - 1u;
        }
        prev = code;
    }
    bits.p = in;
    bits.end = in_end;
    bits.acc = acc;
    bits.count = count;
    return produced;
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

    // A fresh table for every strip; entries above the roots hold zero bytes until defined, so
    // that what a damaged strip yields depends on its own bytes only.
    tif_table_reset(work.prefix);
    std::memset(work.first + kTifCodeClear, 0, kTifCodeCount - kTifCodeClear);
    std::memset(work.suffix + kTifCodeClear, 0, kTifCodeCount - kTifCodeClear);
    for (std::uint32_t c = 0; c < kTifCodeClear; ++c) {
        work.prefix[c] = kPrefixRoot;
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
