// The TIFF LZW strip compressor: a buffer of bytes becomes one MSB-first LZW strip, from Clear to
// EndOfInformation, written at the stream's current position in writes of 8 KiB.
//
// The string table is an open-addressed hash of 8192 slots (entries 258 to 4094 fill at most half
// of it). A slot holds code << 20 | key, key = prefix code << 8 | byte; 0 is empty, and no entry
// is 0 because every code stored is at least 258. Codes widen one code early (after code 511 is
// given out, the next code is 10 bits), as TIFF readers expect; no entry ever gets code 4095:
// when the table is full the pending code is followed by Clear at 12 bits.
#include <bit>
#include <cstring>

#include "extension_entry/faces.h"
#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

namespace {

constexpr std::uint32_t kHashSlots = 8192;
constexpr std::uint32_t kHashMask = kHashSlots - 1;
constexpr std::uint32_t kHashBytes = kHashSlots * sizeof(std::uint32_t);
constexpr std::uint32_t kOutBytes = 8192;
constexpr std::uint32_t kOutSlack = 4;  // room for drain's store behind a full buffer's bytes
constexpr std::uint32_t kKeyMask = 0xFFFFF;
constexpr std::uint32_t kFirstLimit = 511;

struct TifEncoder {
    VornHandle h;
    std::uint8_t* out;
    std::uint32_t held = 0;    // bytes in out
    std::int32_t total = 0;    // bytes the stream accepted
    bool failed = false;       // a write fell short: nothing more is written
    std::uint64_t acc = 0;     // pending bits at the high end
    std::uint32_t pending = 0; // at most 31 between codes, 55 after two codes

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

    inline void emit(std::uint32_t code, std::int32_t width) {
        pending += static_cast<std::uint32_t>(width);
        acc |= std::uint64_t{code} << (64 - pending);
    }

    // Appends code (width bits) when take is 1, nothing when it is 0, without a branch.
    inline void emit_if(std::uint32_t code, std::uint32_t width, std::uint32_t take) {
        pending += width & (0u - take);
        acc |= std::uint64_t{code & (0u - take)} << ((64 - pending) & 63);
    }

    // Moves 32 pending bits to the buffer, four bytes at a time; the buffer fills up to exactly
    // 8192 bytes, so the bytes and the writes are those of a byte-at-a-time packer. The four
    // bytes are stored whether or not 32 bits are pending (the buffer has kOutSlack bytes for
    // that); they count only when they are, and are otherwise overwritten later.
    inline void drain() {
        std::uint32_t w = static_cast<std::uint32_t>(acc >> 32);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
        std::memcpy(out + held, &w, 4);  // the top byte first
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

}  // namespace

std::int32_t VORN_CALL tif_lzw_strip_compress(VornHandle h, VornMemTag mem_tag,
                                              const std::uint8_t* strip, std::int32_t* count) {
    auto* table = static_cast<std::uint32_t*>(g_host.Hst_AF_mem_alloc(mem_tag, kHashBytes));
    auto* out = static_cast<std::uint8_t*>(g_host.Hst_AF_mem_alloc(mem_tag, kOutBytes + kOutSlack));
    if (table == nullptr || out == nullptr) {
        VORN_REPORT(kModuleTifLzw, kErrNoMemory, 0, 0);
        if (count != nullptr) *count = 0;
    } else {
        std::memset(table, 0, kHashBytes);
        TifEncoder e{h, out};
        e.emit(kTifCodeClear, 9);
        std::int32_t width = 9;
        std::uint32_t limit = kFirstLimit;
        std::uint32_t next = kTifCodeFirst;
        const std::uint32_t n = (count != nullptr && *count > 0 && strip != nullptr) ? static_cast<std::uint32_t>(*count) : 0;
        // An empty strip is Clear followed by EndOfInformation.
        bool pending = n > 0;
        std::uint32_t cur = n > 0 ? strip[0] : 0;
        // Whether a byte extends the current string or ends it is close to random on most data,
        // so both outcomes are computed and selected without a branch: the code is emitted and
        // the entry stored only when the string ends (miss == 1). A full table is the one case
        // with a branch of its own.
        for (std::uint32_t pos = 1; pos < n; ++pos) {
            const std::uint32_t b = strip[pos];
            const std::uint32_t key = (cur << 8) | b;
            std::uint32_t slot = ((key >> 7) & kHashMask) ^ (key & kHashMask);
            // One branch per probe, "another slot": hit or empty ends the loop alike.
            std::uint32_t entry = table[slot];
            while (((entry & kKeyMask) != key) & (entry != 0)) {
                slot = (slot + 1) & kHashMask;
                entry = table[slot];
            }
            const std::uint32_t miss = entry == 0 ? 1u : 0u;
            if (next == kTifCodeMax && miss != 0) {
                e.emit(cur, width);
                e.emit(kTifCodeClear, width);
                next = kTifCodeFirst;
                width = 9;
                limit = kFirstLimit;
                std::memset(table, 0, kHashBytes);
                cur = b;
            } else {
                e.emit_if(cur, static_cast<std::uint32_t>(width), miss);
                table[slot] = miss != 0 ? (next << 20) | key : entry;
                cur = miss != 0 ? b : entry >> 20;
                next += miss;
                if (next == limit + 1) {
                    // Code limit was just given out: the next code is one bit wider.
                    ++width;
                    limit = (1u << width) - 1u;
                }
            }
            e.drain();
            if (e.failed) {
                pending = false;
                break;
            }
        }
        if (!e.failed) {
            if (pending) e.emit(cur, width);
            e.emit(kTifCodeEnd, width);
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
    if (out != nullptr) g_host.Hst_AF_mem_free(mem_tag, out);
    if (table != nullptr) g_host.Hst_AF_mem_free(mem_tag, table);
    return g_host.Hst_AF_error_check();
}
