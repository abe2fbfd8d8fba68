// The LZW encoder of GIF image data: the code size byte, the code stream in data sub-blocks of
// 255 bytes and the block terminator. One bitmap row is held at a time. The string table of
// 8-bit images is a direct table for the strings of two pixels and an open-addressed hash of
// 32768 slots for longer ones; 4-bit images have a direct child table, 1-bit images a direct
// child table and a direct pair table.
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/gif_format.h"
#include "common/host_block.h"
#include "extension_entry/host.h"
#include "gifwrite/gif_write.h"

namespace {

constexpr std::uint32_t kHashSlots = 32768;
constexpr std::uint32_t kHashMask = kHashSlots - 1;
constexpr std::uint32_t kRootCount = 256;
constexpr std::uint32_t kKeyMask = 0xFFFFF;  // low 20 bits of a slot: prefix code * 256 + pixel
constexpr std::uint32_t kCodeShift = 20;     // bits 20 to 31 of a slot: the entry's code
constexpr std::uint32_t kCodeLimit = 4096;   // 12-bit codes

// The tables of the 8-bit encoder, one host block. The loop addresses all three from one base
// register, which leaves a register more for the code writer than three pointers would.
struct GifHashTables {
    std::uint32_t slots[kHashSlots];  // code << 20 | key, 0 for empty
    // One hint per code: the last extension of that code's string that was looked up or stored,
    // as (pixel + 1) << 12 | code; 0 is none.
    std::uint32_t hint[kCodeLimit];
    // The strings whose prefix is a root, by key: generation << 12 | code.
    std::uint16_t root_child[kRootCount * 256];
};
constexpr std::uint32_t kTableBlockBytes = sizeof(GifHashTables);

// The image data's sub-blocks on their way out: the block being filled, and the failure mark.
// The block may run up to 2 bytes past 255 before the full sub-block goes out; those bytes begin
// the next one. The 8 bytes after the data leave room for the code writer's 8-byte store.
struct GifSubBlocks {
    VornHandle h;
    bool failed;  // a sub-block write was short; later full blocks are dropped
    std::uint8_t block[1 + kGifSubBlockMax + 8];  // size byte, data, overflow / terminator
};

// Writes the full sub-block at the front of the block and moves the len - 255 bytes behind it to
// the front; returns their count.
std::int32_t gif_sub_block_flush(GifSubBlocks& out, std::int32_t len) {
    out.block[0] = static_cast<std::uint8_t>(kGifSubBlockMax);
    if (!out.failed &&
        g_host.Hst_IO_write(out.h, out.block, kGifSubBlockMax + 1) != kGifSubBlockMax + 1) {
        VORN_REPORT(kModuleGifwrite, kErrShortDataBlock, 0, kGifSubBlockMax + 1);
        out.failed = true;
    }
    len -= kGifSubBlockMax;
    std::memmove(out.block + 1, out.block + 1 + kGifSubBlockMax, static_cast<std::size_t>(len));
    return len;
}

// The last bits (when partial, padded with zeros into one more byte), then the last block and the
// terminator in one write; an empty last block leaves the terminator alone.
void gif_sub_blocks_close(GifSubBlocks& out, std::int32_t len, std::uint8_t last, bool partial) {
    std::uint8_t* const data = out.block + 1;
    if (partial) data[len++] = last;
    std::int32_t bytes = 1;
    std::uint8_t* first = &data[len];
    if (len > 0) {
        out.block[0] = static_cast<std::uint8_t>(len);
        bytes = len + 2;
        first = out.block;
    }
    data[len] = 0;
    if (g_host.Hst_IO_write(out.h, first, bytes) != bytes && !out.failed) {
        VORN_REPORT(kModuleGifwrite, kErrShortDataBlock, 0, bytes);
        out.failed = true;
    }
}

// The code stream of one image and its code numbering: codes enter the 64-bit accumulator above
// the bits held and whole bytes leave from its low end into the current sub-block; the writer
// also gives out the codes, grows the width and applies the full-table rule, so that each
// encoder loop keeps only its own table lookup and store. Each loop holds the writer as a local
// value whose address reaches no call that is not inlined (the closing write takes its fields
// by value), so that the compiler treats its fields as plain locals (an earlier writer shared by
// reference cost 8 to 12 percent). The minimum code size K follows from the bit count, so the
// clear code and the first width are constants.
template <std::uint32_t K>
struct GifCodeWriter {
    static constexpr std::uint32_t kClear = 1u << K;
    static constexpr std::uint32_t kEnd = kClear + 1;
    static constexpr std::uint32_t kFirstFree = kClear + 2;

    std::uint64_t acc = kClear;            // bits not yet moved, from the least significant end
    std::uint32_t count = K + 1;           // bits in acc: at most 7 between codes, 31 before a move
    std::int32_t len = 0;                  // data bytes in block[1..len]; below 255 between codes
    std::uint32_t width = K + 1;           // of the next code, K + 1 to 12
    std::uint32_t limit = 2 * kClear;      // 2^width: storing this code grows the width
    std::uint32_t next_code = kFirstFree;  // the code the next entry gets, up to 4096

