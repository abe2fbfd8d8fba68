// GIF_write and its driver: one call writes one image, either as a new GIF stream at the current
// position or as a further image over the trailer of the GIF stream found there.
#include "gifwrite/gif_write.h"

#include <cstdint>
#include <cstring>

#include "extension_entry/host.h"
#include "vornlzw/vornlzw.h"

namespace {

constexpr std::uint32_t kVersion87 = 87;
constexpr std::uint32_t kVersion89 = 89;  // only this exact value writes blocks before the image

bool gif_signature_is(const GIF_HEADER& header) {
    return std::memcmp(header.signature, "GIF", 3) == 0 &&
           (std::memcmp(header.version, "87a", 3) == 0 ||
            std::memcmp(header.version, "89a", 3) == 0);
}

std::int32_t gif_seek_to(VornHandle h, std::int32_t position) {
    if (g_host.Hst_IO_seek(h, position, kSeekStart) >= 0) return 0;
    return VORN_FAIL(kModuleGifwrite, kErrSeek, 0, 0);
}

// One byte that must go out (the trailer, the first byte of an appended page): -2393 with the
// position after the failed write.
std::int32_t gif_byte_write(VornHandle h, std::uint8_t value) {
    if (g_host.Hst_IO_byte_write(h, &value) == 1) return 0;
    return VORN_FAIL(kModuleGifwrite, kErrGifByteWrite, g_host.Hst_IO_tell(h), 0);
}

// Finds T, the trailer the new page is written over, and leaves the stream at T + 1. After the
// image count the stream stands behind the old trailer, or at the end of a stream that has none;
// the byte stepped back over is read back to tell the two apart, so the last byte of the last
// block is never taken for a trailer. A stream without one gets a trailer first, at its end, so
// that every append begins on a trailer that stays in place until the page is complete.
std::int32_t gif_append_position_find(VornHandle h, std::int32_t* trailer) {
    const std::int32_t stop = g_host.Hst_IO_tell(h);
    *trailer = stop;
    if (stop > 0) {
        const std::int32_t status = gif_seek_to(h, stop - 1);
        if (status != 0) return status;
        std::uint8_t last = 0;
        if (g_host.Hst_IO_byte_read(h, &last) != 1) {
            // The byte just walked over cannot be read back: where the image goes is unknown,
            // which is reported as a failed positioning (a = the byte's position, b = 1).
            return VORN_FAIL(kModuleGifwrite, kErrSeek, stop - 1, 1);
        }
        if (last == gif_block_byte(GifBlock::Trailer)) {
            *trailer = stop - 1;
            return 0;
        }
    }
    return gif_byte_write(h, gif_block_byte(GifBlock::Trailer));
}

// The append test: a GIF stream with at least one image at the current position.
std::int32_t gif_append_test(VornHandle h, VornMemTag mem_tag, GIF_HEADER* header, bool* append,
                             std::int32_t* trailer) {
    *append = false;
    if (gif_screen_read(h, mem_tag, header) != 0 || !gif_signature_is(*header)) return 0;
    std::int32_t count = 0;
    const std::int32_t status = gif_image_count(h, mem_tag, &count);
    if (status != 0 || count < 1) return status;
    *append = true;
    return gif_append_position_find(h, trailer);
}

// Signature, version, logical screen and global colour table of a new stream: defaults from the
// bitmap, replaced by the screen tag group when the host holds it.
std::int32_t gif_new_stream_begin(VornHandle h, std::int32_t start, const GIF_PARAMS* params,
                                  const VornDibHeader* dib, const VornRgbQuad* palette,
                                  GIF_HEADER* header) {
    *header = GIF_HEADER{};
    std::memcpy(header->signature, "GIF", 3);
    // The append test may have read ahead.
    std::int32_t status = gif_seek_to(h, start);
    if (status != 0) return status;
    std::memcpy(header->version, params->version == kVersion87 ? "87a" : "89a", 3);
    status = gif_header_write(h, header);
    if (status != 0) return status;

    const std::uint32_t bits = dib->bit_count;
    header->screen_width = static_cast<std::uint16_t>(dib->width);
    header->screen_height = static_cast<std::uint16_t>(dib->height);
    header->screen_flags = static_cast<std::uint8_t>(kGifFlagColorTable | (bits - 1));
    gif_palette_to_table(palette, bits, header->global_table);
    status = gif_screen_tags_read(h, header);
    if (status != 0) return status;
    return gif_screen_write(h, header);
}

// An appended image brings its own colour table unless the stream's global table is the bitmap's
// palette exactly: same number of entries and the same colours.
bool gif_local_table_needed(const GIF_HEADER& header, const VornDibHeader* dib,
                            const VornRgbQuad* palette) {
    const std::uint32_t bits = dib->bit_count;
    if ((header.screen_flags & kGifFlagColorTable) == 0) return true;
    if (bits != static_cast<std::uint32_t>((header.screen_flags & kGifFlagSizeMask) + 1)) {
        return true;
    }
    const std::uint32_t entries = 1u << bits;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* rgb = &header.global_table[3 * i];
        if (rgb[0] != palette[i].red || rgb[1] != palette[i].green || rgb[2] != palette[i].blue) {
            return true;
        }
    }
    return false;
}

