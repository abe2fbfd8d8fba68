// The planar walk (PlanarConfiguration 2): strip s of plane p is the strip array's entry
// s + p x strips_per_plane. Each plane's strip is decoded into its own buffer, the predictor is
// undone on its rows, and every bitmap row is built from the current row of each plane. Rows no
// decoded byte covers (a short strip, no strip offsets at all) are zero. YCbCr takes a Y plane at
// full resolution and Cb, Cr planes subsampled by Hs across and Vs down.
#include <cstring>

#include "extension_entry/host.h"
#include "tiflzw/tif_driver.h"

namespace {

// Decodes strip s of every plane; false when a strip entry lies beyond the arrays.
bool tif_planes_decode(TifDriver& d, std::int32_t s, std::uint8_t* const* buffers) {
    for (std::uint32_t p = 0; p < d.planes; ++p) {
        const std::uint32_t capacity = d.plane_rows[p] * d.plane_row[p];
        std::int32_t produced = 0;
        if (d.strip_offsets != nullptr) {
            const std::int64_t index = std::int64_t{s} + std::int64_t{p} * d.strips_per_plane;
            if (index < 0 || index >= d.strip_entries) {
                tif_fail(d, VORN_REPORT(kModuleTifLzw, kErrTifStripIndex, index, d.strip_entries));
                return false;
            }
            // A plane whose strip cannot be reached is not decoded; the other planes still are.
            const std::int32_t sought = tif_driver_seek(d, d.strip_offsets[index]);
            tif_fail(d, sought);
            if (sought == 0) tif_fail(d, tif_driver_decode(d, buffers[p], capacity, &produced));
        }
        const std::uint32_t bytes = static_cast<std::uint32_t>(produced);
        std::memset(buffers[p] + bytes, 0, capacity - bytes);
    }
    return true;
}

// Undoes the predictor on the rows of every plane that the strip's rows will use.
void tif_planes_undo(TifDriver& d, std::uint8_t* const* buffers, std::uint32_t rows) {
    for (std::uint32_t p = 0; p < d.planes; ++p) {
        const bool chroma = d.format.photometric == kTifYCbCr && (p == 1 || p == 2);
        const std::uint32_t vs = static_cast<std::uint32_t>(d.vs);
        std::uint32_t n = chroma ? (rows + vs - 1) / vs : rows;
        if (n > d.plane_rows[p]) n = d.plane_rows[p];
        for (std::uint32_t r = 0; r < n; ++r) {
            tif_predictor_undo(buffers[p] + std::size_t{r} * d.plane_row[p], d.plane_row[p],
                               d.format.bits_per_sample[p], 1, d.format.predictor,
                               d.format.byte_order);
        }
    }
}

// One bitmap row from the Y, Cb and Cr plane rows.
void tif_planes_ycbcr(const TifDriver& d, const TifYCbCrCoefficients& k, std::uint8_t* const* rows,
                      std::uint8_t* bitmap) {
    std::uint32_t written = 0;
    const bool bytes = d.planes >= 3 && d.format.bits_per_sample[0] == 8 &&
                       d.format.bits_per_sample[1] == 8 && d.format.bits_per_sample[2] == 8;
    if (bytes) {
        const std::uint32_t w = static_cast<std::uint32_t>(d.width);
        const std::uint32_t n = w < d.row_bytes / 3 ? w : d.row_bytes / 3;
        const std::uint32_t hs = static_cast<std::uint32_t>(d.hs);
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t c = x / hs;  // < units, the chroma row length
            tif_ycbcr_pixel(rows[0][x], rows[1][c] - 128, rows[2][c] - 128, k,
                            bitmap + std::size_t{x} * 3);
        }
        written = n * 3;
    }
    std::memset(bitmap + written, 0, d.row_bytes - written);
}

}  // namespace

void tif_walk_planar(TifDriver& d, TifBlocks& blocks) {
    const std::int32_t tag = static_cast<std::int32_t>(d.tag);
    std::uint8_t* buffers[kTifPlanarMax] = {};
    for (std::uint32_t p = 0; p < d.planes; ++p) {
        const std::uint32_t size = d.plane_rows[p] * d.plane_row[p];  // checked at set-up
        buffers[p] = static_cast<std::uint8_t*>(
            blocks.take(size, tag, static_cast<std::int32_t>(size), &d.failure));
    }
    const std::uint32_t size = d.row_bytes + kTifRowSlack;
    auto* bitmap = static_cast<std::uint8_t*>(
        blocks.take(size, tag, static_cast<std::int32_t>(size), &d.failure));
    if (d.failure != 0) return;

    const bool ycc = d.format.photometric == kTifYCbCr;
    const std::uint32_t vs = static_cast<std::uint32_t>(d.vs);
    for (std::int32_t s = 0; s < d.strip_count && d.failure == 0; ++s) {
        if (!tif_planes_decode(d, s, buffers)) return;
        // Rows of this strip that reach the bitmap; never more than the buffers hold.
        const std::uint32_t left = static_cast<std::uint32_t>(d.rows - d.row);
        const std::uint32_t rows = d.rows_per_strip < left ? d.rows_per_strip : left;
        tif_planes_undo(d, buffers, rows);
        const TifYCbCrCoefficients k =
            ycc ? tif_ycbcr_coefficients(d.tiff_ctx) : TifYCbCrCoefficients{};
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* current[kTifPlanarMax] = {};
            for (std::uint32_t p = 0; p < d.planes; ++p) {
                const bool chroma = ycc && (p == 1 || p == 2);
                current[p] = buffers[p] + std::size_t{chroma ? r / vs : r} * d.plane_row[p];
            }
            if (ycc) {
                tif_planes_ycbcr(d, k, current, bitmap);
            } else {
                tif_planes_convert(current, d.plane_row, d.planes, d.format, bitmap, d.row_bytes);
            }
            tif_driver_deliver(d, bitmap, false);
        }
    }
}
