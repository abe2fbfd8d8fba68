// Block writers: the header, logical screen, image descriptor, the four extension blocks and the
// data sub-block chain. Each fixed part is written in full and only then checked against its size
// by the byte counts the host returns; a short fixed part stops the block before its table or data.
#include <cstdint>

#include "extension_entry/host.h"
#include "gifwrite/gif_write.h"

namespace {

// Labels as they stand in the stream, and the block sizes that the format fixes.
constexpr auto kLabelGraphicControl = static_cast<std::uint8_t>(GIF_LABEL_GRAPHIC_CONTROL);
constexpr auto kLabelPlainText = static_cast<std::uint8_t>(GIF_LABEL_PLAIN_TEXT);
constexpr auto kLabelComment = static_cast<std::uint8_t>(GIF_LABEL_COMMENT);
constexpr auto kLabelApplication = static_cast<std::uint8_t>(GIF_LABEL_APPLICATION);
constexpr std::uint8_t kGceBlockSize = 0x04;
constexpr std::uint8_t kTextBlockSize = 0x0C;
constexpr std::uint8_t kAppBlockSize = 0x0B;

// Fixed sizes of the blocks.
constexpr std::int32_t kHeaderBytes = 6;
constexpr std::int32_t kScreenBytes = 7;
constexpr std::int32_t kDescriptorBytes = 10;
constexpr std::int32_t kGceBytes = 8;
constexpr std::int32_t kTextBytes = 15;
constexpr std::int32_t kCommentBytes = 2;
constexpr std::int32_t kAppBytes = 14;

std::int32_t gif_byte_put(VornHandle h, std::uint8_t value) {
    return g_host.Hst_IO_byte_write(h, &value);
}

std::int32_t gif_word_put(VornHandle h, std::uint32_t value) {
    const auto word = static_cast<std::uint16_t>(value & 0xFFFF);
    return g_host.Hst_IO_word_write(h, &word);
}

// The first byte of a block: written, or held back as the first byte of an appended page, and
// then counted as written, since the driver writes it last.
std::int32_t gif_introducer_put(VornHandle h, std::uint8_t value, GifLead* lead) {
    if (lead == nullptr || !lead->hold) return gif_byte_put(h, value);
    lead->hold = false;
    lead->byte = value;
    return 1;
}

// The colour table after a correct fixed part, when the flags byte just written announces one.
std::int32_t gif_color_table_write(VornHandle h, std::uint8_t flags, const std::uint8_t* table) {
    if ((flags & kGifFlagColorTable) == 0) return 0;
    const auto bytes = static_cast<std::int32_t>(gif_color_table_bytes(flags));
    if (g_host.Hst_IO_write(h, table, bytes) != bytes) {
        return VORN_FAIL(kModuleGifwrite, kErrGifShortColorTable, 0, 0);
    }
    return 0;
}

std::int32_t gif_fixed_part_short(std::int32_t a, std::int32_t b) {
    return VORN_FAIL(kModuleGifwrite, kErrGifShortFixedBlock, a, b);
}

}  // namespace

std::int32_t gif_header_write(VornHandle h, const GIF_HEADER* header) {
    std::int32_t sum = g_host.Hst_IO_write(h, header->signature, 3);
    sum += g_host.Hst_IO_write(h, header->version, 3);
    return sum == kHeaderBytes ? 0 : gif_fixed_part_short(0, 0);
}

std::int32_t gif_screen_write(VornHandle h, const GIF_HEADER* header) {
    std::int32_t sum = gif_word_put(h, header->screen_width);
    sum += gif_word_put(h, header->screen_height);
    sum += gif_byte_put(h, header->screen_flags);
    sum += gif_byte_put(h, header->background_index);
    sum += gif_byte_put(h, header->aspect_ratio);
    if (sum != kScreenBytes) return gif_fixed_part_short(0, 0);
    return gif_color_table_write(h, header->screen_flags, header->global_table);
}

std::int32_t gif_image_descriptor_write(VornHandle h, const GIF_HEADER* header, GifLead* lead) {
    std::int32_t sum = gif_introducer_put(h, gif_block_byte(GifBlock::Image), lead);
    sum += gif_word_put(h, header->image_left);
    sum += gif_word_put(h, header->image_top);
    sum += gif_word_put(h, header->image_width);
    sum += gif_word_put(h, header->image_height);
    sum += gif_byte_put(h, header->image_flags);
    if (sum != kDescriptorBytes) return gif_fixed_part_short(0, 0);
    return gif_color_table_write(h, header->image_flags, header->local_table);
}

