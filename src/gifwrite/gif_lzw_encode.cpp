// The LZW encoder of GIF image data: the code size byte, the code stream in data sub-blocks of
// 255 bytes and the block terminator. One bitmap row is held at a time. The string table of
// 8-bit images is a direct table for the strings of two pixels and an open-addressed hash of
// 32768 slots for longer ones; 4-bit images have a direct child table, 1-bit images a direct
// child table and a direct pair table.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/byte_order.h"
#include "common/gif_format.h"
#include "common/host_block.h"
#include "extension_entry/host.h"
#include "gifwrite/gif_write.h"

namespace {

constexpr std::uint32_t kHashSlots = 32768;
constexpr std::uint32_t kHashMask = kHashSlots - 1;
constexpr std::uint32_t kHashBytes = kHashSlots * sizeof(std::uint32_t);
// After the hash slots: one hint per code, the last extension of that code's string that was
// looked up or stored, as (pixel + 1) << 12 | code; 0 is none.
constexpr std::uint32_t kHintBytes = 4096 * sizeof(std::uint32_t);
// After the hints: the direct table of the strings whose prefix is a root.
constexpr std::uint32_t kRootCount = 256;
constexpr std::uint32_t kRootChildBytes = kRootCount * 256 * sizeof(std::uint16_t);
constexpr std::uint32_t kTableBlockBytes = kHashBytes + kHintBytes + kRootChildBytes;
constexpr std::uint32_t kKeyMask = 0xFFFFF;  // low 20 bits of a slot: prefix code * 256 + pixel
constexpr std::uint32_t kCodeShift = 20;     // bits 20 to 31 of a slot: the entry's code
constexpr std::uint32_t kCodeLimit = 4096;   // 12-bit codes

// Bits on their way out: codes enter above the bits held, bytes leave from the low end into the
// current sub-block. In the main loops every step that emits moves its whole bytes on at once
// (at most 7 + 12 + 12 bits are held, so at most 3 bytes), so the block may run up to 2 bytes
// past 255 before the full sub-block goes out; those bytes begin the next one. The 8 bytes
// after the data leave room for the 8-byte store of the accumulator.
struct GifBitSink {
    VornHandle h;
    std::uint64_t acc;
    std::uint32_t count;
    std::int32_t len;  // data bytes in block[1..len]
    bool failed;       // a sub-block write was short; later full blocks are dropped
    std::uint8_t block[1 + kGifSubBlockMax + 8];  // size byte, data, overflow / terminator
};

void gif_sink_block_flush(GifBitSink& s) {
    s.block[0] = static_cast<std::uint8_t>(kGifSubBlockMax);
    if (!s.failed &&
        g_host.Hst_IO_write(s.h, s.block, kGifSubBlockMax + 1) != kGifSubBlockMax + 1) {
        VORN_REPORT(kModuleGifwrite, kErrShortDataBlock, 0, kGifSubBlockMax + 1);
        s.failed = true;
    }
    s.len -= kGifSubBlockMax;
    std::memmove(s.block + 1, s.block + 1 + kGifSubBlockMax, static_cast<std::size_t>(s.len));
}

// The whole bytes of the accumulator onto data[len]: all eight are stored (least significant
// first) and the complete ones kept, so no branch depends on how many there are.
inline void gif_bytes_out(std::uint8_t* data, std::int32_t& len, std::uint64_t& acc,
                          std::uint32_t& count) {
    store_le64(data + len, acc);
    const std::uint32_t whole = count >> 3;
    len += static_cast<std::int32_t>(whole);
    acc >>= whole * 8;
    count &= 7;
}

inline void gif_sink_emit(GifBitSink& s, std::uint32_t code, std::uint32_t width) {
    s.acc |= static_cast<std::uint64_t>(code) << s.count;
    s.count += width;
}

inline void gif_sink_bytes_move(GifBitSink& s) {
    while (s.count >= 8) {
        s.block[1 + s.len++] = static_cast<std::uint8_t>(s.acc);
        s.acc >>= 8;
        s.count -= 8;
        if (s.len == kGifSubBlockMax) gif_sink_block_flush(s);
    }
}

// Pixel fetch by bit count: 8-bit bytes, 4-bit nibbles high half first, 1-bit bits MSB first.
template <int Bits>
inline std::uint32_t gif_pixel_at(const std::uint8_t* row, std::int32_t x) {
    if constexpr (Bits == 8) {
        return row[x];
    } else if constexpr (Bits == 4) {
        return (row[x >> 1] >> ((~x & 1) << 2)) & 0x0F;
    } else {
        return (row[x >> 3] >> (7 - (x & 7))) & 0x01;
    }
}

// Home slot of a key: the top 15 bits of a multiplicative (Fibonacci) hash. The plain fold
// (key XOR key >> 7, low 13 bits) clusters the keys of 4-bit images, whose pixel uses only 4 of
// the 8 low bits; the multiplicative spread probes less (measured by the encode bench: 4-bit
// about 1.4 times faster, 8-bit about 1.1). Only speed depends on it: the codes are the same.
inline std::uint32_t gif_hash_home(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - 15); }

