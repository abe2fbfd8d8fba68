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
// needs more bits. The accumulator may hold up to 56 bits ahead of the codes taken; the whole
// bytes among them are given back to the stream at the end, so the stream ends up just behind
// the last byte from which bits were taken, exactly as a byte-at-a-time reader leaves it.
template <bool kMsb>
struct TifBitSource {
    VornHandle h;
    std::uint8_t* buffer;
    std::int32_t held;  // bytes in buffer
    std::int32_t pos;   // next byte to take
    std::uint64_t acc;
    std::uint32_t count;  // bits in acc not yet taken

    // Takes one code of width bits; false when the stream yields no more bytes first.
    inline bool take(std::uint32_t width, std::uint32_t* code) {
        while (count < width) {
            if (pos == held) {
                std::int32_t got = g_host.Hst_IO_read(h, buffer, static_cast<std::int32_t>(kTifInputBytes));
                if (got <= 0) {
                    held = 0;
                    pos = 0;
                    return false;
                }
                held = got > static_cast<std::int32_t>(kTifInputBytes)
                           ? static_cast<std::int32_t>(kTifInputBytes)
                           : got;
                pos = 0;
            }
            const std::uint8_t* p = buffer + pos;
            if (count <= 32 && held - pos >= 4) {
                if constexpr (kMsb) {
                    const std::uint64_t w = (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) |
                                            (std::uint64_t{p[2]} << 8) | std::uint64_t{p[3]};
                    acc = (acc << 32) | w;
                } else {
                    const std::uint64_t w = std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) |
                                            (std::uint64_t{p[2]} << 16) | (std::uint64_t{p[3]} << 24);
                    acc |= w << count;
                }
                pos += 4;
                count += 32;
            } else {
                if constexpr (kMsb) {
                    acc = (acc << 8) | *p;
                } else {
                    acc |= std::uint64_t{*p} << count;
                }
                pos += 1;
                count += 8;
            }
        }
        const std::uint32_t mask = (1u << width) - 1u;
        if constexpr (kMsb) {
            *code = static_cast<std::uint32_t>(acc >> (count - width)) & mask;
        } else {
            *code = static_cast<std::uint32_t>(acc) & mask;
            acc >>= width;
        }
        count -= width;
        return true;
    }

    // Puts back the bits of the code just taken.
    inline void untake(std::uint32_t width, std::uint32_t code) {
        if constexpr (!kMsb) acc = (acc << width) | code;
        count += width;
    }

    // Bytes read from the stream but not used.
    std::int32_t unused() const { return (held - pos) + static_cast<std::int32_t>(count / 8); }
};

// The state of one strip that the loop keeps in locals, gathered for the helpers.
struct TifStrip {
    std::uint8_t* out;
    std::uint32_t produced;
    std::uint32_t capacity;
    std::uint16_t* prefix;
    std::uint8_t* first;
    std::uint8_t* suffix;
    std::uint8_t* stack;
};

// Copies len bytes that already stand at out[start] (start + len <= produced) to the end of the
// output. Returns false when the capacity cut the copy short.
inline bool tif_segment_copy(TifStrip& s, std::uint32_t start, std::uint32_t len) {
    const std::uint32_t room = s.capacity - s.produced;
    const std::uint32_t n = len < room ? len : room;
    std::uint8_t* dst = s.out + s.produced;
    const std::uint8_t* src = s.out + start;
    if (room - n >= 8) {
        // 8-byte chunks: the bytes needed all lie before dst, so each load sees them unchanged;
        // the overshoot lands behind the new end, inside the capacity, and is overwritten later.
        for (std::uint32_t i = 0; i < n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, src + i, 8);
            std::memcpy(dst + i, &w, 8);
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    }
    s.produced += n;
    return n == len;
}

// The plain walk: pushes the string of code (after the byte already pushed, if any) onto the
// stack and pops it into the output. False ends the strip: an undefined prefix was met, the
// string would not fit the stack (only a damaged chain does that), or the capacity cut it short.
bool tif_walk(TifStrip& s, std::uint32_t code, std::uint32_t depth) {
    std::uint32_t w = code;
    for (;;) {
        if (depth == kTifStackBytes) return false;
        s.stack[depth++] = s.suffix[w];
        const std::uint16_t p = s.prefix[w];
        if (p == kPrefixRoot) break;
        if (p == kPrefixUndefined) return false;
        w = p;
    }
    while (depth > 0 && s.produced < s.capacity) s.out[s.produced++] = s.stack[--depth];
    return depth == 0;
}

void tif_table_reset(std::uint16_t* prefix) {
    std::memset(prefix + kTifCodeClear, 0xFF, (kTifCodeCount - kTifCodeClear) * sizeof(std::uint16_t));
}

