// The LZW decoder of GIF image data and the delivery of its rows to the host bitmap.
//
// Indices are decoded into a history buffer that holds everything decoded since the last clear
// code, with the row in progress at its start; a string simply runs on into the next row, and
// rows go to the host as soon as they are complete. Since every string of a well-formed stream
// has been written before, as the string of an earlier code plus one index, a string is copied
// from the history (see gif_lzw_state.h); this fast path runs while the run since the last clear
// is sound. The checked path decodes the codes the fast path leaves, by the rules of the format
// one code at a time, and for malformed runs walks the prefix chains exactly as the format
// describes. README.md has the invariants and a worked example.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "common/gif_format.h"
#include "common/host_block.h"
#include "extension_entry/host.h"
#include "gifread/gif_block_reader.h"
#include "gifread/gif_lzw_output.h"
#include "gifread/gif_lzw_state.h"
#include "gifread/gif_read_internal.h"
#include "gifread/gif_row_pack.h"

namespace {

constexpr std::uint8_t kMaxMinCodeSize = 8;
constexpr std::uint32_t kInputBytes = 4096;  // gathered sub-block data
// The history's first size: an eighth of the image within these bounds, enough for the runs
// between the clears of most images. A run that needs more gets room for the whole image.
constexpr std::uint64_t kHistoryLeast = 1u << 16;
constexpr std::uint64_t kHistoryFirstMost = 1u << 20;

// Geometry of the bitmap the rows go to.
struct GifRowShape {
    std::uint32_t width;
    std::int32_t height;
    std::uint32_t bits;
    std::uint32_t bytes_per_row;  // the host's row, alignment included
};

constexpr bool gif_bits_packed(std::uint32_t bits) { return bits == 1 || bits == 2 || bits == 4; }

// The two host blocks of a decode, freed on every way out: the fixed one holds the gathered
// input, the walk's stack and the packed row; the history block holds the table, then the
// output (GifOutput), and grows when a run between clears needs it, up to the whole image and a
// row.
struct GifLzwBuffers {
    explicit GifLzwBuffers(VornMemTag tag)
        : mem_tag(tag), fixed(tag, nullptr), history_block(tag, nullptr) {}

    VornMemTag mem_tag;
    HostBlock fixed;
    HostBlock history_block;  // the table, then the output's base
    std::uint8_t* input = nullptr;
    std::uint8_t* stack = nullptr;
    std::uint8_t* packed = nullptr;
    std::uint64_t history_bytes = 0;
    std::uint64_t history_most = 0;
    std::uint64_t packed_bytes = 0;
    std::uint32_t stack_bytes = 0;

    // The blocks for rows of this shape. The packed row holds the host's row and, whatever the
    // host answered, every packed index. A run may hold the whole image; after a rewind the row
    // in progress comes first.
    bool allocate(const GifRowShape& shape) {
        const std::uint64_t packed_need =
            gif_bits_packed(shape.bits) ? (std::uint64_t{shape.width} * shape.bits + 7) / 8 : 0;
        packed_bytes = std::max<std::uint64_t>({packed_need, shape.bytes_per_row, 1});
        stack_bytes = std::max<std::uint32_t>(shape.width, kGifTableSize);
        const std::uint64_t image_bytes =
            std::uint64_t{shape.width} * static_cast<std::uint32_t>(shape.height);
        const std::uint64_t history_fixed =
            std::uint64_t{kGifTableBytes} + kGifByteValues + stack_bytes + kGifChunk;
        return allocate_blocks(image_bytes, history_fixed + image_bytes + shape.width,
                               history_fixed);
    }

    // most: the history block for a run as long as the image; fixed_part: its table, byte
    // values and slack.
    bool allocate_blocks(std::uint64_t image_bytes, std::uint64_t most, std::uint64_t fixed_part) {
        // The stack's top is the source of a chunked copy: a chunk's room follows it.
        const std::uint64_t total =
            std::uint64_t{kInputBytes} + stack_bytes + kGifChunk + packed_bytes;
        if (total > UINT32_MAX) return false;
        fixed.reset(g_host.Hst_AF_mem_alloc(mem_tag, static_cast<std::uint32_t>(total)));
        history_most = std::min<std::uint64_t>(most, UINT32_MAX);  // more no host can give
        const std::uint64_t first = std::clamp(image_bytes / 8, kHistoryLeast, kHistoryFirstMost);
        history_bytes = std::min(history_most, fixed_part + first);
        history_block.reset(
            g_host.Hst_AF_mem_alloc(mem_tag, static_cast<std::uint32_t>(history_bytes)));
        if (fixed.get() == nullptr || history_block.get() == nullptr) return false;
        input = fixed.as<std::uint8_t>();
        stack = input + kInputBytes;
        packed = stack + stack_bytes + kGifChunk;
        std::memset(packed, 0, static_cast<std::size_t>(packed_bytes));  // row padding stays 0
        return true;
    }

