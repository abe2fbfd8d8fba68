// The decompression driver's state for one call of TIF_Proc_LZW_Comp, shared by its set-up and
// its two walks.
#pragma once

#include <cstdint>

#include "tiflzw/tif_internal.h"
#include "vornlzw/dib.h"

// Blocks allocated under the call's memory tag, freed in reverse order whatever the way out.
class TifBlocks {
public:
    explicit TifBlocks(VornMemTag tag) : tag_(tag) {}
    ~TifBlocks();
    TifBlocks(const TifBlocks&) = delete;
    TifBlocks& operator=(const TifBlocks&) = delete;
    // Allocates size bytes (at least 1); a failure is reported as -1000 with the two values
    // given, and its result is kept in failure. Returns null on failure.
    void* take(std::uint32_t size, std::int32_t a, std::int32_t b, std::int32_t* failure);

private:
    static constexpr int kMaxBlocks = 24;
    VornMemTag tag_;
    void* blocks_[kMaxBlocks] = {};
    int count_ = 0;
};

struct TifDriver {
    VornHandle h;
    VornWord tiff_ctx;
    VornMemTag tag;
    std::uint32_t base_offset;
    TifRowFormat format;           // photometric, predictor, samples (1 to 65535 per pixel), ...
    std::uint32_t rows_per_strip;  // as given, unsigned (2^32-1 when TIFF has no RowsPerStrip)
    std::uint32_t buffer_rows;     // rows_per_strip clamped to the image's rows
    std::int32_t strip_count;
    std::int32_t strips_per_plane;
    const std::uint32_t* strip_offsets;
    std::int32_t strip_entries;

    std::int32_t width;
    std::int32_t rows;        // image rows (0 when the header's height is not positive)
    std::uint32_t row_bytes;  // R: bytes of one bitmap row
    std::uint8_t* alpha;      // null when no alpha rows are asked for
    std::uint32_t alpha_bytes;
    std::int32_t hs = 1;
    std::int32_t vs = 1;
    std::uint32_t units = 0;       // YCbCr data units per row, U
    std::uint32_t chunky_row = 0;  // L: a decoded chunky row (a data-unit row for YCbCr)
    std::uint32_t planes = 0;      // planar: planes walked
    std::uint32_t plane_row[kTifPlanarMax] = {};   // bytes of one row of each plane
    std::uint32_t plane_rows[kTifPlanarMax] = {};  // rows of each plane's buffer
    TifLzwWork work;

    std::int32_t failure = 0;  // first non-zero result of a decode, a delivery or a report
    std::int32_t row = 0;      // rows handed to the host
};

// Keeps the first non-zero result.
inline void tif_fail(TifDriver& d, std::int32_t result) {
    if (d.failure == 0) d.failure = result;
}

// Decodes one strip from the stream's position. Only an error that the host records during the
// decode counts as its failure: errors reported earlier (a converter's report of an earlier row)
// leave the host's error check non-zero and must not stop later strips.
std::int32_t tif_driver_decode(TifDriver& d, std::uint8_t* out, std::uint32_t capacity,
                               std::int32_t* produced);
// Seeks to base_offset + offset; returns 0, or the result of reporting a seek the host refused
// (error -2453, a: offset, b: base_offset).
std::int32_t tif_driver_seek(const TifDriver& d, std::uint32_t offset);
// Hands one bitmap row (and the alpha row, first, when given) to the host under the row index.
void tif_driver_deliver(TifDriver& d, const std::uint8_t* bitmap, bool with_alpha);

void tif_walk_chunky(TifDriver& d, TifBlocks& blocks);
void tif_walk_planar(TifDriver& d, TifBlocks& blocks);

// Largest size of a buffer or a decode capacity.
constexpr std::uint64_t kTifMaxBytes = 0x7FFFFF00u;
// Slack behind the bitmap rows of the walks (R + slack bytes are allocated, R delivered).
constexpr std::uint32_t kTifRowSlack = 128;
constexpr std::uint32_t kTifChunkyRowSlack = 24;
