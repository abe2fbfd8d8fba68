// Undoing TIFF's horizontal differencing predictor (Predictor 2) on one decoded row, in place.
#include <cstring>

#include "common/byte_order.h"
#include "extension_entry/host.h"
#include "tiflzw/tif_internal.h"

namespace {

// Each sample is stored as its difference from the same sample of the pixel to its left; the
// sums wrap at the sample's width. stride is the pixel's size in samples.
template <typename T>
void tif_undo_wide(std::uint8_t* row, std::uint32_t samples, std::uint32_t stride, bool swap) {
    auto load = [&](std::uint32_t i) {
        T v;
        std::memcpy(&v, row + i * sizeof(T), sizeof(T));
        return swap ? byte_swap(v) : v;
    };
    auto store = [&](std::uint32_t i, T v) {
        if (swap) v = byte_swap(v);
        std::memcpy(row + i * sizeof(T), &v, sizeof(T));
    };
    for (std::uint32_t i = stride; i < samples; ++i) {
        store(i, static_cast<T>(load(i) + load(i - stride)));
    }
}

// 8-bit samples: each sample adds the one stride bytes to its left. The running sums of the
// common pixel sizes (1, 3, 4 samples) stay in registers, so that no sum waits for the store of
// the one before.
void tif_undo_bytes(std::uint8_t* row, std::uint32_t samples, std::uint32_t stride) {
    if (stride == 1) {
        std::uint32_t a = row[0];
        for (std::uint32_t i = 1; i < samples; ++i) {
            a += row[i];
            row[i] = static_cast<std::uint8_t>(a);
        }
        return;
    }
    if (stride == 3 || stride == 4) {
        std::uint32_t a = row[0];
        std::uint32_t b = row[1];
        std::uint32_t c = row[2];
        std::uint32_t d = stride == 4 ? row[3] : 0;
        for (std::uint32_t i = stride; i + stride <= samples; i += stride) {
            a += row[i];
            b += row[i + 1];
            c += row[i + 2];
            row[i] = static_cast<std::uint8_t>(a);
            row[i + 1] = static_cast<std::uint8_t>(b);
            row[i + 2] = static_cast<std::uint8_t>(c);
            if (stride == 4) {
                d += row[i + 3];
                row[i + 3] = static_cast<std::uint8_t>(d);
            }
        }
        return;
    }
    for (std::uint32_t i = stride; i < samples; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
}

}  // namespace

void tif_predictor_undo(std::uint8_t* row, std::uint32_t length, std::int32_t bits,
                        std::uint32_t samples_per_pixel, std::int32_t predictor,
                        TifByteOrder byte_order) {
    if (samples_per_pixel == 0) return;
    if (length / 2 < samples_per_pixel) return;  // fewer than two one-byte pixels
    if (predictor != kTifPredictorHorizontal) return;
    if (bits == 4) {
        VORN_REPORT(kModuleTifLzw, kErrPredictor4Bit, 0, 0);
        return;
    }
    if (bits != 8 && bits != 16 && bits != 32) return;
    const std::uint32_t sample_bytes = static_cast<std::uint32_t>(bits) / 8;
    // Only whole pixels take part; a row shorter than two of them is left alone.
    const std::uint64_t pixel_bytes = std::uint64_t{samples_per_pixel} * sample_bytes;
    const std::uint64_t pixels = length / pixel_bytes;
    if (pixels < 2) return;
    const std::uint32_t samples = static_cast<std::uint32_t>(pixels * samples_per_pixel);
    if (sample_bytes == 1) {
        tif_undo_bytes(row, samples, samples_per_pixel);
        return;
    }
    const bool stream_little = byte_order == TifByteOrder::kIntel;
    const bool swap = stream_little != kHostLittleEndian;
    if (sample_bytes == 2) {
        tif_undo_wide<std::uint16_t>(row, samples, samples_per_pixel, swap);
    } else {
        tif_undo_wide<std::uint32_t>(row, samples, samples_per_pixel, swap);
    }
}
