// The TIFF LZW strip compressor: a buffer of bytes becomes one MSB-first LZW strip, from Clear to
// EndOfInformation, written at the stream's current position in writes of 8 KiB.
//
// The string table has two parts. Entries whose prefix is a single byte (most entries on busy
// data) sit in a direct table of 256 x 256 slots, indexed by prefix << 8 | byte. Longer prefixes go
// to an open-addressed hash of 8192 slots (at most 3837 entries); so do all entries of a strip
// under 12 KiB. Long strings also remember 4-byte paths to jump along (walk_long). Codes widen one
// code early (after code 511 is given out, the next code is 10 bits), as TIFF readers expect; no
// entry ever gets code 4095: when the table is full the pending code is followed by Clear at 12
// bits.
//
// Inside the table a code is held scrambled, s = code * kScramble mod 4096 (a one-to-one map, as
// kScramble is odd), so that the hash slot of (string s, next byte b) is s ^ kByteHash[b]: one
// operation on the chain from one table read to the next while a string grows. A hash slot holds
// s(child) << 20 | s(prefix) << 8 | byte; 0 is empty (s is 0 only for code 0, never a child). A
// direct slot holds s(child), 0 when empty. Codes are unscrambled only when written.
#include <cstring>

#include "common/byte_order.h"
#include "common/host_block.h"
#include "extension_entry/faces.h"
#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

namespace {

constexpr std::uint32_t kHashSlots = 8192;
constexpr std::uint32_t kHashMask = kHashSlots - 1;
constexpr std::uint32_t kHashBytes = kHashSlots * sizeof(std::uint32_t);
constexpr std::uint32_t kDirectSlots = 256 * 256;
constexpr std::uint32_t kDirectBytes = kDirectSlots * sizeof(std::uint16_t);
constexpr std::uint32_t kDirectFromBytes = 12 * 1024;  // strips this long get the direct table
constexpr std::uint32_t kPathBytes = kTifCodeCount * sizeof(std::uint64_t);
constexpr std::uint32_t kLongString = 8;  // hash steps after which a string walks with jumps
constexpr std::uint64_t kGenerationEnd = std::uint64_t{1} << 20;
constexpr std::uint32_t kOutBytes = 8192;
constexpr std::uint32_t kOutSlack = 4;  // room for drain's store behind a full buffer's bytes
constexpr std::uint32_t kKeyMask = 0xFFFFF;
constexpr std::uint32_t kFirstLimit = 511;
constexpr std::uint32_t kCodeMask = kTifCodeCount - 1;

constexpr std::uint32_t kScramble = 2531;  // about 4096 / golden ratio: near codes spread out
constexpr std::uint32_t inverse_mod_4096(std::uint32_t odd) {
    std::uint32_t x = 1;
    for (int i = 0; i < 4; ++i) x *= 2 - odd * x;  // Newton's step doubles the correct low bits
    return x & kCodeMask;
}
constexpr std::uint32_t kUnscramble = inverse_mod_4096(kScramble);
static_assert(((kScramble * kUnscramble) & kCodeMask) == 1);

constexpr std::uint32_t scramble(std::uint32_t code) { return (code * kScramble) & kCodeMask; }
constexpr std::uint32_t unscramble(std::uint32_t s) { return (s * kUnscramble) & kCodeMask; }

// A fixed pseudo-random 13-bit value per byte, so that a hash slot s ^ kByteHash[b] stays in the
// table without a mask.
struct ByteHash {
    std::uint16_t v[256];
    constexpr ByteHash() : v{} {
        std::uint32_t x = 0x9E3779B9u;
        for (std::uint16_t& h : v) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            h = static_cast<std::uint16_t>(x & kHashMask);
        }
    }
};
constexpr ByteHash kByteHash{};

struct TifEncoder {
    VornHandle h;
    std::uint8_t* out;
    std::uint32_t* hash;       // kHashSlots
    std::uint64_t* paths;      // per scrambled code: a 4-byte path walked from it (see walk_long)
    std::uint16_t* direct;     // kDirectSlots, or null for a short strip
    std::uint64_t generation = 1;  // of the table, part of every path: a Clear voids all paths
    std::uint32_t held = 0;    // bytes in out
    std::int32_t total = 0;    // bytes the stream accepted
    bool failed = false;       // a write fell short: nothing more is written
    std::uint64_t acc = 0;     // pending bits at the high end
    std::uint32_t pending = 0; // at most 31 after a drain, 55 after two codes
    std::uint32_t next = kTifCodeFirst;  // the code the next entry gets
    std::int32_t width = 9;
    std::uint32_t limit = kFirstLimit;   // the last code of this width

