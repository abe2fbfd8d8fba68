// The TIFF LZW strip compressor: a buffer of bytes becomes one MSB-first LZW strip, from Clear to
// EndOfInformation, written at the stream's current position in writes of 8 KiB.
//
// The string table has two parts. Entries whose prefix is a single byte (most entries on busy
// data) sit in a direct table of 256 x 256 slots, indexed by prefix << 8 | byte: one read, no
// probing. Longer prefixes go to an open-addressed hash with linear probing, sized to the strip
// (kTifHashSlotsMax slots for long strips, at most 3837 entries, so that a probe nearly always
// ends at the first slot). Codes widen one code early (after code 511 is given out, the next code
// is 10 bits), as TIFF readers expect; no entry ever gets code 4095: when the table is full the
// pending code is followed by Clear at 12 bits.
//
// Inside the tables a code is held scrambled, s = code * kTifScramble mod 4096 (a one-to-one map,
// as kTifScramble is odd), so that the hash slot of (string s, next byte b) is s ^ kTifByteHash[b]:
// one operation on the chain from one table read to the next while a string grows. A hash slot
// holds s(child) << 20 | s(prefix) << 8 | byte; 0 is empty (s is 0 only for code 0, never a child).
// A direct slot holds s(child), 0 when empty. Codes are unscrambled only when written.
#include <cstring>

#include "common/byte_order.h"
#include "common/host_block.h"
#include "extension_entry/faces.h"
#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

namespace {

constexpr std::uint32_t kTifKeyMask = 0xFFFFF;
constexpr std::uint32_t kTifDirectSlots = 256 * 256;
constexpr std::uint32_t kTifDirectBytes = kTifDirectSlots * sizeof(std::uint16_t);
constexpr std::uint32_t kTifUsedBytes = kTifCodeCount * sizeof(std::uint16_t);
constexpr std::uint32_t kTifOutBytes = 8192;
constexpr std::uint32_t kTifOutSlack = 4;  // room for drain's store behind a full buffer's bytes
constexpr std::uint32_t kTifFirstLimit = 511;
constexpr std::uint32_t kTifCodeMask = kTifCodeCount - 1;

// Hash sizes. Long strips take 32768 slots (128 KiB, in L2): predicted photos encoded 30 % faster
// than with 8192 (32 KiB, in L1), as a probe of a sparse table nearly always ends at its first
// slot, and a probe that goes on costs a wrongly guessed branch. Strips of up to kTifShortBytes
// (dithered 1-bit strips of 2 and 4 KiB) take 8192 slots, which cost less to clear; with at most
// 4095 entries, and most entries in the direct table, their probes end early as well.
constexpr std::uint32_t kTifHashSlotsMin = 8192;
constexpr std::uint32_t kTifHashSlotsMax = 32768;
constexpr std::uint32_t kTifShortBytes = 4096;

// Strips this long get the direct table. Clearing it (128 KiB) costs about as much as encoding
// 1 KiB of short strings through the hash instead; dithered 1-bit strips of 4 KiB encoded about
// 20 % faster with it.
constexpr std::uint32_t kTifDirectFromBytes = 1024;

constexpr std::uint32_t kTifScramble = 2531;  // about 4096 / golden ratio: near codes spread out
constexpr std::uint32_t tif_inverse_mod_4096(std::uint32_t odd) {
    std::uint32_t x = 1;
    for (int i = 0; i < 4; ++i) x *= 2 - odd * x;  // Newton's step doubles the correct low bits
    return x & kTifCodeMask;
}
constexpr std::uint32_t kTifUnscramble = tif_inverse_mod_4096(kTifScramble);
static_assert(((kTifScramble * kTifUnscramble) & kTifCodeMask) == 1);

constexpr std::uint32_t tif_code_scramble(std::uint32_t code) {
    return (code * kTifScramble) & kTifCodeMask;
}
constexpr std::uint32_t tif_code_unscramble(std::uint32_t s) {
    return (s * kTifUnscramble) & kTifCodeMask;
}

// A fixed pseudo-random value per byte below the hash's size, so that a hash slot s ^ v[b] stays in
// the table without a mask and spreads the children of one string over it.
template <std::uint32_t kSlots>
struct TifByteHash {
    std::uint16_t v[256];
    constexpr TifByteHash() : v{} {
        std::uint32_t x = 0x9E3779B9u;
        for (std::uint16_t& h : v) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            h = static_cast<std::uint16_t>(x & (kSlots - 1));
        }
    }
};
template <std::uint32_t kSlots>
constexpr TifByteHash<kSlots> kTifByteHash{};

