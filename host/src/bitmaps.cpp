// Bitmaps: the image's bitmap with its palette, and the alpha bitmap of a TIFF read. Rows are
// kept top row first (row 0 is the first row in memory), each row padded to 32 bits as in a
// Windows DIB. New bitmaps are filled with 0xCD so that rows nobody delivered show.
#include <cstring>
#include <new>

#include "host_internal.h"
#include "vornhost/services.h"

namespace vornhost {
namespace {

// Pixels live in two rasters per image, the bitmap and the alpha bitmap, which share the code that
// creates, fills and exposes them. A raster must be created before rows can move. The row services
// take the lock, look up the handle, ask whether a fault is armed, check the arguments and only
// then copy. Broken calling rules are logged as contract violations, whereas armed faults and
// bitmaps above the size limit are plain failures without a log entry.
constexpr std::uint8_t kBitmapFill = 0xCD;
// One limit for all handles, applied when a bitmap or alpha bitmap is created; existing ones are
// not affected.
std::uint64_t g_bitmap_limit = kMaxObjectBytes;

// 1 bit gives 2 entries and 4 bits give 16. Everything from 8 bits up counts as 256, which also
// keeps the shift small, so a palette passed with a 24-bit header must have all 256 entries.
std::uint32_t palette_entries(std::uint16_t bit_count) {
    return bit_count >= 8 ? kVornPaletteEntries : (1u << bit_count);
}

// Checks one raster call; true when the call may move bytes.
bool raster_args_ok(const Raster& r, const void* row, std::int32_t index, std::int32_t bytes,
                    const char* service) {
    // This comes first because the row count and row size mean something only once a bitmap
    // exists.
    if (!r.present) {
        contract("%s: no bitmap", service);
        return false;
    }
    if (row == nullptr) {
        contract("%s: null row buffer (row %d)", service, index);
        return false;
    }
    // The sign is tested before the cast, which would turn -1 into a huge row number.
    if (index < 0 || static_cast<std::uint32_t>(index) >= r.rows) {
        contract("%s: row %d outside the bitmap of %u rows", service, index, r.rows);
        return false;
    }
    // Fewer bytes than a full row are accepted; the rest of the row then keeps its previous
    // content.
    if (bytes < 0 || static_cast<std::uint32_t>(bytes) > r.row_bytes) {
        contract("%s: %d bytes for a row of %u (row %d)", service, bytes, r.row_bytes, index);
        return false;
    }
    return true;
}

std::int32_t raster_store(VornHandle h, const std::uint8_t* row, std::int32_t index,
                          std::int32_t bytes, bool alpha, const char* service) {
    VH_LOCK();
    Entry* e = registry_find(h, service);
    if (e == nullptr) return 1;
    if (fault_hit(VH_FAULT_RASTER_SET, nullptr)) return 1;
    Raster& r = alpha ? e->image.alpha : e->image.bitmap;
    if (!raster_args_ok(r, row, index, bytes, service)) return 1;
    if (bytes > 0 && !r.discards) {  // a bitmap of width 0 has no pixel storage at all
        std::memcpy(r.pixels.data() + static_cast<std::size_t>(index) * r.row_bytes, row,
                    static_cast<std::size_t>(bytes));
    }
    r.row_set[static_cast<std::size_t>(index)] = 1;
    return 0;
}

const std::uint8_t* raster_row(VornHandle h, std::int32_t row, bool alpha, const char* service) {
    VH_LOCK();
    Entry* e = registry_find(h, service);
    if (e == nullptr) return nullptr;
    const Raster& r = alpha ? e->image.alpha : e->image.bitmap;
    if (!r.present || r.discards || row < 0 || static_cast<std::uint32_t>(row) >= r.rows)
        return nullptr;
    return r.pixels.data() + static_cast<std::size_t>(row) * r.row_bytes;
}

}  // namespace

// The ok flag tells a valid width of 0, whose rows have 0 bytes, from a refused header, which also
// returns 0.
std::uint32_t dib_row_bytes(const VornDibHeader& h, bool* ok) {
    *ok = false;
    if (h.width < 0 || h.bit_count == 0 || h.bit_count > 64) return 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(h.width) * h.bit_count;
    // Rounds up to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8 bytes.
    const std::uint64_t bytes = (bits + 31) / 32 * 4;
    // Row sizes are handed out as signed 32-bit values, so a larger one could not be returned.
    if (bytes > INT32_MAX) return 0;
    *ok = true;
    return static_cast<std::uint32_t>(bytes);
}

bool raster_create(Raster& r, const VornDibHeader& h, bool discards, const char* service) {
    bool ok = false;
    const std::uint32_t row_bytes = dib_row_bytes(h, &ok);
    if (!ok) {
        contract("%s: absurd bitmap header (width %d, %u bits)", service, h.width, h.bit_count);
        return false;
    }
    const std::int64_t height = h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height;
    const std::uint64_t total =
        discards ? 0 : static_cast<std::uint64_t>(row_bytes) * static_cast<std::uint64_t>(height);
    if (total > g_bitmap_limit || static_cast<std::uint64_t>(height) > g_bitmap_limit) {
        return false;  // too big for this host: a plain failure
    }
    Raster fresh;
    fresh.discards = discards;
    try {
        fresh.pixels.assign(static_cast<std::size_t>(total), kBitmapFill);
        fresh.row_set.assign(static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    fresh.present = true;
    fresh.header = h;
    fresh.row_bytes = row_bytes;
    fresh.rows = static_cast<std::uint32_t>(height);
    r = std::move(fresh);
    return true;
}

}  // namespace vornhost

using namespace vornhost;

extern "C" {

// The last three parameters are ignored. The header is filled in before it is judged, so after a
// result of 1 it still holds the given width and height, with size_image 0.
std::int32_t VORN_CALL Hst_DIB_init(VornDibHeader* header, std::int32_t width, std::int32_t height,
                                    std::int32_t bits, std::int32_t, std::int32_t, std::int32_t) {
    VH_LOCK();
    if (header == nullptr) {
        contract("Hst_DIB_init: null header");
        return 1;
    }
    *header = VornDibHeader{};
    header->size = sizeof(VornDibHeader);
    header->width = width;
    header->height = height;
    header->planes = 1;
    header->bit_count = static_cast<std::uint16_t>(bits);
    bool ok = false;
    const std::uint32_t row_bytes = dib_row_bytes(*header, &ok);
    const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    const std::uint64_t size = static_cast<std::uint64_t>(row_bytes) * rows;
    // The test on bits is needed besides ok because the header field keeps only 16 bits: 65537
    // would be stored as 1 and look valid.
    if (!ok || bits <= 0 || bits > 0xFFFF || size > UINT32_MAX) return 1;  // size_image stays 0
    header->size_image = static_cast<std::uint32_t>(size);
    return 0;
}

std::int32_t VORN_CALL Hst_DIB_bytes_per_raster_get(const VornDibHeader* header) {
    VH_LOCK();
    if (header == nullptr) {
        contract("Hst_DIB_bytes_per_raster_get: null header");
        return 0;
    }
    bool ok = false;
    const std::uint32_t bytes = dib_row_bytes(*header, &ok);
    // A width of 0 also returns 0 but is valid, so it is not logged.
    if (!ok) {
        contract("Hst_DIB_bytes_per_raster_get: absurd header (width %d, %u bits)", header->width,
                 header->bit_count);
    }
    return static_cast<std::int32_t>(bytes);
}

std::int32_t VORN_CALL Hst_IO_DIB_create(VornHandle h, const VornDibHeader* header,
                                         const VornRgbQuad* palette) {
    VH_LOCK();
    Entry* e = registry_find(h, "Hst_IO_DIB_create");
    if (e == nullptr) return 1;
    if (fault_hit(VH_FAULT_DIB_CREATE, nullptr)) return 1;
    if (header == nullptr) {
        contract("Hst_IO_DIB_create: null header");
        return 1;
    }
    if (!raster_create(e->image.bitmap, *header, e->image.discard_rows, "Hst_IO_DIB_create"))
        return 1;
    std::memset(e->image.palette, 0, sizeof e->image.palette);
    if (palette != nullptr) {
        std::memcpy(e->image.palette, palette,
                    palette_entries(header->bit_count) * sizeof(VornRgbQuad));
    }
    return 0;
}

std::int32_t VORN_CALL Hst_IO_DIB_get(VornHandle h, VornDibHeader* header, VornRgbQuad* palette) {
    VH_LOCK();
    Entry* e = registry_find(h, "Hst_IO_DIB_get");
    if (e == nullptr) return 1;
    // Placed ahead of the fault and bitmap checks, so the cursors restart even when this call then
    // fails.
    tags_rewind(e->image);  // a write begins here: hand the repeated tags out from the start
    if (fault_hit(VH_FAULT_DIB_GET, nullptr)) return 1;
    if (!e->image.bitmap.present) return 1;
    if (header == nullptr) {
        contract("Hst_IO_DIB_get: null header");
        return 1;
    }
    *header = e->image.bitmap.header;
    // Only as many entries as the depth has are written, 2 for a 1-bit bitmap; the rest of the
    // caller's array is untouched.
    if (palette != nullptr) {
        std::memcpy(palette, e->image.palette,
                    palette_entries(e->image.bitmap.header.bit_count) * sizeof(VornRgbQuad));
    }
    return 0;
}

std::int32_t VORN_CALL Hst_IO_raster_set(VornHandle h, const std::uint8_t* row, std::int32_t index,
                                         std::int32_t bytes) {
    return raster_store(h, row, index, bytes, false, "Hst_IO_raster_set");
}

std::int32_t VORN_CALL Hst_IO_alpha_raster_set(VornHandle h, const std::uint8_t* row,
                                               std::int32_t index, std::int32_t bytes) {
    // Shares the raster set fault with the main bitmap, so calls of both services advance the same
    // count.
    return raster_store(h, row, index, bytes, true, "Hst_IO_alpha_raster_set");
}

std::int32_t VORN_CALL Hst_IO_raster_get(VornHandle h, std::uint8_t* row, std::int32_t index,
                                         std::int32_t bytes) {
    VH_LOCK();
    Entry* e = registry_find(h, "Hst_IO_raster_get");
    if (e == nullptr) return 1;
    if (fault_hit(VH_FAULT_RASTER_GET, nullptr)) return 1;
    const Raster& r = e->image.bitmap;
    if (!raster_args_ok(r, row, index, bytes, "Hst_IO_raster_get")) return 1;
    if (r.discards) {
        contract("Hst_IO_raster_get: the bitmap keeps no pixels (row %d)", index);
        return 1;
    }
    if (bytes > 0) {
        std::memcpy(row, r.pixels.data() + static_cast<std::size_t>(index) * r.row_bytes,
                    static_cast<std::size_t>(bytes));
    }
    return 0;
}

// ---- Control ----

VORNHOST_API const VornDibHeader* vh_bitmap_header(VornHandle h) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_bitmap_header");
    // This is the host's own header, not a copy, so a later create on the same handle changes what
    // the caller sees.
    return e != nullptr && e->image.bitmap.present ? &e->image.bitmap.header : nullptr;
}

VORNHOST_API const VornRgbQuad* vh_bitmap_palette(VornHandle h) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_bitmap_palette");
    return e != nullptr && e->image.bitmap.present ? e->image.palette : nullptr;
}

VORNHOST_API const std::uint8_t* vh_bitmap_row(VornHandle h, std::int32_t row) {
    return raster_row(h, row, false, "vh_bitmap_row");
}

VORNHOST_API std::int32_t vh_bitmap_rows_set(VornHandle h) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_bitmap_rows_set");
    if (e == nullptr) return 0;
    std::int32_t n = 0;
    // The flags are 0 or 1, so their sum is the number of distinct rows.
    for (std::uint8_t set : e->image.bitmap.row_set) n += set;
    return n;
}

VORNHOST_API void vh_bitmap_discard(VornHandle h, std::int32_t on) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_bitmap_discard");
    if (e != nullptr) e->image.discard_rows = on != 0;
}

VORNHOST_API void vh_bitmap_limit_set(std::uint32_t max_bytes) {
    VH_LOCK();
    // Zero and values above the built-in maximum both select that maximum, so the limit can only
    // be lowered.
    g_bitmap_limit = max_bytes == 0 || max_bytes > kMaxObjectBytes ? kMaxObjectBytes : max_bytes;
}

VORNHOST_API std::int32_t vh_alpha_create(VornHandle h, const VornDibHeader* header) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_alpha_create");
    if (e == nullptr || header == nullptr) return 1;
    return raster_create(e->image.alpha, *header, e->image.discard_rows, "vh_alpha_create") ? 0 : 1;
}

VORNHOST_API const std::uint8_t* vh_alpha_row(VornHandle h, std::int32_t row) {
    return raster_row(h, row, true, "vh_alpha_row");
}

}  // extern "C"
