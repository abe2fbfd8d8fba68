/*
 * Turns the state a call left at the host into short text lines that can be compared between two
 * runs. Bulk content such as rows, palette and tag values is folded into 64-bit hashes, while
 * sizes, counts and error codes stay readable, so a mismatch hints at what changed. Records are
 * hashed field by field, because they hold pointers that differ from run to run.
 */
#include "support/host_digest.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/harness.h"
#include "vornlzw/gif_types.h"

namespace vorn_test {
namespace {

// The fields of one extension record, its data by content.
void record_add(Fnv& f, const void* blob) {
    // The label is read before the record type is known, which works because all four record types
    // begin with it.
    std::uint32_t label = 0;
    std::memcpy(&label, blob, sizeof label);
    f.add_word(label);
    switch (label) {
        case GIF_LABEL_GRAPHIC_CONTROL: {
            const auto* r = static_cast<const GifGraphicControlRecord*>(blob);
            f.add_word(r->packed);
            f.add_word(r->delay);
            f.add_word(r->transparent_index);
            break;
        }
        case GIF_LABEL_PLAIN_TEXT: {
            const auto* r = static_cast<const GifPlainTextRecord*>(blob);
            for (std::uint32_t v :
                 {r->grid_left, r->grid_top, r->grid_width, r->grid_height, r->cell_width,
                  r->cell_height, r->foreground_index, r->background_index, r->length}) {
                f.add_word(v);
            }
            // The length is hashed even when data is null, so an empty record still leaves a
            // trace.
            if (r->data != nullptr) f.add(r->data, r->length);
            break;
        }
        case GIF_LABEL_COMMENT: {
            const auto* r = static_cast<const GifCommentRecord*>(blob);
            f.add_word(r->length);
            if (r->data != nullptr) f.add(r->data, r->length);
            break;
        }
        case GIF_LABEL_APPLICATION: {
            const auto* r = static_cast<const GifApplicationRecord*>(blob);
            f.add(r->identifier, sizeof r->identifier);
            f.add(r->auth_code, sizeof r->auth_code);
            f.add_word(r->length);
            if (r->data != nullptr) f.add(r->data, r->length);
            break;
        }
        // An unknown label adds nothing beyond the label itself, since its layout is not known.
        default: break;
    }
}

}  // namespace

// Continues from the current h, so adding "ab" equals adding "a" and then "b". The XOR must come
// before the multiplication, as FNV-1a demands, and the product wraps modulo 2^64.
void Fnv::add(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
}

std::string Fnv::hex() const {
    // Sixteen hex digits and the terminating zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string bitmap_digest(VornHandle h) {
    const VornDibHeader* hdr = vh_bitmap_header(h);
    if (hdr == nullptr) return "nobitmap";
    std::ostringstream out;
    out << hdr->width << 'x' << hdr->height << 'x' << hdr->bit_count;
    const std::int32_t row_bytes = Hst_DIB_bytes_per_raster_get(hdr);
    // Rows and palette get separate hashes, so a failed comparison shows which of them differs.
    Fnv rows;
    for (std::int32_t y = 0; y < hdr->height; ++y) {
        const std::uint8_t* row = vh_bitmap_row(h, y);
        if (row != nullptr) rows.add(row, static_cast<std::size_t>(row_bytes));
    }
    Fnv palette;
    palette.add(vh_bitmap_palette(h), sizeof(VornRgbQuad) * kVornPaletteEntries);
    out << " rows=" << rows.hex() << " palette=" << palette.hex()
        << " delivered=" << vh_bitmap_rows_set(h);
    return out.str();
}

std::string gif_tags_digest(VornHandle h) {
    Fnv f;
    std::ostringstream out;
    out << "tags";
    // Walks the numbers as one unbroken range, so the counts appear in a fixed order: "tags=1,0,2"
    // means one value under the first number, none under the second and two under the third.
    for (std::int32_t number = TAG_GIF_ASPECT_RATIO; number <= TAG_GIF_TRAILING_EXTENSION;
         ++number) {
        const std::int32_t n = vh_tag_count(h, number);
        out << (number == TAG_GIF_ASPECT_RATIO ? '=' : ',') << n;
        for (std::int32_t i = 0; i < n; ++i) {
            std::uint32_t value = 0;
            // A nonzero answer marks a plain value; otherwise the entry is tried as a blob.
            if (vh_tag_value(h, number, i, &value) != 0) {
                f.add_word(value);
                continue;
            }
            std::uint32_t size = 0;
            const void* blob = vh_tag_blob(h, number, i, &size);
            if (blob == nullptr) continue;
            // Extension records contain a data address, so hashing their raw bytes would differ
            // between equal runs. Colour tables hold no address and are hashed whole.
            if (number == TAG_GIF_EXTENSION || number == TAG_GIF_TRAILING_EXTENSION) {
                record_add(f, blob);
            } else {
                f.add(blob, size);
            }
        }
    }
    out << " values=" << f.hex();
    return out.str();
}

std::string errors_and_books() {
    std::ostringstream out;
    out << "errors=";
    // A write error prints as "-2071(0 8192),": the code, then its two arguments.
    for (const VhErrorRecord& r : errors()) out << r.code << '(' << r.a << ' ' << r.b << "),";
    // Only the presence of contract messages is reported, not their text, so two runs with
    // different messages compare equal here.
    out << " leaks=" << vh_mem_outstanding_total()
        << " contract=" << (contract_log().empty() ? "clean" : "logged");
    return out.str();
}

}  // namespace vorn_test
