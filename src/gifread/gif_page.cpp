// Locating the requested image of a stream, and what follows from its descriptors: the GIF tags
// 1501 to 1512, the active colour table and host palette, the graphic control values, the format
// parameters, the bitmap depth and the host bitmap with its attributes.
#include "extension_entry/host.h"
#include "gifread/gif_read_internal.h"

namespace {

// Walks the blocks up to the 0x2C byte of image number page. Blocks between image page - 1 (or
// the screen) and it are collected into list. Returns 0 when found, else non-zero after any
// report of the failing step.
std::int32_t gif_page_walk(VornHandle h, VornMemTag mem_tag, std::int64_t page,
                           GifExtensionList* list) {
    std::int64_t images = 0;
    for (;;) {
        GifBlock block{};
        std::uint8_t label = 0;
        if (const std::int32_t failure = gif_block_next(h, true, &block, &label); failure != 0) {
            return failure;
        }
        if (block == GifBlock::Trailer) return 1;
        if (block == GifBlock::Image) {
            if (++images == page) return 0;
            bool skipped = false;
            if (gif_image_skip_whole(h, &skipped) != 0) return 1;
            continue;
        }
        const std::int32_t status = images == page - 1
                                        ? gif_extension_collect(h, mem_tag, list, label)
                                        : gif_extension_skip(h, label);
        if (status != 0) return status;
    }
}

void gif_tags_publish(VornHandle h, const GIF_HEADER* hd, const GifExtensionList* list) {
    if (g_host.Hst_IO_tag_set_exists(h) == 0) return;
    g_host.Hst_IO_tag_word_set(h, TAG_GIF_SCREEN_WIDTH, &hd->screen_width);
    g_host.Hst_IO_tag_word_set(h, TAG_GIF_SCREEN_HEIGHT, &hd->screen_height);
    g_host.Hst_IO_tag_byte_set(h, TAG_GIF_SCREEN_FLAGS, &hd->screen_flags);
    g_host.Hst_IO_tag_byte_set(h, TAG_GIF_BACKGROUND_INDEX, &hd->background_index);
    g_host.Hst_IO_tag_byte_set(h, TAG_GIF_ASPECT_RATIO, &hd->aspect_ratio);
    g_host.Hst_IO_tag_set(h, TAG_GIF_GLOBAL_PALETTE, kTagTypeBlob, hd->global_table, 0);
    g_host.Hst_IO_tag_word_set(h, TAG_GIF_IMAGE_LEFT, &hd->image_left);
    g_host.Hst_IO_tag_word_set(h, TAG_GIF_IMAGE_TOP, &hd->image_top);
    g_host.Hst_IO_tag_byte_set(h, TAG_GIF_IMAGE_FLAGS, &hd->image_flags);
    g_host.Hst_IO_tag_set(h, TAG_GIF_LOCAL_PALETTE, kTagTypeBlob, hd->local_table, 0);
    gif_extension_list_publish(h, list, TAG_GIF_EXTENSION_COUNT, TAG_GIF_EXTENSION);
}

// Local table, else global table, else the default palette of the depth (1, 4, 8), else none.
void gif_palette_choose(GIF_HEADER* hd, VornRgbQuad* palette) {
    const std::uint32_t entries = 1u << hd->depth;
    if ((hd->image_flags & kGifFlagColorTable) != 0) {
        hd->active_table = hd->local_table;
    } else if ((hd->screen_flags & kGifFlagColorTable) != 0) {
        hd->active_table = hd->global_table;
    } else {
        hd->active_table = gif_default_palette(entries);
    }
    hd->active_entries = hd->active_table != nullptr ? entries : 0;
    for (std::uint32_t i = 0; i < hd->active_entries; ++i) {
        const std::uint8_t* rgb = hd->active_table + i * 3;
        palette[i] = VornRgbQuad{rgb[2], rgb[1], rgb[0], 0};
    }
}

// The last graphic control block before the image gives its values.
void gif_graphic_control_take(GIF_HEADER* hd, const GifExtensionList* list) {
    for (const GifExtensionNode* node = list->head; node != nullptr; node = node->next) {
        if (*static_cast<const std::uint32_t*>(node->record) != GIF_LABEL_GRAPHIC_CONTROL) continue;
        const auto* gc = static_cast<const GifGraphicControlRecord*>(node->record);
        hd->graphic_control_present = 1;
        hd->graphic_control_flags = gc->packed;
        hd->delay_time = gc->delay;
        hd->transparent_index = gc->transparent_index;
    }
}

}  // namespace

