// What the reader recorded about a GIF image comes back here: the screen and image tag groups,
// the extension records before and after the image, and the graphic control extension that is
// synthesized from the image attributes when no records precede the image.
#include <cstdint>
#include <cstring>

#include "extension_entry/host.h"
#include "gifwrite/gif_write.h"

namespace {

constexpr std::uint8_t kNoTransparentIndex = 0xFF;  // the low byte of "none" (-1)
constexpr std::uint32_t kDelayMask = 0xFFFF;        // the block carries a 16-bit delay

std::int32_t gif_tag_missing() { return VORN_FAIL(kModuleGifwrite, kErrGifTagMissing, 0, 0); }

bool gif_tags_present(VornHandle h) { return g_host.Hst_IO_tag_get_exists(h) != 0; }

bool gif_word_tag_get(VornHandle h, std::int32_t number, std::uint16_t* field) {
    return g_host.Hst_IO_tag_word_get(h, number, field) != 0;
}

bool gif_byte_tag_get(VornHandle h, std::int32_t number, std::uint8_t* field) {
    return g_host.Hst_IO_tag_byte_get(h, number, field) != 0;
}

// The table passed in must have room for kGifColorTableBytes, because that full size goes to the
// host however few colours the image uses.
bool gif_table_tag_get(VornHandle h, std::int32_t number, std::uint8_t* table) {
    std::int32_t type = kTagTypeBlob;
    return g_host.Hst_IO_tag_get(h, number, &type, table, kGifColorTableBytes) != 0;
}

// The next record stored under a repeated tag number; null when there is none.
const void* gif_record_tag_get(VornHandle h, std::int32_t number) {
    // Unlike the colour tables, a record is asked for with size 0 and the address of a pointer, so
    // what comes back is a reference to the record. Nothing in this file frees it.
    std::int32_t type = kTagTypeBlob;
    void* record = nullptr;
    if (g_host.Hst_IO_tag_get(h, number, &type, &record, 0) == 0) return nullptr;
    return record;
}

// count records of a repeated tag number, written in the order the host hands them out.
std::int32_t gif_records_write(VornHandle h, std::int32_t number, std::uint16_t count,
                               GifLead* lead) {
    // Each pass asks for the same tag number again and relies on the host moving on to the next
    // record, so an extra read in here would skip one. If the host runs out before count, the
    // missing-tag error is returned with the earlier records already written. A count of 0 writes
    // nothing.
    for (std::uint16_t i = 0; i < count; ++i) {
        const void* record = gif_record_tag_get(h, number);
        if (record == nullptr) return gif_tag_missing();
        // The same lead goes to every record, but only the first introducer is held back: taking
        // it clears hold, and later blocks write theirs normally.
        const std::int32_t status = gif_extension_record_write(h, record, lead);
        if (status != 0) return status;
    }
    return 0;
}

// A record whose data reference is null although it counts data bytes cannot be written.
std::int32_t gif_record_data_check(std::uint32_t label, std::uint32_t length,
                                   const std::uint8_t* data) {
    // A length of 0 passes even with null data, since there is nothing to read. A length of 12
    // with null data fails, reporting the label and the 12.
    if (length == 0 || data != nullptr) return 0;
    return VORN_FAIL(kModuleGifwrite, kErrGifBadLabel, label, length);
}

// First palette entry of the bitmap equal to the transparent colour (blue, green, red), or -1.
std::int32_t gif_transparent_index_find(VornHandle h, const VornDibHeader* dib,
                                        const VornRgbQuad* palette) {
    std::uint8_t colour[4] = {};
    if (g_host.Hst_IO_attribute_get(h, kAttrTransparentColor, colour) == 0) return -1;
    // Bit counts 1, 4 and 8 give 2, 16 and 256 entries, so the palette must hold that many and a
    // found index always fits in a byte.
    const std::int32_t entries = 1 << dib->bit_count;
    for (std::int32_t i = 0; i < entries; ++i) {
        // The fourth byte of colour takes no part in the match. When the palette holds the colour
        // twice, the lower index wins, and pixels using the other entry stay opaque.
        if (palette[i].blue == colour[0] && palette[i].green == colour[1] &&
            palette[i].red == colour[2]) {
            return i;
        }
    }
    return -1;
}

std::int32_t gif_control_ext_synthesize(VornHandle h, const VornDibHeader* dib,
                                        const VornRgbQuad* palette, GifLead* lead) {
    VornWord delay = 0;  // the answer is not examined: an unset delay stays 0
    g_host.Hst_IO_attribute_get(h, kAttrDelay, &delay);
    const std::int32_t index = gif_transparent_index_find(h, dib, palette);
    // No label is set here, because the record goes straight to gif_control_ext_write and not
    // through the dispatch on labels.
    GifGraphicControlRecord record{};
    record.packed = index >= 0 ? kGifGcTransparentFlag : 0;
    // Only the low 16 bits are kept, without clamping: 65541 goes out as 5.
    record.delay = static_cast<std::uint32_t>(delay & kDelayMask);
    // Index 255 is also a real entry of a 256-colour palette, so the flag in packed, not this
    // value, tells whether there is transparency.
    record.transparent_index = index >= 0 ? static_cast<std::uint8_t>(index) : kNoTransparentIndex;
    return gif_control_ext_write(h, &record, lead);
}

}  // namespace