    inline void emit(std::uint32_t code) {
        acc |= static_cast<std::uint64_t>(code) << count;
        count += width;
    }

    // Writes the code of a string that the next pixel does not extend. Then, while codes are
    // free, store(code) enters the string plus that pixel under the next free code; when the
    // table is full (codes up to 4095 in use), the clear code follows at the same (12-bit)
    // width and reset() empties the caller's table. Both are inlined into the one branch.
    template <class Store, class Reset>
    inline void end_string(std::uint32_t code, Store&& store, Reset&& reset) {
        emit(code);
        if (next_code == kCodeLimit) {
            emit(kClear);
            width = K + 1;
            limit = 2 * kClear;
            next_code = kFirstFree;
            reset();
            return;
        }
        store(next_code);
        // The decoder defines each entry one code later, so growing the width after storing
        // entry 2^width keeps both sides on the same width for every code.
        if (next_code++ == limit) {
            ++width;
            limit <<= 1;
        }
    }

    // The whole bytes of the accumulator onto the block's data: all eight are stored (least
    // significant first) and the complete ones kept, so no branch depends on how many there
    // are. A full sub-block goes out at once.
    inline void bytes_move(GifSubBlocks& out) {
        std::uint8_t* const data = out.block + 1 + len;
        store_le64(data, acc);
        const std::uint32_t whole = count >> 3;
        len += static_cast<std::int32_t>(whole);
        acc >>= whole * 8;
        count &= 7;
        if (len >= kGifSubBlockMax) len = gif_sub_block_flush(out, len);
    }