std::int32_t gif_page_locate(VornHandle h, VornMemTag mem_tag, GIF_PARAMS* params,
                             GIF_HEADER* header, VornRgbQuad* palette, std::int32_t page) {
    const std::int64_t wanted = page == 0 ? 1 : page;
    header->graphic_control_present = 0;
    header->active_table = nullptr;
    header->active_entries = 0;
    GifExtensionList list;
    bool found =
        gif_screen_read(h, mem_tag, header) == 0 && gif_page_walk(h, mem_tag, wanted, &list) == 0;
    if (!found) {
        VORN_REPORT(kModuleGifread, kErrGifImageNotFound, 0, 0);
    } else if (gif_image_descriptor_read(h, mem_tag, header) != 0) {
        VORN_REPORT(kModuleGifread, kErrGifShortStructure, 0, 0);
    } else {
        gif_tags_publish(h, header, &list);
        gif_palette_choose(header, palette);
        gif_graphic_control_take(header, &list);
        params->version = header->version[1] == '7' ? 87 : 89;
        params->interlaced = (header->image_flags & kGifFlagInterlaced) != 0 ? 1 : 0;
    }
    gif_extension_list_release(&list, mem_tag);
    return g_host.Hst_AF_error_check();
}

std::int32_t gif_depth_normalise(const GIF_HEADER* header, std::uint32_t* value_word,
                                 VornDibHeader* bitmap_header) {
    *value_word = 8;
    const std::int32_t bits = header->depth <= 1 ? 1 : header->depth <= 4 ? 4 : 8;
    g_host.Hst_DIB_init(bitmap_header, header->image_width, header->image_height, bits, 0, 0, 0);
    return g_host.Hst_AF_error_check();
}

std::int32_t gif_bitmap_setup(VornHandle h, VornMemTag mem_tag, GIF_PARAMS* params,
                              const GIF_HEADER* header, VornDibHeader* bitmap_header,
                              const VornRgbQuad* palette) {
    if (g_host.Hst_IO_DIB_create(h, bitmap_header, palette) != 0) {
        return VORN_REPORT(kModuleGifread, kErrNoBitmap, 0, 0);
    }
    // The host copies both values during the call; they only need to live until it returns.
    const std::uint32_t frame_words[5] = {0, 1, 0, 1, 2};
    g_host.Hst_IO_attribute_set(h, kAttrFrameWords, reinterpret_cast<VornWord>(frame_words));
    if (header->graphic_control_present != 0) {
        // A transparent index beyond the active table names no colour: attribute 1 is not set.
        if ((header->graphic_control_flags & kGifGcTransparentFlag) != 0 &&
            header->transparent_index < header->active_entries) {
            const std::uint8_t* rgb = header->active_table + header->transparent_index * 3u;
            const std::uint8_t bgr[3] = {rgb[2], rgb[1], rgb[0]};
            g_host.Hst_IO_attribute_set(h, kAttrTransparentColor, reinterpret_cast<VornWord>(bgr));
        }
        g_host.Hst_IO_attribute_set(h, kAttrDelay, header->delay_time);
    }
    gif_lzw_decode(h, mem_tag, params, bitmap_header);
    return g_host.Hst_AF_error_check();
}
