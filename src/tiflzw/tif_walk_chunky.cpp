// The chunky walk (PlanarConfiguration 1): one strip array; every strip is decoded whole into the
// strip buffer, then its rows are undone, converted and delivered in place, one at a time.
// YCbCr strips hold rows of data units, each of which gives Vs bitmap rows.
#include <cstring>

#include "extension_entry/host.h"
#include "tiflzw/tif_driver.h"

namespace {

// Converts and delivers one decoded row; false stops the strip.
bool tif_chunky_row(TifDriver& d, std::uint8_t* row, std::uint8_t* bitmap,
                    std::uint8_t* const* ycc_rows) {
    if (d.format.photometric != kTifYCbCr) {
        tif_row_convert(row, d.chunky_row, d.format, bitmap, d.row_bytes, d.alpha, d.alpha_bytes);
        tif_driver_deliver(d, bitmap, true);
        return d.failure == 0;
    }
    tif_ycbcr_convert(d.tiff_ctx, row, ycc_rows, static_cast<std::int32_t>(d.units), d.hs, d.vs,
                      d.row_bytes);
    for (std::int32_t j = 0; j < d.vs && d.row < d.rows; ++j)
        tif_driver_deliver(d, ycc_rows[j], false);
    return d.failure == 0;
}

}  // namespace

void tif_walk_chunky(TifDriver& d, TifBlocks& blocks) {
    const std::int32_t tag = static_cast<std::int32_t>(d.tag);
    std::uint8_t** ycc_rows = nullptr;
    if (d.format.photometric == kTifYCbCr) {
        const std::uint32_t vs = static_cast<std::uint32_t>(d.vs);
        ycc_rows = static_cast<std::uint8_t**>(
            blocks.take(vs * sizeof(std::uint8_t*), tag,
                        static_cast<std::int32_t>(vs * sizeof(std::uint8_t*)), &d.failure));
        if (ycc_rows != nullptr) {
            const std::uint32_t size = d.row_bytes + kTifRowSlack;
            for (std::uint32_t j = 0; j < vs; ++j) {
                ycc_rows[j] = static_cast<std::uint8_t*>(
                    blocks.take(size, tag, static_cast<std::int32_t>(size), &d.failure));
            }
        }
    }
    const std::uint32_t length = d.chunky_row;
    const std::uint32_t capacity = d.buffer_rows * length;  // checked at set-up
    auto* strip = static_cast<std::uint8_t*>(
        blocks.take(capacity, tag, static_cast<std::int32_t>(capacity), &d.failure));
    std::uint8_t* bitmap = nullptr;
    if (d.format.photometric != kTifYCbCr) {
        const std::uint32_t size = d.row_bytes + kTifChunkyRowSlack;
        bitmap = static_cast<std::uint8_t*>(
            blocks.take(size, tag, static_cast<std::int32_t>(size), &d.failure));
    }
    if (d.failure != 0) return;

    for (std::int32_t s = 0; s < d.strip_count && d.failure == 0; ++s) {
        // Strips without an entry follow the previous one back to back.
        if (d.strip_offsets != nullptr && s < d.strip_entries) {
            tif_fail(d, tif_driver_seek(d, d.strip_offsets[s]));
            if (d.failure != 0) break;
        }
        std::int32_t produced = 0;
        tif_fail(d, tif_driver_decode(d, strip, capacity, &produced));
        const std::uint32_t bytes = static_cast<std::uint32_t>(produced);
        const std::uint32_t count = (bytes + length - 1) / length;
        // A last, partial row counts; its missing bytes are zero, not what the buffer held.
        if (bytes % length != 0) std::memset(strip + bytes, 0, length - bytes % length);
        for (std::uint32_t r = 0; r < count && d.row < d.rows; ++r) {
            std::uint8_t* row = strip + std::size_t{r} * length;
            tif_predictor_undo(row, length, d.format.bits_per_sample[0], d.format.samples_per_pixel,
                               d.format.predictor, d.format.byte_order);
            if (d.failure != 0) break;  // the strip itself failed: none of its rows
            if (!tif_chunky_row(d, row, bitmap, ycc_rows)) break;
        }
    }
}