struct GifEncodeJob {
    VornHandle h;
    std::uint8_t* row;
    std::uint32_t* table;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytes_per_row;
    std::uint32_t code_size;
    GifRowSequence order;
};

// Table rows of the direct encoder: one 16-bit child code per pixel value for each of the 4096
// codes (16 KiB for 1-bit images, 128 KiB for 4-bit ones).
template <int Bits>
constexpr std::uint32_t kDirectTableBytes = kCodeLimit*(1u << Bits) * sizeof(std::uint16_t);

// The next row in the row buffer; false (reported) when the host has none or a write failed.
bool gif_row_next(GifEncodeJob& job, const GifBitSink& sink, std::int32_t& rows_taken) {
    if (sink.failed || rows_taken >= job.height) return false;
    const std::int32_t r = job.order.next(rows_taken);
    if (g_host.Hst_IO_raster_get(job.h, job.row, r, job.bytes_per_row) != 0) {
        // The stream is closed normally below, but it holds fewer rows than its descriptor.
        VORN_REPORT(kModuleGifwrite, kErrNoBitmap, r, 0);
        return false;
    }
    ++rows_taken;
    return true;
}

// The closing codes: the string in hand and the end code, at the width reached.
void gif_sink_finish(GifBitSink& sink, std::uint32_t current, std::uint32_t end,
                     std::uint32_t width) {
    gif_sink_emit(sink, current, width);
    gif_sink_emit(sink, end, width);
    gif_sink_bytes_move(sink);
}

// 4-bit images (1-bit ones take the pair encoder below): the child of code c for pixel p is
// table[c * 2^Bits + p], 0 for none.
// Entries hold the child's row (code * 2^Bits, at most 4095 * 16 = 65520), so a hit costs one
// load and one add before the next load. The row of a code is cleared when the code is made,
// so a reset only clears the rows of the roots, clear and end codes, and nothing reads a row of
// a code not yet made in this table generation.
template <int Bits>
void gif_encode_direct(GifEncodeJob& job, GifBitSink& sink) {
    constexpr std::uint32_t kRow = 1u << Bits;
    std::uint16_t* const table = reinterpret_cast<std::uint16_t*>(job.table);
    const std::uint32_t clear = 1u << job.code_size;
    const std::uint8_t* const row = job.row;
    const std::int32_t width = job.width;
    std::uint8_t* const data = sink.block + 1;
    std::uint64_t acc = sink.acc;
    std::uint32_t count = sink.count;
    std::int32_t len = sink.len;
    std::uint32_t code_width = job.code_size + 1;
    std::uint32_t limit = 1u << code_width;
    std::uint32_t next_code = clear + 2;
    std::uint32_t node = gif_pixel_at<Bits>(row, 0) << Bits;  // the current code's row
    std::int32_t x = 1;
    std::int32_t rows_taken = 1;
    std::memset(table, 0, (clear + 2) * kRow * sizeof(std::uint16_t));

    do {
        while (x < width) {
            const std::uint32_t p = gif_pixel_at<Bits>(row, x++);
            const std::uint32_t child = table[node + p];
            if (child != 0) {
                node = child;
                continue;
            }
            acc |= static_cast<std::uint64_t>(node >> Bits) << count;
            count += code_width;
            if (next_code == kCodeLimit) {
                // Table full: a clear code at the current (12-bit) width, then start afresh.
                acc |= static_cast<std::uint64_t>(clear) << count;
                count += code_width;
                code_width = job.code_size + 1;
                limit = 1u << code_width;
                next_code = clear + 2;
                std::memset(table, 0, (clear + 2) * kRow * sizeof(std::uint16_t));
            } else {
                table[node + p] = static_cast<std::uint16_t>(next_code << Bits);
                std::memset(&table[next_code << Bits], 0, kRow * sizeof(std::uint16_t));
                // The decoder defines each entry one code later, so growing the width after
                // storing entry 2^width keeps both sides on the same width for every code.
                if (next_code++ == limit) {
                    ++code_width;
                    limit <<= 1;
                }
            }
            gif_bytes_out(data, len, acc, count);
            if (len >= kGifSubBlockMax) {
                sink.len = len;
                gif_sink_block_flush(sink);
                len = sink.len;
            }
            node = p << Bits;
        }
        x = 0;
    } while (gif_row_next(job, sink, rows_taken));
    sink.acc = acc;
    sink.count = count;
    sink.len = len;
    gif_sink_finish(sink, node >> Bits, clear + 1, code_width);
}

