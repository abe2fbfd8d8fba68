// The fixed structures of a GIF stream (header, logical screen, image descriptor, colour tables),
// the skipping of blocks that are not kept, and the image count.
#include <cstring>

#include "common/host_read.h"
#include "extension_entry/host.h"
#include "gifread/gif_read_internal.h"

namespace {

// Relative seek; the host answers the new position, negative on failure.
bool gif_seek_forward(VornHandle h, std::int32_t n, std::int32_t* position = nullptr) {
    const std::int32_t at = g_host.Hst_IO_seek(h, n, kSeekCurrent);
    if (position != nullptr) *position = at;
    return at >= 0;
}

// The walk of a chain as the format describes it, from its next size byte on: read a size byte;
// while it is not 0, seek forward over that many data bytes and read the next size byte.
std::int32_t gif_sub_blocks_walk(VornHandle h) {
    for (;;) {
        std::uint8_t size = 0;
        if (g_host.Hst_IO_byte_read(h, &size) != 1) return 1;
        if (size == 0) return 0;
        if (!gif_seek_forward(h, size)) return 1;
    }
}

}  // namespace

std::int32_t gif_screen_read(VornHandle h, VornMemTag /*mem_tag*/, GIF_HEADER* header) {
    // Table bytes that the stream does not supply stay zero: the whole 768-byte area is published.
    std::memset(header->global_table, 0, sizeof header->global_table);
    std::int32_t got = host_read_full(h, header->signature, 3);
    got += host_read_full(h, header->version, 3);
    got += g_host.Hst_IO_word_read(h, &header->screen_width);
    got += g_host.Hst_IO_word_read(h, &header->screen_height);
    got += g_host.Hst_IO_byte_read(h, &header->screen_flags);
    got += g_host.Hst_IO_byte_read(h, &header->background_index);
    got += g_host.Hst_IO_byte_read(h, &header->aspect_ratio);
    // The depth follows the size field even when the screen has no global table.
    header->depth = static_cast<std::uint8_t>((header->screen_flags & kGifFlagSizeMask) + 1);
    if (got != 13) return 1;
    if ((header->screen_flags & kGifFlagColorTable) != 0) {
        const auto n = static_cast<std::int32_t>(gif_color_table_bytes(header->screen_flags));
        if (host_read_full(h, header->global_table, n) != n) return 1;
    }
    return 0;
}

std::int32_t gif_image_descriptor_read(VornHandle h, VornMemTag /*mem_tag*/, GIF_HEADER* header) {
    std::memset(header->local_table, 0, sizeof header->local_table);
    std::int32_t got = g_host.Hst_IO_word_read(h, &header->image_left);
    got += g_host.Hst_IO_word_read(h, &header->image_top);
    got += g_host.Hst_IO_word_read(h, &header->image_width);
    got += g_host.Hst_IO_word_read(h, &header->image_height);
    got += g_host.Hst_IO_byte_read(h, &header->image_flags);
    if (got != 9) {
        VORN_REPORT(kModuleGifread, kErrGifShortStructure, g_host.Hst_IO_tell(h), 0);
    } else if ((header->image_flags & kGifFlagColorTable) != 0) {
        header->depth = static_cast<std::uint8_t>((header->image_flags & kGifFlagSizeMask) + 1);
        const auto n = static_cast<std::int32_t>(gif_color_table_bytes(header->image_flags));
        if (host_read_full(h, header->local_table, n) != n) {
            VORN_REPORT(kModuleGifread, kErrGifShortStructure, g_host.Hst_IO_tell(h), 0);
        }
    }
    return g_host.Hst_AF_error_check();
}

// One host read per sub-block takes its data together with the size byte that follows, where
// the literal walk makes a seek and a byte read. The read ends on that size byte, so it never
// goes past the chain and nothing is given back with a seek: the stream ends where the walk
// ends it, just after the terminator. A read that moves fewer bytes than asked proves nothing
// about the end of the stream (a host may read in pieces, or move nothing when asked for more
// than remains), so the rest of the chain is walked the literal way from where that read left
// off; positions and results are those of the literal walk in every case.
std::int32_t gif_sub_blocks_skip(VornHandle h) {
    std::uint8_t size = 0;
    if (g_host.Hst_IO_byte_read(h, &size) != 1) return 1;
    std::uint8_t block[256];  // the data of one sub-block and the next size byte
    while (size != 0) {
        const std::int32_t want = size + 1;
        const std::int32_t got = g_host.Hst_IO_read(h, block, want);
        if (got >= want) {
            size = block[size];
            continue;
        }
        const std::int32_t data_read = got > 0 ? got : 0;  // got < want: at most size bytes
        if (data_read < size && !gif_seek_forward(h, size - data_read)) return 1;
        return gif_sub_blocks_walk(h);
    }
    return 0;
}

