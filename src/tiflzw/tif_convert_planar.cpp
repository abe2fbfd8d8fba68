// Building one bitmap row from the current rows of the separate sample planes (PlanarConfiguration
// 2). Each plane row holds one sample of every pixel; planes the conversion needs must be present
// and as long as plane 0, otherwise the row stays zero.
#include <cstring>

#include "tiflzw/tif_internal.h"

namespace {

// Turns the current rows of separate sample planes into one bitmap row, keeping the top byte of
// each wide sample. Plane 0 sets the sample width and row length. Bits are first put in order in
// place, then the photometric case copies, widens or interleaves samples and records the bytes
// written, and whatever remains of the bitmap row is zeroed. Plane rows may be altered, so each
// call needs freshly loaded ones.
std::uint32_t tif_min(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(a < b ? a : b);
}

// True when planes 0 to count-1 are present and hold at least m bytes with plane 0's bits.
bool tif_planes_present(std::uint8_t* const* planes, const std::uint32_t* lengths,
                        std::uint32_t plane_count, const std::int16_t* bits, std::uint32_t count,
                        std::uint32_t m) {
    // The count is tested first, so the loop never indexes past the planes given.
    if (plane_count < count) return false;
    for (std::uint32_t p = 0; p < count; ++p) {
        // Equal widths matter because the callers use one byte offset for every plane. Longer
        // planes pass, and only their first m bytes are used.
        if (planes[p] == nullptr || lengths[p] < m || bits[p] != bits[0]) return false;
    }
    return true;
}

// Bytes per sample of 8-, 16- and 32-bit samples, 0 for any other width.
std::uint32_t tif_sample_bytes(std::int32_t bits) {
    return (bits == 8 || bits == 16 || bits == 32) ? static_cast<std::uint32_t>(bits) / 8 : 0;
}

}  // namespace

