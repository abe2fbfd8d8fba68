// The common-code loop of the strip decoder: the codes of well-formed strips, one after the other,
// with the table state in locals.
//
// A code with a word of 1 to 7 bytes is one 8-byte store of that word; a longer string is copied
// from where it stands in the output, 8 bytes at a time. Either way the overshoot lands behind
// the new end of the output, inside the capacity, and the strings after it overwrite it. Short
// strings, most strings of busy data, are written from the table alone: reading them back from
// the output would wait for the stores that have just written them.
//
// The loop is bound by the work per code, so it keeps as few locals as it can. It runs one width
// at a time, up to the code that widens the table or the last code the block holds (worked out
// once per run), so the next free code is the only count checked per code; the last code taken is
// cut again from its bit position when the loop stops.
#include "tiflzw/tif_strip_decoder.h"
#include "tiflzw/tif_wide_roots.h"

namespace {

// Appends len bytes from src to dst in 8-byte chunks. Each chunk reads bytes already in place:
// src + len <= dst, or len <= 8. The overshoot (up to 7 bytes) lands behind dst + len.
inline void tif_chunk_copy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t len) {
    std::uint32_t i = 0;
    do {
        std::uint64_t chunk;
        std::memcpy(&chunk, src + i, 8);
        std::memcpy(dst + i, &chunk, 8);
        i += 8;
    } while (i < len);
}

// Codes read from one window, the most that always fit its 57 bits at 12 bits each.
constexpr std::uint32_t kTifRootsGroup = 4;

// The loop's state, kept in registers while a run goes on. prev's length is not kept: it is the
// kind of prev's word, or the length in it for a long one.
struct TifRunState {
    std::size_t bit;
    std::uint32_t next;
    std::uint32_t produced;
    std::uint64_t prev_word;
};

// The shift of the byte behind the string of a word of 1 to 6 bytes. On a little-endian host it
// is taken from the bits above the word's 6th byte, zero behind such a string, and the kind.
inline std::uint32_t tif_tail_shift(std::uint64_t word) {
    if constexpr (kHostLittleEndian) return static_cast<std::uint32_t>(word >> 53);
    return tif_byte_shift(tif_kind(word));
}

inline std::uint32_t tif_word_length(std::uint64_t word) {
    const std::uint32_t kind = tif_kind(word);
    return kind < kTifKindLong ? kind : tif_long_len(word);
}

// Room for a group of short strings behind produced: each store writes 8 bytes, at most 7 of them
// the string's. A group starts only with this room before room_end.
constexpr std::uint32_t kTifGroupRoom = kTifRootsGroup * kTifKindShortMax;