// The compressor's state for one strip: the tables, the counters of the code table, the bit
// accumulator and the output buffer.
struct TifEncoder {
    VornHandle h;
    std::uint8_t* out;
    std::uint32_t* hash;    // hash_slots slots
    std::uint16_t* direct;  // kTifDirectSlots, or null for a short strip
    std::uint32_t hash_slots;
    std::uint16_t* used;  // kTifCodeCount: the slots set since the last Clear, direct ones first
    std::uint32_t direct_used = 0;            // direct slots in used[0, direct_used)
    std::uint32_t hash_used = kTifCodeCount;  // hash slots in used[hash_used, kTifCodeCount)
    std::uint32_t held = 0;                   // bytes in out
    std::int32_t total = 0;                   // bytes the stream accepted
    bool failed = false;                      // a write fell short: nothing more is written
    std::uint64_t acc = 0;                    // pending bits at the high end
    std::uint32_t pending = 0;                // at most 31 after a drain, 55 after two codes
    std::uint32_t next = kTifCodeFirst;       // the code the next entry gets
    std::int32_t width = kTifWidthMin;
    std::uint32_t limit = kTifFirstLimit;  // the last code of this width

    // Writes the full buffer; a short write is reported once and stops all further output.
    void flush_full() {
        const std::int32_t n = g_host.Hst_IO_write(h, out, static_cast<std::int32_t>(kTifOutBytes));
        if (n == static_cast<std::int32_t>(kTifOutBytes)) {
            total += n;
        } else {
            VORN_REPORT(kModuleTifLzw, kErrShortDataBlock, 0, kTifOutBytes);
            failed = true;
        }
        held = 0;
    }

    void emit(std::uint32_t code, std::int32_t bits) {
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
            width = kTifWidthMin;
            limit = kTifFirstLimit;
            forget();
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

    // Empties the slots set since the last Clear (at most 3837, a tenth of the hash or less) rather
    // than the whole tables: predicted RGB strips of 96 KiB come to a Clear about every 9 KiB.
    void forget() {
        for (std::uint32_t i = 0; i < direct_used; ++i) direct[used[i]] = 0;
        for (std::uint32_t i = hash_used; i < kTifCodeCount; ++i) hash[used[i]] = 0;
        direct_used = 0;
        hash_used = kTifCodeCount;
    }
    void note_direct(std::uint32_t slot) { used[direct_used++] = static_cast<std::uint16_t>(slot); }
    void note_hash(std::uint32_t slot) { used[--hash_used] = static_cast<std::uint16_t>(slot); }

    // Moves 32 pending bits to the buffer, four bytes at a time; the buffer fills up to exactly
    // 8192 bytes, so the bytes and the writes are those of a byte-at-a-time packer. The four
    // bytes are stored whether or not 32 bits are pending (the buffer has kTifOutSlack bytes for
    // that); they count only when they are, and are otherwise overwritten later.
    void drain() {
        store_be32(out + held, static_cast<std::uint32_t>(acc >> 32));
        const std::uint32_t full = pending >> 5;  // 1 when 32 or more bits are pending (at most 55)
        held += full * 4;
        acc <<= full * 32;
        pending -= full * 32;
        if (held == kTifOutBytes) flush_full();
    }

    // Ends the strip at its last byte b, after the string of code `code` whose child with b is
    // `child` (scrambled; 0 for none).
    void last_byte(std::uint32_t code, std::uint32_t b, std::uint32_t child) {
        if (child != 0) {
            emit(tif_code_unscramble(child), width);
            return;
        }
        end_string(code);
        drain();
        if (!failed) emit(b, width);
    }

    // Moves the remaining whole bytes, then the partial last one (its low bits zero).
    void finish() {
        drain();
        while (!failed && pending > 0) {
            const bool whole = pending >= 8;
            out[held++] = static_cast<std::uint8_t>(acc >> 56);
            acc <<= 8;
            pending = whole ? pending - 8 : 0;
            if (held == kTifOutBytes && whole)
                flush_full();  // a partial byte goes with the last write
        }
    }
};

// The strings of strip[0, n), n > 0, string by string, up to and with the last one's code. With
// the direct table a string of one byte looks for its extension there, anything else in the hash
// of kSlots slots; each kind stays in its own loop while the string grows, so the current string
// stays in a register. Stops early when a write fails.
template <bool kDirect, std::uint32_t kSlots>
void tif_encoder_strings(TifEncoder& e, const std::uint8_t* strip, std::uint32_t n) {
    constexpr std::uint32_t kMask = kSlots - 1;
    static_assert(kSlots >= kTifCodeCount);  // s ^ v[b] is below kSlots
    std::uint32_t* const hash = e.hash;
    std::uint16_t* const direct = e.direct;
    std::uint32_t first = strip[0];
    std::uint32_t pos = 1;
    for (;;) {
        std::uint32_t b = 0;
        std::uint32_t s = tif_code_scramble(first);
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
                    *slot16 = static_cast<std::uint16_t>(tif_code_scramble(code));
                    e.note_direct((first << 8) | b);
                }
                first = b;
                ++pos;
                e.drain();
                if (e.failed) return;
            }
            s = *slot16;
            ++pos;
        }
        std::uint32_t key = 0;
        std::uint32_t slot = 0;
        for (;;) {
            if (pos == n) {
                e.emit(tif_code_unscramble(s), e.width);
                return;
            }
            b = strip[pos];
            key = (s << 8) | b;
            slot = s ^ kTifByteHash<kSlots>.v[b];
            std::uint32_t entry = hash[slot];
            // One branch per probe, "another slot": hit or empty ends the loop alike.
            while (((entry & kTifKeyMask) != key) & (entry != 0)) {
                slot = (slot + 1) & kMask;
                entry = hash[slot];
            }
            if (entry == 0) break;
            s = entry >> 20;
            ++pos;
        }
        if (const std::uint32_t code = e.end_string(tif_code_unscramble(s)); code != 0) {
            hash[slot] = (tif_code_scramble(code) << 20) | key;
            e.note_hash(slot);
        }
        first = b;
        ++pos;
        e.drain();
        if (e.failed) return;
    }
}

