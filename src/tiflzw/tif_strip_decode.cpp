// The LZW strip decoder: one TIFF LZW strip (either code packing) from the stream into a buffer.
//
// The code table is the literal prefix / first byte / suffix form, in which every string can be
// rebuilt by walking it. Most strings are also kept in a form that is faster to write: every
// entry whose string cannot change before the next Clear has a word (tif_code_table.h) that holds
// a short string itself, or says where a long one stands in the output. The common-code loop
// (tif_common_codes.cpp) takes the codes with words while they come; the general step
// (tif_code_step.cpp) takes every other code by the rules of the literal walk.
#include "extension_entry/host.h"
#include "tiflzw/tif_strip_decoder.h"

namespace {

// What a strip of 8 bytes of room or fewer behind its string leaves to the general step: the
// common-code loop stores 8 bytes for every short string.
constexpr std::uint32_t kTifOutputSlack = 8;

// The decoding loop: the common-code loop takes the common codes; the rest (Clear, the end, the
// first code of a table, codes without a word, a full table, the end of the capacity or of a block)
// come here. Returns the bytes produced.
template <TifPacking kPacking>
std::uint32_t tif_decode_codes(TifBitReader<kPacking>& bits, TifCodeTable& t,
                               std::uint8_t* const out, const std::uint32_t capacity) {
    t.limit = tif_width_limit<kPacking>(t.width);
    const std::uint32_t room_end = capacity > kTifOutputSlack ? capacity - kTifOutputSlack : 0;
    for (;;) {
        if (t.produced >= capacity) {
            // A strip that fills the buffer exactly still owns its end code: take it, so that a
            // strip read back to back after this one starts behind it. Any other code stays.
            std::uint32_t code;
            if (capacity > 0 && bits.take(t.width, &code) && code != kTifCodeEnd)
                bits.put_back(t.width);
            break;
        }
        std::uint32_t code = kTifNoCode;
        if (tif_common_codes_ready(t, bits)) {
            code = tif_common_codes(t, bits, out, room_end);
            if (code == kTifNoCode) continue;
        } else if (!bits.take(t.width, &code)) {
            break;
        }
        if (code == kTifCodeEnd) break;
        if (code == kTifCodeClear) {
            tif_table_clear<kPacking>(t);
        } else if (t.prev == kTifNoCode) {
            tif_table_first_code(t, out, code);
        } else if (!tif_code_step<kPacking>(t, out, capacity, code)) {
            break;
        }
    }
    return t.produced;
}

template <TifPacking kPacking>
std::uint32_t tif_decode_strip(VornHandle h, const TifLzwWork& work, std::size_t filled,
                               std::uint8_t* out, std::uint32_t capacity, std::int32_t* unused) {
    // Words of the entries defined since the last Clear, set when each is defined (see
    // TifCodeTable for why nothing else needs clearing). Roots have theirs; Clear and the end code
    // have none, so the common-code loop hands them on.
    std::uint64_t words[kTifCodeCount];
    for (std::uint32_t c = 0; c < kTifCodeClear; ++c) words[c] = tif_root_word(c);
    words[kTifCodeClear] = 0;
    words[kTifCodeEnd] = 0;
    TifCodeTable t{words, work.prefix, work.first, work.suffix, work.stack};
    TifBitReader<kPacking> bits(h, work.input, filled);
    const std::uint32_t n = tif_decode_codes(bits, t, out, capacity);
    *unused = bits.unused();
    return n;
}

// Reads the first two bytes of the strip, which tell the packing, and steps back over them.
// A host may refuse a relative seek backwards: the bytes read then stay as the first bytes of the
// input block, followed by as much of the strip as fills it. Returns the bytes the block holds.
std::size_t tif_strip_peek(VornHandle h, std::uint8_t* input, bool* lsb) {
    std::int32_t got = 0;
    for (int i = 0; i < 2; ++i) {
        std::uint8_t byte = 0;
        if (g_host.Hst_IO_byte_read(h, &byte) == 1) input[got++] = byte;
    }
    *lsb = got == 2 && input[0] == 0 && (input[1] & 1) != 0;
    if (got == 0 || g_host.Hst_IO_seek(h, -got, kSeekCurrent) >= 0) return 0;
    return tif_block_fill(h, input, static_cast<std::size_t>(got));
}

// Gives back the bytes read but not taken, so that the stream stands just behind the last byte
// that held bits of a code: one relative seek backwards, or, on a host that refuses those, a seek
// from the start to where the stream stands less those bytes. Returns 0, or the result of
// reporting that the stream could not be set.
std::int32_t tif_strip_give_back(VornHandle h, std::int32_t unused) {
    if (unused <= 0 || g_host.Hst_IO_seek(h, -unused, kSeekCurrent) >= 0) return 0;
    const std::int32_t here = g_host.Hst_IO_seek(h, 0, kSeekCurrent);
    if (here >= unused && g_host.Hst_IO_seek(h, here - unused, kSeekStart) >= 0) return 0;
    return VORN_REPORT(kModuleTifLzw, kErrSeek, unused, here);
}

}  // namespace

std::int32_t tif_lzw_strip_decode(VornHandle h, std::uint8_t* out, std::int32_t capacity,
                                  const TifLzwWork& work, std::int32_t* produced) {
    // The packing is told by the first nine bits: Clear read LSB-first is 00 then an odd byte.
    const std::uint32_t cap = capacity > 0 ? static_cast<std::uint32_t>(capacity) : 0u;
    bool lsb = false;
    const std::size_t filled = tif_strip_peek(h, work.input, &lsb);

    // A fresh table for every strip: the first bytes above the roots are zero until defined, so
    // that what a damaged strip yields depends on its own bytes only.
    std::memset(work.first + kTifCodeClear, 0, kTifCodeCount - kTifCodeClear);
    for (std::uint32_t c = 0; c < kTifCodeClear; ++c) {
        work.first[c] = static_cast<std::uint8_t>(c);
        work.suffix[c] = static_cast<std::uint8_t>(c);
    }

    std::int32_t unused = 0;
    const std::uint32_t n =
        lsb ? tif_decode_strip<TifPacking::kLsbFirst>(h, work, filled, out, cap, &unused)
            : tif_decode_strip<TifPacking::kMsbFirst>(h, work, filled, out, cap, &unused);
    tif_strip_give_back(h, unused);
    *produced = static_cast<std::int32_t>(n);
    return g_host.Hst_AF_error_check();
}