// 1-bit images, two pixels per load where the table allows: besides the child table (slot
// code * 2 + pixel) a pair table (slot code * 4 + two pixels) names the grandchild. Entries of
// both hold code * 4, the code's pair row. When a code e = (d, p2) is made and d = (c, p1) is
// not a root, e becomes the pair entry of c for p1 p2; the slot d was stored in (c * 2 + p1) is
// kept per code for that. Rows of both tables are cleared when their code is made.
constexpr std::uint32_t kPairTableBytes = kCodeLimit * 4 * sizeof(std::uint16_t);
constexpr std::uint32_t kPairSlotBytes = kCodeLimit * sizeof(std::uint16_t);
constexpr std::uint32_t kPairBlockBytes =
    kCodeLimit * 2 * sizeof(std::uint16_t) + kPairTableBytes + kPairSlotBytes;

void gif_encode_pairs(GifEncodeJob& job, GifBitSink& sink) {
    std::uint16_t* const child = reinterpret_cast<std::uint16_t*>(job.table);
    std::uint16_t* const pair = child + kCodeLimit * 2;
    std::uint16_t* const slot_of = pair + kCodeLimit * 4;
    const std::uint32_t clear = 1u << job.code_size;
    const std::uint32_t first_free = clear + 2;
    const std::uint8_t* const row = job.row;
    const std::int32_t width = job.width;
    std::uint8_t* const data = sink.block + 1;
    std::uint64_t acc = sink.acc;
    std::uint32_t count = sink.count;
    std::int32_t len = sink.len;
    std::uint32_t code_width = job.code_size + 1;
    std::uint32_t limit = 1u << code_width;
    std::uint32_t next_code = first_free;
    std::uint32_t node = static_cast<std::uint32_t>(gif_pixel_at<1>(row, 0)) << 2;
    std::int32_t x = 1;
    std::int32_t rows_taken = 1;
    std::memset(child, 0, first_free * 2 * sizeof(std::uint16_t));
    std::memset(pair, 0, first_free * 4 * sizeof(std::uint16_t));

    do {
        while (x < width) {
            if (x + 1 < width) {
                // Bits x and x + 1 of the row, most significant first; the row has a pad byte.
                const std::uint32_t window =
                    (static_cast<std::uint32_t>(row[x >> 3]) << 8) | row[(x >> 3) + 1];
                const std::uint32_t two = (window >> (14 - (x & 7))) & 3;
                const std::uint32_t g = pair[node + two];
                if (g != 0) {
                    node = g;
                    x += 2;
                    continue;
                }
            }
            const std::uint32_t p = gif_pixel_at<1>(row, x++);
            const std::uint32_t slot = (node >> 1) + p;
            const std::uint32_t c = child[slot];
            if (c != 0) {
                node = c;
                continue;
            }
            const std::uint32_t current = node >> 2;
            acc |= static_cast<std::uint64_t>(current) << count;
            count += code_width;
            if (next_code == kCodeLimit) {
                // Table full: a clear code at the current (12-bit) width, then start afresh.
                acc |= static_cast<std::uint64_t>(clear) << count;
                count += code_width;
                code_width = job.code_size + 1;
                limit = 1u << code_width;
                next_code = first_free;
                std::memset(child, 0, first_free * 2 * sizeof(std::uint16_t));
                std::memset(pair, 0, first_free * 4 * sizeof(std::uint16_t));
            } else {
                const auto entry = static_cast<std::uint16_t>(next_code << 2);
                child[slot] = entry;
                slot_of[next_code] = static_cast<std::uint16_t>(slot);
                if (current >= first_free) pair[slot_of[current] * 2 + p] = entry;
                std::memset(&child[next_code * 2], 0, 2 * sizeof(std::uint16_t));
                std::memset(&pair[next_code * 4], 0, 4 * sizeof(std::uint16_t));
                // The decoder defines each entry one code later, so growing the width after
                // storing entry 2^width keeps both sides on the same width for every code.
                if (next_code++ == limit) {
                    ++code_width;
                    limit <<= 1;
                }
            }
            gif_bytes_out(data, len, acc, count);
            if (len >= kGifSubBlockMax) {
                sink.len = len;
                gif_sink_block_flush(sink);
                len = sink.len;
            }
            node = p << 2;
        }
        x = 0;
    } while (gif_row_next(job, sink, rows_taken));
    sink.acc = acc;
    sink.count = count;
    sink.len = len;
    gif_sink_finish(sink, node >> 2, clear + 1, code_width);
}