    // Grows the history to its most and moves the output's pointers along.
    bool grow(GifOutput& o) {
        const std::uint64_t bytes = history_most;
        if (bytes == history_bytes) return false;
        auto* moved = static_cast<std::uint8_t*>(
            g_host.Hst_AF_mem_realloc(mem_tag, history(), static_cast<std::uint32_t>(bytes)));
        if (moved == nullptr) return false;
        std::uint8_t* const base = moved + kGifTableBytes;
        o.out = base + (o.out - o.base);
        o.row = base + (o.row - o.base);
        o.base = base;
        o.limit = moved + bytes - o.slack();
        history_block.reset(moved);
        history_bytes = bytes;
        return true;
    }

    std::uint8_t* history() const { return history_block.as<std::uint8_t>(); }
};

// What a step of a sound run did with the next code.
enum class GifSound {
    Left,    // not consumed: clear, end, or a code above the next free code
    Done,    // consumed and written
    Bumped,  // consumed and written, and the width has grown or the table is now full
};

// One code of a sound run, for both paths: a code in the table (the entry's span) or the next free
// code (the pending span) is consumed, its string written at pos and the pending entry defined.
// Codes are W bits wide; W = 0 takes the state's width.
template <std::uint32_t W, bool Full>
GIF_INLINE GifSound gif_sound_step(GifLzwState& st, std::uint8_t* base, std::uint32_t& pos) {
    const std::uint32_t width = W != 0 ? W : st.width;
    const std::uint32_t code = st.peek_at(width);
    const GifEntry defined = st.pending;
    if (Full || code < st.next_free) {
        const GifEntry e = gif_table_of(base)[code];
        // Clear and end are the only entries of a sound run without a span.
        if (gif_entry_length(e) == 0) return GifSound::Left;
        st.consume_at(width);
        pos = gif_sound_emit<false>(st, base, pos, e);
    } else {
        if (code != st.next_free) return GifSound::Left;
        st.consume_at(width);
        pos = gif_sound_emit<true>(st, base, pos, defined);
    }
    st.prev = code;
    return st.define_at<Full>(gif_table_of(base), defined, width) ? GifSound::Done
                                                                  : GifSound::Bumped;
}

// The fast path: codes of a sound run, W bits wide (0: the state's width), until the output
// reaches stop, fewer than eight bytes of input are left, a code is left for the checked path, or
// the width grows or the table fills. A function of its own, so that the state lives in
// registers, and one per width, so that shifts and masks are constants. Codes go four to a
// refill while that is safe: after a refill the accumulator holds at least 56 bits, four codes of
// at most 12, and when the first of four strings of at most 4095 indices begins below
// stop - 3 * 4095 each of them begins below stop.
template <std::uint32_t W, bool Full>
[[gnu::noinline]] std::uint8_t* gif_decode_fast(GifLzwState& state, std::uint8_t* base,
                                                std::uint8_t* out, const std::uint8_t* stop) {
    constexpr std::size_t kBatch = 4;
    constexpr std::uint32_t kBatchRoom = (kBatch - 1) * kGifMaxSoundString;
    GifLzwState st = state;
    // Offsets from base: a register less than pointers, and the pending span takes them as they
    // are.
    auto pos = static_cast<std::uint32_t>(out - base);
    const auto end = static_cast<std::uint32_t>(stop - base);
    const std::uint32_t batch_end = end - pos > kBatchRoom ? end - kBatchRoom : pos;
    GifSound step = GifSound::Done;
    while (pos < batch_end && st.in_end - st.in >= 8) {
        st.refill_whole();
#if defined(__OPTIMIZE__)  // unoptimised builds warn that they ignore it
#pragma GCC unroll 4
#endif
        for (std::size_t k = 0; k < kBatch && step == GifSound::Done; ++k) {
            step = gif_sound_step<W, Full>(st, base, pos);
        }
        if (step != GifSound::Done) break;
    }
    while (step == GifSound::Done && pos < end && st.refill()) {
        step = gif_sound_step<W, Full>(st, base, pos);
    }
    state.update_from(st);
    return base + pos;
}

using GifFastPath = std::uint8_t* (*)(GifLzwState&, std::uint8_t*, std::uint8_t*,
                                      const std::uint8_t*);

template <std::size_t... W>
constexpr std::array<GifFastPath, sizeof...(W)> gif_fast_paths(std::index_sequence<W...>) {
    return {&gif_decode_fast<static_cast<std::uint32_t>(W), false>...};
}

// The fast path at the state's width: one per width (index 0, the state's width, is not used).
// A full table has 12-bit codes, or those of code sizes 0 and 1, which are rare enough for the
// path that takes the state's width.
std::uint8_t* gif_decode_fast_any(GifLzwState& st, std::uint8_t* base, std::uint8_t* out,
                                  const std::uint8_t* stop) {
    static constexpr auto kPaths = gif_fast_paths(std::make_index_sequence<kGifMaxWidth + 1>{});
    if (st.full()) {
        return st.width == kGifMaxWidth ? gif_decode_fast<kGifMaxWidth, true>(st, base, out, stop)
                                        : gif_decode_fast<0, true>(st, base, out, stop);
    }
    return kPaths[st.width <= kGifMaxWidth ? st.width : 0](st, base, out, stop);
}

// The walk of the format: the extra index (when extra) and then the string of start, last index
// first, pushed onto the empty stack, never beyond its capacity. The stack grows down from its top,
// so the string it holds reads forward from the returned position to the top. A span entry ends
// the walk with its whole span, which is what walking its chain gives (a sound entry's chain is
// never changed until a clear). Null at an entry not defined since the last clear or when the
// stack would overflow: both are the end of the data.
const std::uint8_t* gif_walk_literal(const GifLzwState& st, const GifOutput& o, std::uint32_t start,
                                     bool extra, std::uint8_t extra_index) {
    const GifEntry* const table = gif_table_of(o.base);
    std::uint8_t* sp = o.stack + o.capacity;
    if (extra) *--sp = extra_index;
    for (std::uint32_t c = start;;) {
        if (!st.defined(c)) return nullptr;
        const GifEntry e = table[c];
        const std::uint32_t n = gif_entry_length(e);
        if (n != 0) {
            if (n > static_cast<std::size_t>(sp - o.stack)) return nullptr;
            sp -= n;
            std::memcpy(sp, o.base + gif_entry_offset(e), n);
            return sp;
        }
        if (sp == o.stack) return nullptr;
        *--sp = gif_entry_suffix(e);
        c = gif_entry_prefix(e);
    }
}

// A code of an unsound run (or the one that makes it so), by the format's rules: a code not
// defined yields the previous string plus its first index; the new entry is the previous code
// plus that index; the string comes from the walk. False at the end of the data.
bool gif_step_literal(GifLzwState& st, GifOutput& o, std::uint32_t code) {
    GifEntry* const table = gif_table_of(o.base);
    st.sound = false;
    const std::uint32_t prev = st.prev;
    const bool extra = !st.defined(code);
    const std::uint8_t first_prev = gif_entry_first(table[prev]);
    const std::uint8_t suffix = extra ? first_prev : gif_entry_first(table[code]);
    st.define(table, gif_entry_literal(prev, suffix, first_prev));  // the walk sees it
    st.prev = code;
    const std::uint8_t* string = gif_walk_literal(st, o, extra ? prev : code, extra, first_prev);
    if (string == nullptr) return false;
    const auto length = static_cast<std::uint32_t>(o.stack + o.capacity - string);
    gif_string_copy(o.out, string, length);
    o.out += length;
    return true;
}

// Gathers more sub-blocks when fewer than eight unread bytes are left.
void gif_input_top_up(GifLzwState& st, GifBlockReader& reader, std::uint8_t* input) {
    if (reader.ended() || st.in_end - st.in >= 8) return;
    const auto left = static_cast<std::uint32_t>(st.in_end - st.in);
    std::memmove(input, st.in, left);
    const std::uint32_t got = reader.read(input + left, kInputBytes - left);
    st.in = input;
    st.in_end = input + left + got;
}

// Makes sure the next code's bits are held, gathering sub-blocks as needed; false when the data
// end first.
bool gif_code_ready(GifLzwState& st, GifBlockReader& reader, std::uint8_t* input) {
    if (st.bits >= st.width) return true;
    gif_input_top_up(st, reader, input);
    while (!st.refill()) {
        // The last bytes of the data, one at a time.
        if (st.in == st.in_end) return false;
        st.acc |= std::uint64_t{*st.in++} << st.bits;
        st.bits += 8;
    }
    return true;
}

// The checked path: one code, any case; false at the end of the data. A code of a sound run
// goes through the fast path's step; the rest by the rules of the format.
bool gif_decode_checked(GifLzwState& st, GifOutput& o, GifBlockReader& reader,
                        std::uint8_t* input) {
    if (!gif_code_ready(st, reader, input)) return false;
    if (st.sound && st.prev != kGifNoCode) {
        auto pos = static_cast<std::uint32_t>(o.out - o.base);
        const GifSound step = st.full() ? gif_sound_step<0, true>(st, o.base, pos)
                                        : gif_sound_step<0, false>(st, o.base, pos);
        o.out = o.base + pos;
        if (step != GifSound::Left) return true;
    }
    const std::uint32_t code = st.peek();
    st.consume();
    if (code == st.clear + 1) return false;  // the end code
    if (code == st.clear) {
        st.clear_reset();
        o.rewind();
        return true;
    }
    if (st.prev == kGifNoCode) {
        // The first code: its low 8 bits are the index, whatever its value; it defines nothing.
        // A first code above the roots has no string in the table, so its run is unsound.
        *o.out = static_cast<std::uint8_t>(code);
        st.pending = gif_entry_span(static_cast<std::uint32_t>(o.out - o.base), 2, *o.out);
        ++o.out;
        st.prev = code;
        st.sound = code < st.clear;
        return true;
    }
    return gif_step_literal(st, o, code);
}

// Decodes until the row in progress is complete or the output reaches its limit; false at the
// end of the data. The fast path runs on to the image's end (image_left indices from the row's
// start), so that it seldom stops; the caller delivers what it completes before a checked code
// can move the row.
bool gif_decode_row(GifLzwState& st, GifOutput& o, GifBlockReader& reader, std::uint8_t* input,
                    std::uint32_t width, std::uint64_t image_left) {
    for (;;) {
        if (o.row_done() >= width || o.out >= o.limit) return true;
        if (st.sound && st.prev != kGifNoCode) {
            // The limit is past the row's start while the output is below it.
            const auto room = static_cast<std::uint64_t>(o.limit - o.row);
            const std::uint8_t* const stop = room > image_left ? o.row + image_left : o.limit;
            o.out = gif_decode_fast_any(st, o.base, o.out, stop);
            if (o.row_done() >= width || o.out >= o.limit) return true;
        }
        if (!gif_decode_checked(st, o, reader, input)) return false;
    }
}

// Hands one row of indices to the host: as it is at 8 bits (width bytes), packed at 1, 2 or 4
// bits (the host's row bytes). Returns the host's result.
std::int32_t gif_row_deliver(VornHandle h, const GifRowShape& shape, const std::uint8_t* row,
                             std::uint8_t* packed, std::int32_t target) {
    if (!gif_bits_packed(shape.bits)) {
        return g_host.Hst_IO_raster_set(h, row, target, static_cast<std::int32_t>(shape.width));
    }
    gif_row_pack(row, shape.width, shape.bits, packed);
    return g_host.Hst_IO_raster_set(h, packed, target,
                                    static_cast<std::int32_t>(shape.bytes_per_row));
}

// The table at the start of the image data: roots are spans into the byte values; every other
// entry is an undefined literal entry with first index 0, so that malformed streams give the same
// indices on every run.
void gif_table_init(GifLzwState& st, std::uint8_t* base, std::uint8_t min_size) {
    GifEntry* const table = gif_table_of(base);
    for (std::uint32_t c = 0; c < kGifByteValues; ++c) base[c] = static_cast<std::uint8_t>(c);
    st.min_size = min_size;
    st.clear = 1u << min_size;
    for (std::uint32_t c = 0; c < st.clear; ++c) {
        table[c] = gif_entry_span(c, 1, static_cast<std::uint8_t>(c));
    }
    std::fill(table + st.clear, table + kGifTableSize, GifEntry{0});
    st.clear_reset();
}

// The geometry of the host's bitmap.
GifRowShape gif_row_shape(const VornDibHeader* bitmap_header) {
    const std::int32_t host_row_bytes = g_host.Hst_DIB_bytes_per_raster_get(bitmap_header);
    return GifRowShape{
        bitmap_header->width > 0 ? static_cast<std::uint32_t>(bitmap_header->width) : 0u,
        std::max<std::int32_t>(bitmap_header->height, 0), bitmap_header->bit_count,
        host_row_bytes > 0 ? static_cast<std::uint32_t>(host_row_bytes) : 0u};
}

// The code size byte that opens the image data; false (reported) when it is missing or above 8.
bool gif_code_size_read(VornHandle h, std::uint8_t* min_size) {
    if (g_host.Hst_IO_byte_read(h, min_size) != 1) {
        VORN_REPORT(kModuleGifread, kErrGifUnreadableIntroducer, g_host.Hst_IO_tell(h), 0);
        return false;
    }
    if (*min_size > kMaxMinCodeSize) {
        VORN_REPORT(kModuleGifread, kErrGifCodeSizeTooLarge, *min_size, 0);
        return false;
    }
    return true;
}

// One decode: the state, the output over the buffers, the framing and the order of the rows.
struct GifLzwRun {
    GifLzwState st;
    GifOutput o;
    GifBlockReader reader;
    GifRowSequence order;