    // The closing codes: the string in hand and the end code, at the width reached.
    inline void finish(GifSubBlocks& out, std::uint32_t current) {
        emit(current);
        emit(kEnd);
        bytes_move(out);
        gif_sub_blocks_close(out, len, static_cast<std::uint8_t>(acc), count > 0);
    }
};

// Pixel fetch by bit count: 8-bit bytes, 4-bit nibbles high half first, 1-bit bits MSB first.
template <int Bits>
inline std::uint32_t gif_pixel_at(const std::uint8_t* row, std::uint32_t x) {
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
constexpr std::uint32_t kDirectTableBytes = (kCodeLimit << Bits) * sizeof(std::uint16_t);

// The next row in the row buffer; false (reported) when the host has none or a write failed.
bool gif_row_next(GifEncodeJob& job, const GifSubBlocks& out, std::int32_t& rows_taken) {
    if (out.failed || rows_taken >= job.height) return false;
    const std::int32_t r = job.order.next(rows_taken);
    if (g_host.Hst_IO_raster_get(job.h, job.row, r, job.bytes_per_row) != 0) {
        // The stream is closed normally below, but it holds fewer rows than its descriptor.
        VORN_REPORT(kModuleGifwrite, kErrNoBitmap, r, 0);
        return false;
    }
    ++rows_taken;
    return true;
}

// 4-bit images (1-bit ones take the pair encoder below): the child of code c for pixel p is
// table[c * 2^Bits + p], 0 for none.
// Entries hold the child's row (code * 2^Bits, at most 4095 * 16 = 65520), so a hit costs one
// load and one add before the next load. The row of a code is cleared when the code is made,
// so a reset only clears the rows of the roots, clear and end codes, and nothing reads a row of
// a code not yet made in this table generation. Out of line, like the 8-bit loop, so that the
// compiler allocates its registers for this loop alone.
template <int Bits>
[[gnu::noinline]] void gif_encode_direct(GifEncodeJob& job, GifSubBlocks& out) {
    constexpr std::uint32_t kRow = 1u << Bits;
    std::uint16_t* const table = reinterpret_cast<std::uint16_t*>(job.table);
    GifCodeWriter<Bits> writer;  // minimum code size = bit count
    constexpr std::uint32_t first_free = GifCodeWriter<Bits>::kFirstFree;
    const std::uint8_t* const row = job.row;
    const auto width = static_cast<std::uint32_t>(job.width);
    std::uint32_t node = gif_pixel_at<Bits>(row, 0) << Bits;  // the current code's row
    std::uint32_t x = 1;
    std::int32_t rows_taken = 1;
    std::memset(table, 0, first_free * kRow * sizeof(std::uint16_t));

    do {
        while (x < width) {
            // The innermost loop follows the table while it holds the string.
            std::uint32_t p = 0;
            std::uint32_t child = 0;
            do {
                p = gif_pixel_at<Bits>(row, x++);
                child = table[node + p];
                if (child == 0) break;
                node = child;
            } while (x < width);
            if (child != 0) break;  // the row ended inside a string
            writer.end_string(
                node >> Bits,
                [&](std::uint32_t code) {
                    table[node + p] = static_cast<std::uint16_t>(code << Bits);
                    std::memset(&table[code << Bits], 0, kRow * sizeof(std::uint16_t));
                },
                [&] { std::memset(table, 0, first_free * kRow * sizeof(std::uint16_t)); });
            writer.bytes_move(out);
            node = p << Bits;
        }
        x = 0;
    } while (gif_row_next(job, out, rows_taken));
    writer.finish(out, node >> Bits);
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

void gif_encode_pairs(GifEncodeJob& job, GifSubBlocks& out) {
    std::uint16_t* const child = reinterpret_cast<std::uint16_t*>(job.table);
    std::uint16_t* const pair = child + kCodeLimit * 2;
    std::uint16_t* const slot_of = pair + kCodeLimit * 4;
    GifCodeWriter<2> writer;  // 1-bit images have minimum code size 2
    constexpr std::uint32_t first_free = GifCodeWriter<2>::kFirstFree;
    const std::uint8_t* const row = job.row;
    const auto width = static_cast<std::uint32_t>(job.width);
    std::uint32_t node = static_cast<std::uint32_t>(gif_pixel_at<1>(row, 0)) << 2;
    std::uint32_t x = 1;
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
            writer.end_string(
                current,
                [&](std::uint32_t code) {
                    const auto entry = static_cast<std::uint16_t>(code << 2);
                    child[slot] = entry;
                    slot_of[code] = static_cast<std::uint16_t>(slot);
                    if (current >= first_free) pair[slot_of[current] * 2 + p] = entry;
                    std::memset(&child[code * 2], 0, 2 * sizeof(std::uint16_t));
                    std::memset(&pair[code * 4], 0, 4 * sizeof(std::uint16_t));
                },
                [&] {
                    std::memset(child, 0, first_free * 2 * sizeof(std::uint16_t));
                    std::memset(pair, 0, first_free * 4 * sizeof(std::uint16_t));
                });
            writer.bytes_move(out);
            node = p << 2;
        }
        x = 0;
    } while (gif_row_next(job, out, rows_taken));
    writer.finish(out, node >> 2);
}

// 8-bit images. A string whose prefix is a root (the single pixel a miss leaves in hand) is
// looked up in a direct table of 256 * 256 16-bit entries, generation << 12 | code: one load,
// no hash and no probe. An entry counts only when its generation (1 to 15) is the table's, so
// a reset clears nothing there but a full clear every 15 generations. Longer prefixes go to an
// open-addressed hash of (prefix, pixel) keys with the hints. The innermost loop only follows
// hits; the miss path (emit, store, width, byte moves) and the sub-block flush sit outside it.
// Row 0 is in the row buffer already. Out of line, so that the compiler allocates its registers
// for this loop alone.
[[gnu::noinline]] void gif_encode_hashed(GifEncodeJob& job, GifSubBlocks& out) {
    GifHashTables& t = *reinterpret_cast<GifHashTables*>(job.table);
    GifCodeWriter<8> writer;
    const std::uint8_t* const row = job.row;
    const auto width = static_cast<std::uint32_t>(job.width);
    std::uint32_t generation = 1;
    std::uint32_t current = row[0];
    std::uint32_t x = 1;
    std::int32_t rows_taken = 1;
    std::memset(&t, 0, sizeof t);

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
                    const std::uint32_t e = t.root_child[key];
                    found = (e >> 12) == generation;
                    if (found) current = e & 0xFFF;
                    continue;
                }
                // Strings of an image tend to be extended the same way again: the hint of the
                // current code answers most hits of smooth images with one load.
                const std::uint32_t h = t.hint[current];
                if ((h >> 12) == p + 1) {
                    current = h & 0xFFF;
                    continue;
                }
                // Linear probing from the home slot. At most 4096 - 2^k - 2 slots are used, so
                // an empty one always ends the probe.
                slot = gif_hash_home(key);
                std::uint32_t entry = t.slots[slot];
                while (entry != 0 && (entry & kKeyMask) != key) {
                    slot = (slot + 1) & kHashMask;
                    entry = t.slots[slot];
                }
                found = entry != 0;
                if (found) {
                    t.hint[current] = ((p + 1) << 12) | (entry >> kCodeShift);
                    current = entry >> kCodeShift;
                }
            }
            if (found) break;  // the row ended inside a string
            writer.end_string(
                current,
                [&](std::uint32_t code) {
                    if (current < kRootCount) {
                        t.root_child[key] = static_cast<std::uint16_t>((generation << 12) | code);
                    } else {
                        t.slots[slot] = (code << kCodeShift) | key;
                        t.hint[current] = ((p + 1) << 12) | code;
                    }
                },
                [&] {
                    std::memset(t.slots, 0, sizeof t.slots);
                    std::memset(t.hint, 0, sizeof t.hint);
                    if (++generation == 16) {
                        std::memset(t.root_child, 0, sizeof t.root_child);
                        generation = 1;
                    }
                });
            writer.bytes_move(out);
            current = p;
        }
        x = 0;
    } while (gif_row_next(job, out, rows_taken));
    writer.finish(out, current);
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
        GifSubBlocks out{};
        out.h = h;
        switch (bits) {
            case 1: gif_encode_pairs(job, out); break;
            case 4: gif_encode_direct<4>(job, out); break;
            default: gif_encode_hashed(job, out); break;
        }
    }
    return g_host.Hst_AF_error_check();
}