    // Writes the full buffer; a short write is reported once and stops all further output.
    void flush_full() {
        const std::int32_t n = g_host.Hst_IO_write(h, out, static_cast<std::int32_t>(kOutBytes));
        if (n == static_cast<std::int32_t>(kOutBytes)) {
            total += n;
            held = 0;
            return;
        }
        VORN_REPORT(kModuleTifLzw, kErrShortDataBlock, 0, kOutBytes);
        failed = true;
        held = 0;
    }

    inline void emit(std::uint32_t code, std::int32_t bits) {
        pending += static_cast<std::uint32_t>(bits);
        acc |= std::uint64_t{code} << (64 - pending);
    }

    // Writes the code of a string that the next byte does not extend. Returns the code that the
    // string plus that byte gets, or 0 when the table was full: Clear follows at the same width and
    // the table starts empty.
    std::uint32_t end_string(std::uint32_t code) {
        emit(code, width);
        if (next == kTifCodeMax) {
            emit(kTifCodeClear, width);
            next = kTifCodeFirst;
            width = 9;
            limit = kFirstLimit;
            std::memset(hash, 0, kHashBytes);
            if (direct != nullptr) std::memset(direct, 0, kDirectBytes);
            if (++generation == kGenerationEnd) {  // never within 2^31 bytes, but kept safe
                std::memset(paths, 0, kPathBytes);
                generation = 1;
            }
            return 0;
        }
        const std::uint32_t given = next++;
        if (given == limit) {
            // Code limit was just given out: the next code is one bit wider.
            ++width;
            limit = (1u << width) - 1u;
        }
        return given;
    }

    // Moves 32 pending bits to the buffer, four bytes at a time; the buffer fills up to exactly
    // 8192 bytes, so the bytes and the writes are those of a byte-at-a-time packer. The four
    // bytes are stored whether or not 32 bits are pending (the buffer has kOutSlack bytes for
    // that); they count only when they are, and are otherwise overwritten later.
    inline void drain() {
        store_be32(out + held, static_cast<std::uint32_t>(acc >> 32));
        const std::uint32_t full = pending >> 5;  // 1 when 32 or more bits are pending (at most 55)
        held += full * 4;
        acc <<= full * 32;
        pending -= full * 32;
        if (held == kOutBytes) flush_full();
    }

    // Moves the remaining whole bytes, then the partial last one (its low bits zero).
    void finish() {
        drain();
        while (!failed && pending > 0) {
            const bool whole = pending >= 8;
            out[held++] = static_cast<std::uint8_t>(acc >> 56);
            acc <<= 8;
            pending = whole ? pending - 8 : 0;
            if (held == kOutBytes && whole) flush_full();  // a partial byte goes with the last write
        }
    }
};

// Where a long string's walk stopped: at its end (pos == n) or before the byte at pos, which does
// not extend the string s; slot and key are then where that extension's entry goes.
struct LongWalk {
    std::uint32_t s;
    std::uint32_t pos;
    std::uint32_t slot;
    std::uint32_t key;
};

// Walks a long string on from s at pos. Every 4 hash steps in a row are remembered as a path: from
// the string 4 steps back, these 4 bytes lead to this string. Entries are never removed before a
// Clear, so when the next 4 bytes are a path's bytes, the walk jumps to its end: the same string
// as 4 hash steps would reach, in one read. Periodic data (1-bit images) repeats its paths. Kept
// out of line, so that the short strings' loop keeps its registers.
[[gnu::noinline]] LongWalk walk_long(const std::uint32_t* hash, std::uint64_t* paths,
                                     std::uint64_t generation, const std::uint8_t* strip,
                                     std::uint32_t n, std::uint32_t pos, std::uint32_t s) {
    const std::uint64_t stamp = generation << 44;
    std::uint64_t trail = s;  // the strings walked through since the last jump, 12 bits each
    std::uint32_t steps = 0;
    for (;;) {
        if (pos == n) return {s, pos, 0, 0};
        if (n - pos >= 4) {
            std::uint32_t next4;
            std::memcpy(&next4, strip + pos, 4);
            const std::uint64_t path = paths[s];
            if ((path & 0xFFFFF000FFFFFFFFu) == (stamp | next4)) {
                s = static_cast<std::uint32_t>(path >> 32) & kCodeMask;
                pos += 4;
                trail = s;
                steps = 0;
                continue;
            }
        }
        const std::uint32_t b = strip[pos];
        const std::uint32_t key = (s << 8) | b;
        std::uint32_t slot = s ^ kByteHash.v[b];
        std::uint32_t entry = hash[slot];
        while (((entry & kKeyMask) != key) & (entry != 0)) {
            slot = (slot + 1) & kHashMask;
            entry = hash[slot];
        }
        if (entry == 0) return {s, pos, slot, key};
        s = entry >> 20;
        ++pos;
        trail = (trail << 12) | s;
        if (++steps >= 4) {
            std::uint32_t last4;
            std::memcpy(&last4, strip + pos - 4, 4);
            paths[(trail >> 48) & kCodeMask] = stamp | (std::uint64_t{s} << 32) | last4;
        }
    }
}