void tif_planes_convert(std::uint8_t* const* planes, const std::uint32_t* lengths,
                        std::uint32_t plane_count, const TifRowFormat& f, std::uint8_t* bitmap,
                        std::uint32_t bitmap_bytes) {
    std::uint32_t written = 0;
    // Plane 0 is checked before its length is read, since every later step depends on it.
    if (plane_count == 0 || planes[0] == nullptr) {
        std::memset(bitmap, 0, bitmap_bytes);
        return;
    }
    const std::uint32_t m = lengths[0];
    const std::int32_t bits = f.bits_per_sample[0];
    if (f.fill_order == kTifFillReversed) {
        for (std::uint32_t p = 0; p < plane_count && p < 4; ++p) {
            // Must precede any sample access. Four planes suffice because no case below reads
            // more, and the shorter length keeps the reversal inside each row.
            if (planes[p] != nullptr) tif_bits_reverse(planes[p], m < lengths[p] ? m : lengths[p]);
        }
    }
    const std::uint32_t sb = tif_sample_bytes(bits);
    // With byte order 0 the top byte comes last: 16-bit sample 3 is read at 3 * 2 + 1 = 7,
    // otherwise at 6.
    const std::uint32_t msb = f.byte_order == 0 && sb > 0 ? sb - 1 : 0;  // top byte of a sample
    // Only whole samples count: 7 bytes of 16-bit data give 3 positions.
    const std::uint32_t positions = sb > 0 ? m / sb : 0;
    std::uint8_t* const* pl = planes;
    switch (f.photometric) {
        case kTifWhiteIsZero:
            // Inverting whole bytes works for any sample width, so the case below can treat the
            // row as black-is-zero.
            for (std::uint32_t i = 0; i < m; ++i) pl[0][i] = static_cast<std::uint8_t>(~pl[0][i]);
            [[fallthrough]];
        case kTifBlackIsZero:
            if (bits == 1 || bits == 4 || bits == 8) {
                written = tif_min(m, bitmap_bytes);
                std::memcpy(bitmap, pl[0], written);
            } else if (bits == 2) {
                // Each byte's four pixels become two bytes of two 4-bit pixels.
                written = tif_min(std::uint64_t{m} * 2, bitmap_bytes);
                for (std::uint32_t i = 0; i < written; ++i) {
                    // Even output bytes take the high nibble, odd ones the low. For example, 0x1B
                    // holds pixels 0, 1, 2, 3 and becomes 0x01, 0x23.
                    const std::uint8_t pair = static_cast<std::uint8_t>(pl[0][i / 2] >> ((i % 2 == 0) ? 4 : 0));
                    bitmap[i] = static_cast<std::uint8_t>((((pair >> 2) & 3) << 4) | (pair & 3));
                }
            } else if (sb > 1) {
                written = tif_min(positions, bitmap_bytes);
                for (std::uint32_t i = 0; i < written; ++i) bitmap[i] = pl[0][std::size_t{i} * sb + msb];
            }
            break;
        case kTifRgb:
            if (sb > 0 && tif_planes_present(planes, lengths, plane_count, f.bits_per_sample, 3, m)) {
                // Whole pixels only: a 10-byte bitmap row takes 3 pixels, and its last byte is
                // zeroed at the end.
                const std::uint32_t n = tif_min(positions, bitmap_bytes / 3);
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::size_t at = std::size_t{i} * sb + msb;
                    // The bitmap stores blue, green, red, hence the reversed plane order.
                    bitmap[3 * i] = pl[2][at];
                    bitmap[3 * i + 1] = pl[1][at];
                    bitmap[3 * i + 2] = pl[0][at];
                }
                written = n * 3;
            } else if (bits == 1 && tif_planes_present(planes, lengths, plane_count, f.bits_per_sample, 3, m)) {
                const std::uint32_t n = tif_min(std::uint64_t{m} * 8, bitmap_bytes / 3);
                for (std::uint32_t i = 0; i < n; ++i) {
                    // The leftmost pixel is bit 7: pixel 10 lies in byte 1 at shift 5.
                    const std::uint32_t shift = 7 - (i % 8);
                    for (std::uint32_t c = 0; c < 3; ++c) {
                        bitmap[3 * i + c] = ((pl[2 - c][i / 8] >> shift) & 1) != 0 ? 255 : 0;
                    }
                }
                written = n * 3;
            }
            break;
        case kTifPalette:
            written = tif_min(m, bitmap_bytes);
            std::memcpy(bitmap, pl[0], written);
            break;
        case kTifSeparated:
            if (sb > 0 && tif_planes_present(planes, lengths, plane_count, f.bits_per_sample, 4, m)) {
                // Level 2 keeps the four inks as 4-byte pixels; any other level converts them to
                // 3-byte blue, green, red.
                const bool passthrough = f.color_space_level == 2;
                const std::uint32_t out_bytes = passthrough ? 4 : 3;
                const std::uint32_t n = tif_min(positions, bitmap_bytes / out_bytes);
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::size_t at = std::size_t{i} * sb + msb;
                    std::uint8_t* d = bitmap + std::size_t{i} * out_bytes;
                    if (passthrough) {
                        for (std::uint32_t c = 0; c < 4; ++c) d[c] = pl[c][at];
                    } else {
                        tif_cmyk_to_bgr(pl[0][at], pl[1][at], pl[2][at], pl[3][at], d);
                    }
                }
                written = n * out_bytes;
            }
            break;
        case kTifCieLab:
            if (sb > 0 && tif_planes_present(planes, lengths, plane_count, f.bits_per_sample, 3, m)) {
                const std::uint32_t n = tif_min(positions, bitmap_bytes / 3);
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::size_t at = std::size_t{i} * sb + msb;
                    // The a and b bytes are signed, so 0xF6 means -10, while lightness stays
                    // unsigned.
                    tif_lab_to_bgr(pl[0][at], static_cast<std::int8_t>(pl[1][at]),
                                   static_cast<std::int8_t>(pl[2][at]), bitmap + std::size_t{i} * 3);
                }
                written = n * 3;
            }
            break;
        default:
            break;
    }
    // Cases that converted nothing leave written at 0, which clears the whole row. written never
    // exceeds bitmap_bytes, so the subtraction cannot wrap.
    if (written < bitmap_bytes) std::memset(bitmap + written, 0, bitmap_bytes - written);
}