// Keeps a value read ahead of the branch that follows it in program order: the read is then done
// on both outcomes and survives a wrongly guessed branch, rather than being moved to the one path
// that uses it and done again after the restart.
template <typename T>
inline void tif_read_ahead(T& value) {
#if defined(__GNUC__)
    asm volatile("" : "+r"(value));
#else
    (void)value;
#endif
}

// The strings of a short strip (dithered 1-bit strips of 2 and 4 KiB), with the direct table.
// Whether a string goes on is a branch guessed wrong about once per string there. Each step
// therefore reads, before that branch, the slot the next step reads when the string ends there:
// the direct slot of this byte and the next one, whose address comes from the strip alone. After a
// wrong guess the next string's first test finds its slot already loaded.
template <std::uint32_t kSlots>
void tif_encoder_short_strings(TifEncoder& e, const std::uint8_t* strip, std::uint32_t n) {
    constexpr std::uint32_t kMask = kSlots - 1;
    const std::uint16_t* const v = kTifByteHash<kSlots>.v;
    std::uint32_t* const hash = e.hash;
    std::uint16_t* const direct = e.direct;
    const std::uint8_t* const last = strip + (n - 1);  // n > 1
    const std::uint8_t* at = strip + 1;                // the byte b
    std::uint32_t first = strip[0];
    std::uint32_t b = strip[1];                      // *at
    std::uint32_t b2 = 0;                            // at[1]
    std::uint32_t start = direct[(first << 8) | b];  // the direct slot of (first, b)
    for (;;) {
        std::uint32_t s = 0;
        std::uint32_t entry = 0;  // hash[s ^ v[b]]
        for (;;) {
            if (at == last) return e.last_byte(first, b, start);
            b2 = at[1];
            std::uint32_t ends = direct[(b << 8) | b2];
            tif_read_ahead(ends);
            if (start != 0) break;
            const std::uint32_t slot = (first << 8) | b;
            if (const std::uint32_t code = e.end_string(first); code != 0) {
                direct[slot] = static_cast<std::uint16_t>(tif_code_scramble(code));
                e.note_direct(slot);
                if (slot == ((b << 8) | b2)) ends = direct[slot];  // a run of one byte
            } else {
                ends = 0;  // a Clear emptied the tables
            }
            first = b;
            b = b2;
            start = ends;
            ++at;
            e.drain();
            if (e.failed) return;
        }
        s = start;
        b = b2;
        ++at;
        entry = hash[s ^ v[b]];
        std::uint32_t key = 0;
        std::uint32_t slot = 0;
        for (;;) {
            key = (s << 8) | b;
            slot = s ^ v[b];
            // One branch per probe, "another slot": hit or empty ends the loop alike.
            while (((entry & kTifKeyMask) != key) & (entry != 0)) {
                slot = (slot + 1) & kMask;
                entry = hash[slot];
            }
            if (at == last) return e.last_byte(tif_code_unscramble(s), b, entry >> 20);
            b2 = at[1];
            if (entry == 0) break;
            s = entry >> 20;
            entry = hash[s ^ v[b2]];
            b = b2;
            ++at;
        }
        if (const std::uint32_t code = e.end_string(tif_code_unscramble(s)); code != 0) {
            hash[slot] = (tif_code_scramble(code) << 20) | key;
            e.note_hash(slot);
        }
        start = direct[(b << 8) | b2];
        first = b;
        b = b2;
        ++at;
        e.drain();
        if (e.failed) return;
    }
}