// The strings of strip[0, n), n > 0, string by string, up to and with the last one's code. With
// the direct table a string of one byte looks for its extension there, anything else in the hash;
// each kind stays in its own loop while the string grows. Stops early when a write fails.
template <bool kDirect>
void tif_encode_strings(TifEncoder& e, const std::uint8_t* strip, std::uint32_t n) {
    std::uint32_t* const hash = e.hash;
    std::uint16_t* const direct = e.direct;
    std::uint32_t first = strip[0];
    std::uint32_t pos = 1;
    for (;;) {
        std::uint32_t b;
        std::uint32_t s = scramble(first);
        if constexpr (kDirect) {
            std::uint16_t* slot16;
            for (;;) {
                if (pos == n) {
                    e.emit(first, e.width);
                    return;
                }
                b = strip[pos];
                slot16 = &direct[(first << 8) | b];
                if (*slot16 != 0) break;
                if (const std::uint32_t code = e.end_string(first); code != 0) {
                    *slot16 = static_cast<std::uint16_t>(scramble(code));
                }
                first = b;
                ++pos;
                e.drain();
                if (e.failed) return;
            }
            s = *slot16;
            ++pos;
        }
        std::uint32_t key;
        std::uint32_t slot;
        std::uint32_t steps = 0;
        for (;;) {
            if (pos == n) {
                e.emit(unscramble(s), e.width);
                return;
            }
            if (steps == kLongString) {
                const LongWalk w = walk_long(hash, e.paths, e.generation, strip, n, pos, s);
                s = w.s;
                pos = w.pos;
                if (pos == n) {
                    e.emit(unscramble(s), e.width);
                    return;
                }
                slot = w.slot;
                key = w.key;
                b = strip[pos];
                break;
            }
            b = strip[pos];
            key = (s << 8) | b;
            slot = s ^ kByteHash.v[b];
            std::uint32_t entry = hash[slot];
            // One branch per probe, "another slot": hit or empty ends the loop alike.
            while (((entry & kKeyMask) != key) & (entry != 0)) {
                slot = (slot + 1) & kHashMask;
                entry = hash[slot];
            }
            if (entry == 0) break;
            s = entry >> 20;
            ++pos;
            ++steps;
        }
        if (const std::uint32_t code = e.end_string(unscramble(s)); code != 0) {
            hash[slot] = (scramble(code) << 20) | key;
        }
        first = b;
        ++pos;
        e.drain();
        if (e.failed) return;
    }
}

}  // namespace

std::int32_t VORN_CALL tif_lzw_strip_compress(VornHandle h, VornMemTag mem_tag,
                                              const std::uint8_t* strip, std::int32_t* count) {
    const bool given = count != nullptr && *count > 0 && strip != nullptr;
    const std::uint32_t n = given ? static_cast<std::uint32_t>(*count) : 0;
    // Clearing the direct table costs about as much as encoding 10 KiB: short strips do without.
    const bool with_direct = n >= kDirectFromBytes;
    const std::uint32_t table_bytes = kHashBytes + kPathBytes + (with_direct ? kDirectBytes : 0);
    const HostBlock tables_block(mem_tag, table_bytes);
    const HostBlock out_block(mem_tag, kOutBytes + kOutSlack);
    auto* const tables = tables_block.as<std::uint8_t>();
    auto* const out = out_block.as<std::uint8_t>();
    if (tables == nullptr || out == nullptr) {
        VORN_REPORT(kModuleTifLzw, kErrNoMemory, 0, 0);
        if (count != nullptr) *count = 0;
    } else {
        std::memset(tables, 0, table_bytes);
        auto* direct = reinterpret_cast<std::uint16_t*>(tables + kHashBytes + kPathBytes);
        auto* paths = reinterpret_cast<std::uint64_t*>(tables + kHashBytes);
        TifEncoder e{h, out, reinterpret_cast<std::uint32_t*>(tables), paths,
                     with_direct ? direct : nullptr};
        e.emit(kTifCodeClear, 9);
        // An empty strip is Clear followed by EndOfInformation.
        if (with_direct) {
            tif_encode_strings<true>(e, strip, n);
        } else if (n > 0) {
            tif_encode_strings<false>(e, strip, n);
        }
        if (!e.failed) {
            e.emit(kTifCodeEnd, e.width);
            e.finish();
        }
        if (!e.failed) {
            const std::int32_t written = g_host.Hst_IO_write(h, e.out, static_cast<std::int32_t>(e.held));
            if (written > 0) e.total += written;
            // The last write is checked like the full ones: a strip cut short is never silent.
            if (written != static_cast<std::int32_t>(e.held)) {
                VORN_REPORT(kModuleTifLzw, kErrShortDataBlock, 0, e.held);
            }
        }
        if (count != nullptr) *count = e.total;
    }
    return g_host.Hst_AF_error_check();
}