    GifLzwRun(VornHandle h, GifLzwBuffers& buf, std::uint8_t min_size, bool interlaced,
              std::int32_t height)
        : st{},
          o{buf.history() + kGifTableBytes, nullptr, nullptr, nullptr, buf.stack, buf.stack_bytes},
          reader(h),
          order(interlaced, height) {
        gif_table_init(st, o.base, min_size);
        st.in = buf.input;
        st.in_end = buf.input;
        o.out = o.row = o.start();
        o.limit = buf.history() + buf.history_bytes - o.slack();
    }
};

// Decodes and delivers rows until the image is complete or the data end; returns the rows
// delivered, or -1 when the call ends at once (no memory for the history, a refused row; both
// reported).
std::int32_t gif_rows_decode(VornHandle h, const GifRowShape& shape, GifLzwBuffers& buf,
                             GifLzwRun& run) {
    GifOutput& o = run.o;
    for (std::int32_t counter = 0; counter < shape.height; ++counter) {
        const std::uint64_t image_left =
            std::uint64_t{shape.width} * static_cast<std::uint32_t>(shape.height - counter);
        while (o.row_done() < shape.width) {
            if (!gif_decode_row(run.st, o, run.reader, buf.input, shape.width, image_left)) {
                return counter;
            }
            if (o.row_done() < shape.width && !buf.grow(o)) {
                VORN_REPORT(kModuleGifread, kErrNoMemory, 0, 0);
                return -1;
            }
        }
        const std::int32_t target = run.order.next(counter);
        const std::int32_t delivered = gif_row_deliver(h, shape, o.row, buf.packed, target);
        // A refused row ends the call at once: no zero rows, no skipping. A host that refuses
        // without a report gets one here, so that the read fails rather than walking on from the
        // middle of the image data.
        if (delivered != 0) {
            if (g_host.Hst_AF_error_check() == 0) {
                VORN_REPORT(kModuleGifread, kErrNoBitmap, target, delivered);
            }
            return -1;
        }
        o.row += shape.width;
    }
    return shape.height;
}

// The data ended early: the row in progress and every later one are delivered as index 0.
void gif_zero_rows_fill(VornHandle h, const GifRowShape& shape, std::uint8_t* packed,
                        GifRowSequence& order, std::int32_t counter) {
    std::memset(packed, 0, shape.bytes_per_row);
    for (; counter < shape.height; ++counter) {
        g_host.Hst_IO_raster_set(h, packed, order.next(counter),
                                 static_cast<std::int32_t>(shape.bytes_per_row));
    }
}

}  // namespace

std::int32_t gif_lzw_decode(VornHandle h, VornMemTag mem_tag, const GIF_PARAMS* params,
                            const VornDibHeader* bitmap_header) {
    const GifRowShape shape = gif_row_shape(bitmap_header);
    GifLzwBuffers buf{mem_tag};
    if (!buf.allocate(shape)) {
        VORN_REPORT(kModuleGifread, kErrNoMemory, 0, 0);
        return g_host.Hst_AF_error_check();
    }
    std::uint8_t min_size = 0;
    if (!gif_code_size_read(h, &min_size)) return g_host.Hst_AF_error_check();

    GifLzwRun run(h, buf, min_size, params->interlaced != 0, shape.height);
    const std::int32_t rows = gif_rows_decode(h, shape, buf, run);
    if (rows < 0) return g_host.Hst_AF_error_check();
    gif_zero_rows_fill(h, shape, buf.packed, run.order, rows);
    if (!run.reader.terminator_read()) run.reader.skip_rest();
    return g_host.Hst_AF_error_check();
}