std::int32_t gif_image_skip(VornHandle h) {
    const std::int32_t start = g_host.Hst_IO_tell(h);
    std::int32_t at = 0;
    if (!gif_seek_forward(h, 8, &at)) return 1;  // left, top, width, height
    std::uint8_t flags = 0;
    const std::int32_t got = g_host.Hst_IO_byte_read(h, &flags);
    if (got != 1 || static_cast<std::int64_t>(at) - start + got != 9) return 1;
    if ((flags & kGifFlagColorTable) != 0 &&
        !gif_seek_forward(h, static_cast<std::int32_t>(gif_color_table_bytes(flags)))) {
        return 1;
    }
    return 0;
}

std::int32_t gif_image_skip_whole(VornHandle h, bool* skipped) {
    *skipped = false;
    if (gif_image_skip(h) != 0) return 1;
    if (!gif_seek_forward(h, 1)) {  // the LZW minimum code size byte
        return VORN_REPORT(kModuleGifread, kErrSeek, 0, 0);
    }
    *skipped = true;
    return gif_sub_blocks_skip(h);
}

std::int32_t gif_extension_skip(VornHandle h, std::uint8_t label) {
    switch (label) {
        case GIF_LABEL_PLAIN_TEXT:  // size byte and the 12 bytes of the text grid, then the text
            return gif_seek_forward(h, 13) ? gif_sub_blocks_skip(h) : 1;
        case GIF_LABEL_GRAPHIC_CONTROL:  // size byte, 4 data bytes, terminator
            return gif_seek_forward(h, 6) ? 0 : 1;
        case GIF_LABEL_COMMENT: return gif_sub_blocks_skip(h);
        case GIF_LABEL_APPLICATION: {
            std::uint8_t size = 0;
            if (g_host.Hst_IO_byte_read(h, &size) != 1 || !gif_seek_forward(h, size)) return 1;
            return gif_sub_blocks_skip(h);
        }
        default: return 1;
    }
}

std::int32_t gif_block_next(VornHandle h, bool end_reported, GifBlock* block, std::uint8_t* label) {
    std::uint8_t byte = 0;
    if (g_host.Hst_IO_byte_read(h, &byte) != 1) {
        return end_reported ? VORN_REPORT(kModuleGifread, kErrGifUnreadableIntroducer, 0, 0) : 1;
    }
    if (byte == gif_block_byte(GifBlock::Trailer) || byte == gif_block_byte(GifBlock::Image)) {
        *block = static_cast<GifBlock>(byte);
        return 0;
    }
    if (byte != gif_block_byte(GifBlock::Extension)) {
        return VORN_REPORT(kModuleGifread, kErrGifMalformedBlock, 0, 0);
    }
    if (g_host.Hst_IO_byte_read(h, label) != 1) {
        return VORN_REPORT(kModuleGifread, kErrGifUnreadableIntroducer, 0, 0);
    }
    if (!gif_label_known(*label)) return VORN_REPORT(kModuleGifread, kErrGifMalformedBlock, 0, 0);
    *block = GifBlock::Extension;
    return 0;
}

std::int32_t gif_image_count(VornHandle h, VornMemTag /*mem_tag*/, std::int32_t* count) {
    *count = 0;
    GifBlock block{};
    std::uint8_t label = 0;
    // A stream without a trailer counts the images found.
    while (gif_block_next(h, false, &block, &label) == 0 && block != GifBlock::Trailer) {
        if (block == GifBlock::Image) {
            bool skipped = false;
            const std::int32_t status = gif_image_skip_whole(h, &skipped);
            if (skipped) ++*count;  // cut-short image data still count the image
            if (status != 0) break;
        } else if (gif_extension_skip(h, label) != 0) {
            break;
        }
    }
    return g_host.Hst_AF_error_check();
}