std::int32_t gif_control_ext_write(VornHandle h, const GifGraphicControlRecord* record,
                                   GifLead* lead) {
    std::int32_t sum = gif_introducer_put(h, gif_block_byte(GifBlock::Extension), lead);
    sum += gif_byte_put(h, kLabelGraphicControl);
    sum += gif_byte_put(h, kGceBlockSize);
    sum += gif_byte_put(h, static_cast<std::uint8_t>(record->packed));
    sum += gif_word_put(h, record->delay);
    sum += gif_byte_put(h, record->transparent_index);
    sum += gif_byte_put(h, kGifBlockTerminator);
    return sum == kGceBytes ? 0 : gif_fixed_part_short(0, kLabelGraphicControl);
}

std::int32_t gif_text_ext_write(VornHandle h, const GifPlainTextRecord* record, GifLead* lead) {
    std::int32_t sum = gif_introducer_put(h, gif_block_byte(GifBlock::Extension), lead);
    sum += gif_byte_put(h, kLabelPlainText);
    sum += gif_byte_put(h, kTextBlockSize);
    sum += gif_word_put(h, record->grid_left);
    sum += gif_word_put(h, record->grid_top);
    sum += gif_word_put(h, record->grid_width);
    sum += gif_word_put(h, record->grid_height);
    sum += gif_byte_put(h, static_cast<std::uint8_t>(record->cell_width));
    sum += gif_byte_put(h, static_cast<std::uint8_t>(record->cell_height));
    sum += gif_byte_put(h, static_cast<std::uint8_t>(record->foreground_index));
    sum += gif_byte_put(h, static_cast<std::uint8_t>(record->background_index));
    if (sum != kTextBytes) return gif_fixed_part_short(sum, 0);
    gif_sub_blocks_write(h, record->length, record->data);
    return g_host.Hst_AF_error_check();
}

std::int32_t gif_comment_ext_write(VornHandle h, const GifCommentRecord* record, GifLead* lead) {
    std::int32_t sum = gif_introducer_put(h, gif_block_byte(GifBlock::Extension), lead);
    sum += gif_byte_put(h, kLabelComment);
    if (sum != kCommentBytes) return gif_fixed_part_short(0, kLabelComment);
    gif_sub_blocks_write(h, record->length, record->data);
    return g_host.Hst_AF_error_check();
}

std::int32_t gif_app_ext_write(VornHandle h, const GifApplicationRecord* record, GifLead* lead) {
    std::int32_t sum = gif_introducer_put(h, gif_block_byte(GifBlock::Extension), lead);
    sum += gif_byte_put(h, kLabelApplication);
    sum += gif_byte_put(h, kAppBlockSize);
    sum += g_host.Hst_IO_write(h, record->identifier, 8);
    sum += g_host.Hst_IO_write(h, record->auth_code, 3);
    if (sum != kAppBytes) return gif_fixed_part_short(sum, kLabelApplication);
    gif_sub_blocks_write(h, record->length, record->data);
    return g_host.Hst_AF_error_check();
}

void gif_sub_blocks_write(VornHandle h, std::uint32_t length, const std::uint8_t* data) {
    std::uint32_t offset = 0;
    bool short_block = false;
    while (offset < length) {
        const std::uint32_t left = length - offset;
        const auto size =
            static_cast<std::int32_t>(left < kGifSubBlockMax ? left : kGifSubBlockMax);
        std::int32_t sum = gif_byte_put(h, static_cast<std::uint8_t>(size));
        sum += g_host.Hst_IO_write(h, data + offset, size);
        if (sum != size + 1) {
            VORN_REPORT(kModuleGifwrite, kErrShortDataBlock, 0, 0);
            short_block = true;
            break;
        }
        offset += static_cast<std::uint32_t>(size);
    }
    // The terminator goes out in every case, after a short sub-block as well. A lost terminator
    // would run the chain into the next block, so it is reported too (once per chain).
    if (gif_byte_put(h, kGifBlockTerminator) != 1 && !short_block) {
        VORN_REPORT(kModuleGifwrite, kErrShortDataBlock, 0, 1);
    }
}