// One run of codes of kWidth bits, up to the entry stop_next: returns the first code it did not
// take (already read), or kTifNoCode when the run is done. kWide: groups of sixteen roots
// (tif_wide_roots.h) at the positions below wide_stop, in front of the groups of four.
template <TifPacking kPacking, std::uint32_t kWidth, bool kRootGroups, bool kWide>
__attribute__((always_inline)) inline std::uint32_t tif_common_run(
    TifRunState& s, const std::uint8_t* const block, std::uint64_t* const words,
    std::uint8_t* const out, const std::uint32_t room_end, const std::uint32_t stop_next,
    [[maybe_unused]] const std::size_t wide_stop) {
    using Reader = TifBitReader<kPacking>;
    std::size_t bit = s.bit;
    // Counts as wide as a pointer, so that indexing needs no zero extension.
    std::size_t next = s.next;
    std::size_t produced = s.produced;
    std::uint64_t prev_word = s.prev_word;
    std::uint32_t pending = kTifNoCode;
    // Every common code take() leaves: false when the code is not a common one (it is then
    // pending). A string that may be longer than its share of a group (7 bytes) is taken only with
    // room for a whole group behind it.
    auto take_rest = [&](const std::uint32_t code) __attribute__((always_inline)) {
        const std::uint32_t prev_len = tif_word_length(prev_word);
        std::uint64_t word;
        std::uint32_t len;
        std::uint32_t tail;  // the first byte of the code's string, the new entry's last
        if (code < next) {
            word = words[code];
            const std::uint32_t kind = tif_kind(word);
            if (kind - 1 < kTifKindShortMax && produced + kind <= room_end) {
                std::memcpy(out + produced, &word, 8);
                len = kind;
                tail = tif_first_byte(word);
            } else if (kind == kTifKindLong &&
                       produced + tif_long_len(word) + kTifGroupRoom <= room_end) {
                len = tif_long_len(word);
                tif_chunk_copy(out + produced, out + tif_long_start(word), len);
                tail = out[tif_long_start(word)];
            } else {
                return false;  // no word (Clear, the end code, an entry to walk), or no room
            }
        } else if (code == next && produced + prev_len + 1 + kTifGroupRoom <= room_end) {
            // The code being defined: prev's string and its first byte.
            const std::uint32_t prev_start = produced - prev_len;
            tail = prev_len < kTifKindLong ? tif_first_byte(prev_word) : out[prev_start];
            word = tif_extend_word(prev_word, prev_len, tail, produced);
            len = prev_len + 1;
            if (len <= kTifKindShortMax) {
                std::memcpy(out + produced, &word, 8);
            } else {
                tif_chunk_copy(out + produced, out + prev_start, prev_len);
                out[produced + prev_len] = static_cast<std::uint8_t>(tail);
            }
        } else {
            return false;
        }
        // Below 4095 the new entry is never prev itself, and prev's string stays.
        tif_word_store(words + next, tif_extend_word(prev_word, prev_len, tail, produced));
        produced += len;
        prev_word = word;
        ++next;
        return true;
    };
    // One code, room for a short string given, prev's string of 6 bytes or fewer: a string of up
    // to 6 bytes (one load, two stores), or the code being defined after a string of up to 5
    // (prev's word and its first byte); false for everything else, which take_rest takes after
    // the group is left. The strings taken here keep prev at 6 bytes or fewer within a group.
    auto take = [&](const std::uint32_t code) __attribute__((always_inline)) {
        if (__builtin_expect(code < next, 1)) {
            const std::uint64_t word = words[code];
            const std::uint32_t kind = tif_kind(word);
            if (__builtin_expect(kind - 1 < kTifKindShortMax - 1, 1)) {
                std::memcpy(out + produced, &word, 8);
                tif_word_store(
                    words + next,
                    prev_word + (std::uint64_t{tif_first_byte(word)} << tif_tail_shift(prev_word)) +
                        (std::uint64_t{1} << kTifKindShift));
                produced += kind;
                prev_word = word;
                ++next;
                return true;
            }
        } else if (code == next) {
            // The code being defined after a short string: prev's string and its first byte.
            const std::uint32_t prev_kind = tif_kind(prev_word);
            if (prev_kind < kTifKindShortMax - 1) {
                const std::uint64_t word =
                    prev_word +
                    (std::uint64_t{tif_first_byte(prev_word)} << tif_tail_shift(prev_word)) +
                    (std::uint64_t{1} << kTifKindShift);
                std::memcpy(out + produced, &word, 8);
                tif_word_store(words + next, word);
                produced += prev_kind + 1;
                prev_word = word;
                ++next;
                return true;
            }
        }
        return false;
    };
    // The entry a group of roots defines first: prev's string and the group's first byte. After
    // a group of roots prev is a root itself.
    auto extend_prev = [&](const std::uint32_t byte) __attribute__((always_inline)) {
        const std::uint32_t prev_kind = tif_kind(prev_word);
        return prev_kind < kTifKindShortMax
                   ? prev_word + (std::uint64_t{byte} << tif_byte_shift(prev_kind)) +
                         (std::uint64_t{1} << kTifKindShift)
                   : tif_extend_word(prev_word, tif_word_length(prev_word), byte, produced);
    };
    // Four codes from one window while the run holds them.
    while (stop_next - next >= kTifRootsGroup && produced + kTifGroupRoom <= room_end) {
#if TIF_WIDE_ROOTS
        if constexpr (kWide) {
            // Sixteen codes in one step while the run and the block hold them (the room for a
            // group of four covers them and a short string behind). When not all are roots, the
            // roots in front are taken, then the first code that is not one by take() (after a
            // short string) or take_rest().
            static_assert(kTifWideGroup + kTifKindShortMax <= kTifGroupRoom);
            if (stop_next - next >= kTifWideGroup && bit < wide_stop) {
                // The bytes of the roots are taken from the block, not read back from out.
                auto byte_at = [&](const std::uint32_t i) __attribute__((always_inline)) {
                    return Reader::code_at(block, bit + i * kWidth, kWidth) & 0xFF;
                };
                std::uint32_t last;
                std::uint32_t group_last;
                std::uint32_t roots =
                    tif_wide_roots<kPacking, kWidth>(block, bit, out + produced, words + next,
                                                     tif_first_byte(prev_word), group_last);
                if (roots != 0) {
                    if (tif_kind(prev_word) != 1)
                        tif_word_store(words + next, extend_prev(byte_at(0)));
                    // From here on prev is a root, last.
                    while (roots == kTifWideGroup) {
                        last = group_last;
                        produced += kTifWideGroup;
                        next += kTifWideGroup;
                        bit += kTifWideGroup * kWidth;
                        if (stop_next - next < kTifWideGroup || bit >= wide_stop ||
                            produced + kTifGroupRoom > room_end)
                            break;
                        roots = tif_wide_roots<kPacking, kWidth>(block, bit, out + produced,
                                                                 words + next, last, group_last);
                    }
                    if (roots != kTifWideGroup && roots != 0) {
                        last = byte_at(roots - 1);
                        produced += roots;
                        next += roots;
                        bit += roots * kWidth;
                    }
                    prev_word = tif_root_word(last);
                    if (roots == kTifWideGroup) continue;  // on with groups of four
                }
                const std::uint32_t code = Reader::code_at(block, bit, kWidth);
                bit += kWidth;
                if (!(tif_kind(prev_word) < kTifKindShortMax && take(code)) && !take_rest(code)) {
                    pending = code;
                    break;
                }
                continue;
            }
        }
#endif
        const std::uint64_t group = Reader::template group_at<kWidth>(block, bit);
        if (kRootGroups && Reader::template group_roots<kWidth>(group)) {
            // Four roots: their bytes in one store; the entries they define, three of them pairs
            // of those bytes.
            const std::uint64_t four = Reader::template group_bytes<kWidth>(group);
            std::memcpy(out + produced, &four, 8);
            constexpr std::uint64_t kPair = std::uint64_t{2} << kTifKindShift;
            tif_word_store(words + next, extend_prev(tif_first_byte(four)));
            if constexpr (kHostLittleEndian) {
                tif_word_store(words + next + 1, (four & 0xFFFF) | kPair);
                tif_word_store(words + next + 2, ((four >> 8) & 0xFFFF) | kPair);
                tif_word_store(words + next + 3, (four >> 16) | kPair);
                prev_word = (four >> 24) | (std::uint64_t{1} << kTifKindShift);
            } else {
                tif_word_store(words + next + 1, (four & 0xFFFF000000000000u) | kPair);
                tif_word_store(words + next + 2, ((four << 8) & 0xFFFF000000000000u) | kPair);
                tif_word_store(words + next + 3, ((four << 16) & 0xFFFF000000000000u) | kPair);
                prev_word =
                    ((four << 24) & 0xFF00000000000000u) | (std::uint64_t{1} << kTifKindShift);
            }
            produced += kTifRootsGroup;
            next += kTifRootsGroup;
            bit += kTifRootsGroup * kWidth;
            continue;
        }
        const std::uint32_t c0 = Reader::template group_code<kWidth>(group, 0);
        const std::uint32_t c1 = Reader::template group_code<kWidth>(group, 1);
        const std::uint32_t c2 = Reader::template group_code<kWidth>(group, 2);
        const std::uint32_t c3 = Reader::template group_code<kWidth>(group, 3);
        std::uint32_t code;
        bit += kWidth;
        if (tif_kind(prev_word) >= kTifKindShortMax || !take(c0)) {
            code = c0;
        } else if (bit += kWidth, !take(c1)) {
            code = c1;
        } else if (bit += kWidth, !take(c2)) {
            code = c2;
        } else if (bit += kWidth, !take(c3)) {
            code = c3;
        } else {
            continue;
        }
        // A code take() does not take (or any code after a string of 7 bytes or more): the next
        // group starts behind it. Apart from the groups, take() stays small, which keeps the
        // loop's state in registers.
        if (!take_rest(code)) {
            pending = code;
            break;
        }
    }
    while (pending == kTifNoCode && next != stop_next) {
        const std::uint32_t code = Reader::code_at(block, bit, kWidth);
        bit += kWidth;
        if (!take_rest(code)) pending = code;
    }
    s.bit = bit;
    s.next = static_cast<std::uint32_t>(next);
    s.produced = static_cast<std::uint32_t>(produced);
    s.prev_word = prev_word;
    return pending;
}