// Image descriptor, local colour table and image data.
std::int32_t gif_image_write(VornHandle h, VornMemTag mem_tag, const GIF_PARAMS* params,
                             bool append, const VornDibHeader* dib, const VornRgbQuad* palette,
                             GIF_HEADER* header, GifLead* lead) {
    const std::uint32_t bits = dib->bit_count;
    header->image_left = 0;
    header->image_top = 0;
    header->image_width = static_cast<std::uint16_t>(dib->width);
    header->image_height = static_cast<std::uint16_t>(dib->height);
    header->image_flags = params->interlaced != 0 ? kGifFlagInterlaced : 0;
    if (append && gif_local_table_needed(*header, dib, palette)) {
        header->image_flags |= static_cast<std::uint8_t>(kGifFlagColorTable | (bits - 1));
    }
    gif_palette_to_table(palette, bits, header->local_table);
    std::int32_t status = gif_image_tags_read(h, header);
    if (status == 0) status = gif_image_descriptor_write(h, header, lead);
    if (status != 0) return status;
    // The interlace bit just written decides the row order, so the data always match the
    // descriptor, also when an image flags tag disagrees with the record.
    GIF_PARAMS order = *params;
    order.interlaced = (header->image_flags & kGifFlagInterlaced) != 0 ? 1 : 0;
    return gif_lzw_encode(h, mem_tag, dib, &order);
}

// Everything from the first block before the image to the trailer; the first byte goes to lead
// when there is one.
std::int32_t gif_image_blocks_write(VornHandle h, VornMemTag mem_tag, const GIF_PARAMS* params,
                                    bool append, const VornDibHeader* dib,
                                    const VornRgbQuad* palette, GIF_HEADER* header, GifLead* lead) {
    std::int32_t status = 0;
    if (params->version == kVersion89) status = gif_leading_extensions_write(h, dib, palette, lead);
    if (status == 0)
        status = gif_image_write(h, mem_tag, params, append, dib, palette, header, lead);
    if (status == 0) status = gif_trailing_extensions_write(h);
    if (status == 0) status = gif_byte_write(h, gif_block_byte(GifBlock::Trailer));
    return status;
}