template <bool kMsb>
void tif_decode_codes(TifBitSource<kMsb>& bits, TifStrip& s) {
    constexpr std::uint32_t kEarly = kMsb ? 1 : 0;
    constexpr std::uint32_t kFirstSwitch = 512 - kEarly;
    // Segment of each entry defined since the last Clear: length 0 means "walk it".
    std::uint32_t seg_start[kTifCodeCount];
    std::uint16_t seg_len[kTifCodeCount];

    std::uint16_t* const prefix = s.prefix;
    std::uint8_t* const first = s.first;
    std::uint8_t* const suffix = s.suffix;
    std::uint32_t width = 9;
    std::uint32_t switch_point = kFirstSwitch;
    std::uint32_t next = kTifCodeFirst;
    std::uint32_t prev = kNoCode;
    std::uint32_t prev_start = 0;
    std::uint32_t prev_len = 0;
    bool prev_solid = false;  // prev's string is the segment prev_start, prev_len, for good

    for (;;) {
        std::uint32_t code;
        if (s.produced >= s.capacity) {
            // A strip that fills the buffer exactly still owns its end code: take it, so that a
            // strip read back to back after this one starts behind it. Any other code stays.
            if (s.capacity > 0 && bits.take(width, &code) && code != kTifCodeEnd) bits.untake(width, code);
            return;
        }
        if (!bits.take(width, &code)) return;
        if (code == kTifCodeEnd) return;
        if (code == kTifCodeClear) {
            width = 9;
            switch_point = kFirstSwitch;
            next = kTifCodeFirst;
            prev = kNoCode;
            tif_table_reset(prefix);
            continue;
        }
        if (prev == kNoCode) {
            // The first code after a Clear writes its low byte and defines nothing.
            prev_start = s.produced;
            s.out[s.produced++] = static_cast<std::uint8_t>(code);
            prev_len = 1;
            prev_solid = code < kTifCodeClear;
            prev = code;
            continue;
        }
        const std::uint32_t entry = next;
        const std::uint32_t cur_start = s.produced;
        bool more = true;
        if (prefix[code] != kPrefixUndefined) {
            // Known code: the new entry is prev's string plus this code's first byte. The entry
            // is defined before the walk, which matters only when code is 4095 redefined now.
            const std::uint8_t tail = first[code];
            prefix[entry] = static_cast<std::uint16_t>(prev);
            first[entry] = first[prev];
            suffix[entry] = tail;
            if (code < kTifCodeClear) {
                s.out[s.produced++] = static_cast<std::uint8_t>(code);
            } else if (code != entry && seg_len[code] != 0) {
                more = tif_segment_copy(s, seg_start[code], seg_len[code]);
            } else {
                more = tif_walk(s, code, 0);
            }
            const bool solid = more && prev_solid && entry != prev && prev_len < kTifStackBytes &&
                               tail == s.out[cur_start];
            seg_len[entry] = solid ? static_cast<std::uint16_t>(prev_len + 1) : 0;
            seg_start[entry] = prev_start;
        } else {
            // Unknown code (the one about to be defined, or any above it): prev's string
            // followed by its own first byte.
            const std::uint8_t tail = first[prev];
            prefix[entry] = static_cast<std::uint16_t>(prev);
            first[entry] = tail;
            suffix[entry] = tail;
            const bool solid = prev_solid && entry != prev && prev_len < kTifStackBytes;
            if (solid) {
                more = tif_segment_copy(s, prev_start, prev_len);
                if (more) {
                    if (s.produced < s.capacity) {
                        s.out[s.produced++] = tail;
                    } else {
                        more = false;
                    }
                }
            } else {
                s.stack[0] = tail;
                more = tif_walk(s, prev, 1);
            }
            seg_len[entry] = solid && more ? static_cast<std::uint16_t>(prev_len + 1) : 0;
            seg_start[entry] = prev_start;
        }
        if (!more) return;
        if (next < kTifCodeMax) {
            ++next;
            if (next == switch_point && next != kTifCodeMax) {
                ++width;
                switch_point = (1u << width) - kEarly;
            }
        }
        prev_len = s.produced - cur_start;
        prev_start = cur_start;
        prev_solid = code < kTifCodeClear || (prefix[code] != kPrefixUndefined && seg_len[code] != 0 &&
                                              seg_len[code] == prev_len);
        prev = code;
    }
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

    TifStrip s{out, 0, capacity > 0 ? static_cast<std::uint32_t>(capacity) : 0u,
               work.prefix, work.first, work.suffix, work.stack};
    std::int32_t unused = 0;
    if (lsb) {
        TifBitSource<false> bits{h, work.input, 0, 0, 0, 0};
        tif_decode_codes(bits, s);
        unused = bits.unused();
    } else {
        TifBitSource<true> bits{h, work.input, 0, 0, 0, 0};
        tif_decode_codes(bits, s);
        unused = bits.unused();
    }
    if (unused > 0) g_host.Hst_IO_seek(h, -unused, kSeekCurrent);
    *produced = static_cast<std::int32_t>(s.produced);
    return g_host.Hst_AF_error_check();
}