void gif_palette_to_table(const VornRgbQuad* palette, std::uint32_t bits, std::uint8_t* table) {
    // With bits 4 this fills 16 triples, 48 bytes, and leaves the rest of the table as it was;
    // bits 8 fills all 768.
    const std::uint32_t entries = 1u << bits;
    for (std::uint32_t i = 0; i < entries; ++i) {
        table[3 * i] = palette[i].red;
        table[3 * i + 1] = palette[i].green;
        table[3 * i + 2] = palette[i].blue;
    }
}

std::int32_t gif_screen_tags_read(VornHandle h, GIF_HEADER* header) {
    // Without tags the header is left untouched and the call succeeds, so the values the caller
    // put there stand.
    if (!gif_tags_present(h)) return 0;
    // The chain stops at the first missing tag. Fields read before it have already been
    // overwritten, so the header is a mix of old and new values after a failure.
    const bool found = gif_word_tag_get(h, TAG_GIF_SCREEN_WIDTH, &header->screen_width) &&
                       gif_word_tag_get(h, TAG_GIF_SCREEN_HEIGHT, &header->screen_height) &&
                       gif_byte_tag_get(h, TAG_GIF_SCREEN_FLAGS, &header->screen_flags) &&
                       gif_byte_tag_get(h, TAG_GIF_BACKGROUND_INDEX, &header->background_index) &&
                       gif_byte_tag_get(h, TAG_GIF_ASPECT_RATIO, &header->aspect_ratio) &&
                       gif_table_tag_get(h, TAG_GIF_GLOBAL_PALETTE, header->global_table);
    return found ? 0 : gif_tag_missing();
}

std::int32_t gif_image_tags_read(VornHandle h, GIF_HEADER* header) {
    if (!gif_tags_present(h)) return 0;
    const bool found = gif_word_tag_get(h, TAG_GIF_IMAGE_LEFT, &header->image_left) &&
                       gif_word_tag_get(h, TAG_GIF_IMAGE_TOP, &header->image_top) &&
                       gif_byte_tag_get(h, TAG_GIF_IMAGE_FLAGS, &header->image_flags) &&
                       gif_table_tag_get(h, TAG_GIF_LOCAL_PALETTE, header->local_table);
    return found ? 0 : gif_tag_missing();
}

std::int32_t gif_leading_extensions_write(VornHandle h, const VornDibHeader* dib,
                                          const VornRgbQuad* palette, GifLead* lead) {
    // Stays 0 when the host has no tags, which leads to the same synthesized block as a stored
    // count of 0.
    std::uint16_t count = 0;
    if (gif_tags_present(h)) {
        if (!gif_word_tag_get(h, TAG_GIF_EXTENSION_COUNT, &count)) return gif_tag_missing();
        const std::int32_t status = gif_records_write(h, TAG_GIF_EXTENSION, count, lead);
        if (status != 0) return status;
    }
    // Any stored record suppresses the synthesized block, even if it is only a comment; the delay
    // and transparent colour attributes are then not consulted.
    return count == 0 ? gif_control_ext_synthesize(h, dib, palette, lead) : 0;
}

std::int32_t gif_trailing_extensions_write(VornHandle h) {
    if (!gif_tags_present(h)) return 0;
    std::uint16_t count = 0;
    if (!gif_word_tag_get(h, TAG_GIF_TRAILING_EXTENSION_COUNT, &count)) return gif_tag_missing();
    // These blocks follow the image, so none of them can begin an appended page and no lead is
    // needed.
    return gif_records_write(h, TAG_GIF_TRAILING_EXTENSION, count, nullptr);
}

std::int32_t gif_extension_record_write(VornHandle h, const void* record, GifLead* lead) {
    std::uint32_t label = 0;
    // Every record type begins with its 32-bit label, which has to be read before the record can
    // be cast to the right type. Copying it out makes no assumption about the pointer's alignment.
    std::memcpy(&label, record, sizeof label);
    std::int32_t status = 0;
    switch (label) {
        case GIF_LABEL_PLAIN_TEXT: {
            const auto* text = static_cast<const GifPlainTextRecord*>(record);
            status = gif_record_data_check(label, text->length, text->data);
            return status != 0 ? status : gif_text_ext_write(h, text, lead);
        }
        // This record goes out without the data check the other three labels get, as that check is
        // for records with a length and a data reference.
        case GIF_LABEL_GRAPHIC_CONTROL:
            return gif_control_ext_write(h, static_cast<const GifGraphicControlRecord*>(record),
                                         lead);
        case GIF_LABEL_COMMENT: {
            const auto* comment = static_cast<const GifCommentRecord*>(record);
            status = gif_record_data_check(label, comment->length, comment->data);
            return status != 0 ? status : gif_comment_ext_write(h, comment, lead);
        }
        case GIF_LABEL_APPLICATION: {
            const auto* app = static_cast<const GifApplicationRecord*>(record);
            status = gif_record_data_check(label, app->length, app->data);
            return status != 0 ? status : gif_app_ext_write(h, app, lead);
        }
        default: return VORN_FAIL(kModuleGifwrite, kErrGifBadLabel, 0, 0);
    }
}