// The hash size for a strip of n bytes.
std::uint32_t tif_encoder_hash_slots(std::uint32_t n) {
    return n <= kTifShortBytes ? kTifHashSlotsMin : kTifHashSlotsMax;
}

// Strips without the direct table are short; those with it take the short strips' loop up to
// kTifShortBytes.
template <bool kDirect>
void tif_encoder_run(TifEncoder& e, const std::uint8_t* strip, std::uint32_t n) {
    static_assert(kTifDirectFromBytes <= kTifShortBytes);
    if constexpr (!kDirect) {
        tif_encoder_strings<false, kTifHashSlotsMin>(e, strip, n);
    } else if (n <= kTifShortBytes) {
        tif_encoder_short_strings<kTifHashSlotsMin>(e, strip, n);
    } else {
        tif_encoder_strings<true, kTifHashSlotsMax>(e, strip, n);
    }
}

}  // namespace

// The string loops are inlined here. Where they fall in memory moved every encode row by 5 to 8 %
// (the same loops 480 bytes further on, after code was added elsewhere in the program), so the
// function starts a page of its own: its loops keep their place whatever is built before them.
constexpr std::size_t kTifCompressAlign = 4096;

[[gnu::aligned(kTifCompressAlign)]] std::int32_t VORN_CALL tif_lzw_strip_compress(
    VornHandle h, VornMemTag mem_tag, const std::uint8_t* strip, std::int32_t* count) {
    const bool given = count != nullptr && *count > 0 && strip != nullptr;
    const std::uint32_t n = given ? static_cast<std::uint32_t>(*count) : 0;
    const bool with_direct = n >= kTifDirectFromBytes;
    const std::uint32_t hash_slots = tif_encoder_hash_slots(n);
    const std::uint32_t hash_bytes = hash_slots * sizeof(std::uint32_t);
    const std::uint32_t direct_bytes = with_direct ? kTifDirectBytes : 0;
    const std::uint32_t table_bytes = hash_bytes + direct_bytes + kTifUsedBytes;
    const HostBlock tables_block(mem_tag, table_bytes);
    const HostBlock out_block(mem_tag, kTifOutBytes + kTifOutSlack);
    auto* const tables = tables_block.as<std::uint8_t>();
    auto* const out = out_block.as<std::uint8_t>();
    if (tables == nullptr || out == nullptr) {
        VORN_REPORT(kModuleTifLzw, kErrNoMemory, 0, 0);
        if (count != nullptr) *count = 0;
    } else {
        std::memset(tables, 0, hash_bytes + direct_bytes);
        auto* direct =
            with_direct ? reinterpret_cast<std::uint16_t*>(tables + hash_bytes) : nullptr;
        auto* used = reinterpret_cast<std::uint16_t*>(tables + hash_bytes + direct_bytes);
        TifEncoder e{h, out, reinterpret_cast<std::uint32_t*>(tables), direct, hash_slots, used};
        e.emit(kTifCodeClear, kTifWidthMin);
        // An empty strip is Clear followed by EndOfInformation.
        if (with_direct) {
            tif_encoder_run<true>(e, strip, n);
        } else if (n > 0) {
            tif_encoder_run<false>(e, strip, n);
        }
        if (!e.failed) {
            e.emit(kTifCodeEnd, e.width);
            e.finish();
        }
        if (!e.failed) {
            const std::int32_t written =
                g_host.Hst_IO_write(h, e.out, static_cast<std::int32_t>(e.held));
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