// 8-bit images. A string whose prefix is a root (the single pixel a miss leaves in hand) is
// looked up in a direct table of 256 * 256 16-bit entries, generation << 12 | code: one load,
// no hash and no probe. An entry counts only when its generation (1 to 15) is the table's, so
// a reset clears nothing there but a full clear every 15 generations. Longer prefixes go to an
// open-addressed hash of (prefix, pixel) keys with the hints. The innermost loop only follows
// hits; the miss path (emit, store, width, byte moves) and the sub-block flush sit outside it.
// Row 0 is in the row buffer already. The hot state lives in locals; the sink is synchronised
// only when a full sub-block goes out and at the end.
void gif_encode_hashed(GifEncodeJob& job, GifBitSink& sink) {
    std::uint32_t* const table = job.table;
    std::uint32_t* const hint = job.table + kHashSlots;
    std::uint16_t* const root_child = reinterpret_cast<std::uint16_t*>(hint + kCodeLimit);
    const std::uint32_t clear = 1u << job.code_size;
    const std::uint8_t* const row = job.row;
    const std::int32_t width = job.width;
    std::uint8_t* const data = sink.block + 1;
    std::uint64_t acc = sink.acc;
    std::uint32_t count = sink.count;
    std::int32_t len = sink.len;
    std::uint32_t code_width = job.code_size + 1;
    std::uint32_t limit = 1u << code_width;
    std::uint32_t next_code = clear + 2;
    std::uint32_t generation = 1;
    std::uint32_t current = row[0];
    std::int32_t x = 1;
    std::int32_t rows_taken = 1;
    std::memset(table, 0, kHashBytes);
    std::memset(hint, 0, kHintBytes);
    std::memset(root_child, 0, kRootChildBytes);

    do {
        while (x < width) {
            // The innermost loop follows the tables while they hold the string.
            std::uint32_t p = 0;
            std::uint32_t key = 0;
            std::uint32_t slot = 0;
            bool found = true;
            while (found && x < width) {
                p = row[x++];
                key = (current << 8) | p;
                if (current < kRootCount) {
                    const std::uint32_t e = root_child[key];
                    found = (e >> 12) == generation;
                    if (found) current = e & 0xFFF;
                    continue;
                }
                // Strings of an image tend to be extended the same way again: the hint of the
                // current code answers most hits of smooth images with one load.
                const std::uint32_t h = hint[current];
                if ((h >> 12) == p + 1) {
                    current = h & 0xFFF;
                    continue;
                }
                // Linear probing from the home slot. At most 4096 - 2^k - 2 slots are used, so
                // an empty one always ends the probe.
                slot = gif_hash_home(key);
                std::uint32_t entry = table[slot];
                while (entry != 0 && (entry & kKeyMask) != key) {
                    slot = (slot + 1) & kHashMask;
                    entry = table[slot];
                }
                found = entry != 0;
                if (found) {
                    hint[current] = ((p + 1) << 12) | (entry >> kCodeShift);
                    current = entry >> kCodeShift;
                }
            }
            if (found) break;  // the row ended inside a string
            acc |= static_cast<std::uint64_t>(current) << count;
            count += code_width;
            if (next_code == kCodeLimit) {
                // Table full: a clear code at the current (12-bit) width, then start afresh.
                acc |= static_cast<std::uint64_t>(clear) << count;
                count += code_width;
                code_width = job.code_size + 1;
                limit = 1u << code_width;
                next_code = clear + 2;
                std::memset(table, 0, kHashBytes);
                std::memset(hint, 0, kHintBytes);
                if (++generation == 16) {
                    std::memset(root_child, 0, kRootChildBytes);
                    generation = 1;
                }
            } else {
                if (current < kRootCount) {
                    root_child[key] = static_cast<std::uint16_t>((generation << 12) | next_code);
                } else {
                    table[slot] = (next_code << kCodeShift) | key;
                    hint[current] = ((p + 1) << 12) | next_code;
                }
                // The decoder defines each entry one code later, so growing the width after
                // storing entry 2^width keeps both sides on the same width for every code.
                if (next_code++ == limit) {
                    ++code_width;
                    limit <<= 1;
                }
            }
            gif_bytes_out(data, len, acc, count);
            if (len >= kGifSubBlockMax) {
                sink.len = len;
                gif_sink_block_flush(sink);
                len = sink.len;
            }
            current = p;
        }
        x = 0;
    } while (gif_row_next(job, sink, rows_taken));
    sink.acc = acc;
    sink.count = count;
    sink.len = len;
    gif_sink_finish(sink, current, clear + 1, code_width);
}