// An appended page, the stream standing at T + 1 (T the old trailer): the page from its second
// byte on and the new trailer, then its first byte over the old trailer, then the stream put
// after the new trailer. A host whose writes keep failing once one has failed (a full disk, a
// closed pipe) thus never finds the old trailer overwritten by a page it could not finish: every
// failure before the write at T leaves the stream reading as it did (bytes after T are past its
// trailer). When the stream cannot be put after the new trailer, the old trailer goes back.
std::int32_t gif_append_page_write(VornHandle h, VornMemTag mem_tag, const GIF_PARAMS* params,
                                   const VornDibHeader* dib, const VornRgbQuad* palette,
                                   GIF_HEADER* header, std::int32_t trailer) {
    GifLead lead;
    lead.hold = true;
    std::int32_t status =
        gif_image_blocks_write(h, mem_tag, params, true, dib, palette, header, &lead);
    if (status != 0) return status;
    const std::int32_t end = g_host.Hst_IO_tell(h);
    status = gif_seek_to(h, trailer);
    if (status == 0) status = gif_byte_write(h, lead.byte);
    if (status == 0 && g_host.Hst_IO_seek(h, end, kSeekStart) < 0) {
        const std::uint8_t old_trailer = gif_block_byte(GifBlock::Trailer);
        if (g_host.Hst_IO_seek(h, trailer, kSeekStart) >= 0)
            g_host.Hst_IO_byte_write(h, &old_trailer);
        status = VORN_FAIL(kModuleGifwrite, kErrSeek, 0, 0);
    }
    return status;
}

// Bit counts the encoder takes (1, 4, 8) and sizes an image descriptor holds.
std::int32_t gif_bitmap_check(const VornDibHeader* dib) {
    const std::uint32_t bits = dib->bit_count;
    if (bits != 1 && bits != 4 && bits != 8) {
        return VORN_FAIL(kModuleGifwrite, kErrGifTooManyBits, bits, 0);
    }
    if (dib->width <= 0 || dib->width > kGifMaxDimension || dib->height <= 0 ||
        dib->height > kGifMaxDimension) {
        return VORN_FAIL(kModuleGifwrite, kErrGifBadDimensions, dib->width, dib->height);
    }
    return 0;
}

}  // namespace

std::int32_t gif_stream_write(VornHandle h, VornMemTag mem_tag, const GIF_PARAMS* params,
                              std::int32_t page, const VornDibHeader* dib,
                              const VornRgbQuad* palette) {
    g_host.Hst_IO_byte_order_set(h, kByteOrderIntel);
    const std::int32_t start = g_host.Hst_IO_tell(h);
    GIF_HEADER header{};
    bool append = false;
    std::int32_t trailer = 0;
    std::int32_t status = 0;
    if (page != 1) status = gif_append_test(h, mem_tag, &header, &append, &trailer);
    if (status != 0) return status;
    if (append) return gif_append_page_write(h, mem_tag, params, dib, palette, &header, trailer);
    status = gif_new_stream_begin(h, start, params, dib, palette, &header);
    if (status == 0)
        status = gif_image_blocks_write(h, mem_tag, params, false, dib, palette, &header, nullptr);
    return status;
}

extern "C" {

std::int32_t VORN_CALL GIF_write(VornHandle h, const GIF_PARAMS* params, std::int32_t page,
                                 VornWord, VornWord) {
    const std::int32_t start = g_host.Hst_IO_tell(h);
    const VornMemTag mem_tag = g_host.Hst_AF_mem_unique_tag_get();
    const GIF_PARAMS record = params != nullptr ? *params : kGifParamsDefault;
    VornDibHeader dib{};
    VornRgbQuad palette[kVornPaletteEntries]{};
    std::int32_t status = 0;
    if (g_host.Hst_IO_DIB_get(h, &dib, palette) != 0) {
        status = VORN_REPORT(kModuleGifwrite, kErrNoBitmap, 0, 0);
    } else {
        status = gif_bitmap_check(&dib);
    }
    if (status == 0) status = gif_stream_write(h, mem_tag, &record, page, &dib, palette);
    g_host.Hst_AF_mem_free_all(mem_tag);
    if (status != 0) g_host.Hst_IO_seek(h, start, kSeekStart);
    return g_host.Hst_AF_error_check();
}

}  // extern "C"