// The loop over the runs of one call, up to the codes that begin at bit_stop (fast_end() or
// before); kWide: every run takes groups of sixteen roots (the table is nearly all roots, and the
// CPU has the instructions).
template <TifPacking kPacking, bool kWide>
__attribute__((always_inline)) inline std::uint32_t tif_common_loop(TifCodeTable& t,
                                                                    TifBitReader<kPacking>& bits,
                                                                    std::uint8_t* const out,
                                                                    const std::uint32_t room_end,
                                                                    const std::size_t bit_stop) {
    using Reader = TifBitReader<kPacking>;
    const std::uint8_t* const block = bits.block();
    std::uint64_t* const words = t.words;
    // Positions with 32 bytes of the block readable, where fast_end() has 8.
    [[maybe_unused]] constexpr std::size_t kWideSlack = 8 * (kTifWideBytes - 8);
    const std::size_t wide_stop = kWide && bit_stop > kWideSlack ? bit_stop - kWideSlack : 0;
    TifRunState s{bits.position(), t.next, t.produced, t.prev_word};
    std::uint32_t width = t.width;
    std::uint32_t limit = t.limit;
    std::uint32_t pending = kTifNoCode;
    std::uint32_t last = t.prev;
    const bool groups = kWide || tif_table_mostly_roots(t);
    while (s.bit < bit_stop) {
        // Codes whose first bit lies below bit_stop, up to the code that widens the table.
        const std::size_t in_block = (bit_stop - s.bit + width - 1) / width;
        const std::uint32_t stop_next =
            s.next +
            static_cast<std::uint32_t>(in_block < limit - s.next ? in_block : limit - s.next);
        const std::uint32_t run_first = s.next;
        switch (width) {
#define TIF_RUN(w)                                                                                 \
    (groups ? tif_common_run<kPacking, w, true, kWide>(s, block, words, out, room_end, stop_next,  \
                                                       wide_stop)                                  \
            : tif_common_run<kPacking, w, false, false>(s, block, words, out, room_end, stop_next, \
                                                        wide_stop))
            case 9: pending = TIF_RUN(9); break;
            case 10: pending = TIF_RUN(10); break;
            case 11: pending = TIF_RUN(11); break;
            default: pending = TIF_RUN(12); break;
#undef TIF_RUN
        }
        if (s.next != run_first)
            last = Reader::code_at(block, s.bit - (pending == kTifNoCode ? 1 : 2) * width, width);
        if (s.next == limit) {
            if (width == kTifWidthMax)
                break;  // the table is full: the general step takes every code
            ++width;
            limit = tif_width_limit<kPacking>(width);
        }
        if (pending != kTifNoCode) break;
    }
    bits.set_position(s.bit);
    t.width = width;
    t.limit = limit;
    t.next = s.next;
    t.prev = last;
    t.prev_len = tif_word_length(s.prev_word);
    t.prev_word = s.prev_word;
    t.prev_first = t.prev_len <= kTifKindShortMax
                       ? static_cast<std::uint8_t>(tif_first_byte(s.prev_word))
                       : out[s.produced - t.prev_len];
    t.produced = s.produced;
    tif_table_note_high(t);
    return pending;
}