void gif_sink_close(GifBitSink& s) {
    if (s.count > 0) {
        s.block[1 + s.len++] = static_cast<std::uint8_t>(s.acc);
        s.acc = 0;
        s.count = 0;
    }
    // The last block and the terminator in one write; an empty last block leaves the terminator.
    std::int32_t bytes = 1;
    std::uint8_t* out = &s.block[1 + s.len];
    if (s.len > 0) {
        s.block[0] = static_cast<std::uint8_t>(s.len);
        bytes = s.len + 2;
        out = s.block;
    }
    s.block[1 + s.len] = 0;
    if (g_host.Hst_IO_write(s.h, out, bytes) != bytes && !s.failed) {
        VORN_REPORT(kModuleGifwrite, kErrShortDataBlock, 0, bytes);
        s.failed = true;
    }
}

// Row size that the pixel fetch can rely on, as the host gives it.
bool gif_row_bytes_check(const VornDibHeader* dib, std::int32_t bytes_per_row) {
    const std::int64_t needed = (static_cast<std::int64_t>(dib->width) * dib->bit_count + 7) / 8;
    if (bytes_per_row < needed) {
        VORN_REPORT(kModuleGifwrite, kErrGifBadDimensions, bytes_per_row, needed);
        return false;
    }
    return true;
}

}  // namespace

std::int32_t gif_lzw_encode(VornHandle h, VornMemTag mem_tag, const VornDibHeader* dib,
                            const GIF_PARAMS* params) {
    const std::uint32_t bits = dib->bit_count;
    const std::int32_t bytes_per_row = g_host.Hst_DIB_bytes_per_raster_get(dib);
    if (!gif_row_bytes_check(dib, bytes_per_row)) return g_host.Hst_AF_error_check();

    const HostBlock row_block(mem_tag, static_cast<std::uint32_t>(bytes_per_row) + 1);
    auto* const row = row_block.as<std::uint8_t>();
    if (row != nullptr) row[bytes_per_row] = 0;  // the pad byte the 1-bit pair fetch may read
    const std::uint32_t table_bytes = bits == 8   ? kTableBlockBytes
                                      : bits == 4 ? kDirectTableBytes<4>
                                                  : kPairBlockBytes;
    const HostBlock table_block(mem_tag, table_bytes);
    auto* const table = table_block.as<std::uint32_t>();
    GifEncodeJob job{h,
                     row,
                     table,
                     dib->width,
                     dib->height,
                     bytes_per_row,
                     bits == 1 ? 2u : bits,
                     GifRowSequence(params->interlaced != 0, dib->height)};
    const auto code_size_byte = static_cast<std::uint8_t>(job.code_size);

    if (row == nullptr || table == nullptr) {
        VORN_REPORT(kModuleGifwrite, kErrNoMemory, 0, 0);
    } else if (g_host.Hst_IO_byte_write(h, &code_size_byte) != 1) {
        VORN_REPORT(kModuleGifwrite, kErrGifByteWrite, g_host.Hst_IO_tell(h), 0);
    } else if (g_host.Hst_IO_raster_get(h, row, job.order.next(0), bytes_per_row) != 0) {
        // Nothing but the code size byte is in the stream; the write cannot go on.
        VORN_REPORT(kModuleGifwrite, kErrNoBitmap, 0, 0);
    } else {
        GifBitSink sink{};
        sink.h = h;
        sink.acc = 1u << job.code_size;  // the stream begins with a clear code
        sink.count = job.code_size + 1;
        switch (bits) {
            case 1: gif_encode_pairs(job, sink); break;
            case 4: gif_encode_direct<4>(job, sink); break;
            default: gif_encode_hashed(job, sink); break;
        }
        gif_sink_close(sink);
    }
    return g_host.Hst_AF_error_check();
}