template <TifPacking kPacking>
[[gnu::noinline]] std::uint32_t tif_common_plain(TifCodeTable& t, TifBitReader<kPacking>& bits,
                                                 std::uint8_t* const out,
                                                 const std::uint32_t room_end,
                                                 const std::size_t bit_stop) {
    return tif_common_loop<kPacking, false>(t, bits, out, room_end, bit_stop);
}

#if TIF_WIDE_ROOTS
// flatten: tif_wide_roots, which carries the target itself, is inlined through the plain loop.
template <TifPacking kPacking>
TIF_WIDE_TARGET __attribute__((noinline, flatten)) std::uint32_t tif_common_wide(
    TifCodeTable& t, TifBitReader<kPacking>& bits, std::uint8_t* const out,
    const std::uint32_t room_end) {
    return tif_common_loop<kPacking, true>(t, bits, out, room_end, bits.fast_end());
}
#endif

}  // namespace

template <TifPacking kPacking>
std::uint32_t tif_common_codes(TifCodeTable& t, TifBitReader<kPacking>& bits,
                               std::uint8_t* const out, const std::uint32_t room_end) {
    std::size_t bit_stop = bits.fast_end();
#if TIF_WIDE_ROOTS
    if (tif_vector_path() >= TifVectorPath::kVbmi) {
        if (tif_table_mostly_roots(t)) return tif_common_wide(t, bits, out, room_end);
        // A table too young to be measured (the first of a strip) is measured at the next call:
        // the plain loop stops once it has taken that many codes or more (12 bits at most each).
        const std::uint32_t codes = t.next - kTifCodeFirst;
        if (codes < kTifRootsSample) {
            const std::size_t bits_left = std::size_t{kTifRootsSample - codes} * kTifWidthMax;
            if (bit_stop - bits.position() > bits_left) bit_stop = bits.position() + bits_left;
        }
    }
#endif
    return tif_common_plain(t, bits, out, room_end, bit_stop);
}

template std::uint32_t tif_common_codes<TifPacking::kMsbFirst>(TifCodeTable&,
                                                               TifBitReader<TifPacking::kMsbFirst>&,
                                                               std::uint8_t*, std::uint32_t);
template std::uint32_t tif_common_codes<TifPacking::kLsbFirst>(TifCodeTable&,
                                                               TifBitReader<TifPacking::kLsbFirst>&,
                                                               std::uint8_t*, std::uint32_t);
