// Extension blocks as records: the readers of the four block kinds, the data sub-block chain, the
// collected list and the blocks that follow an image (tags 1513 and 1514).
#include <cstring>

#include "common/host_block.h"
#include "common/host_read.h"
#include "extension_entry/host.h"
#include "gifread/gif_read_internal.h"

namespace {

// A fresh block under the call's tag, or a -1000 report with the size asked and the tag.
void* gif_record_alloc(VornMemTag mem_tag, std::uint32_t size) {
    // A failed allocation is reported here, so callers only test for null and return the host's
    // error check without a second report.
    void* block = g_host.Hst_AF_mem_alloc(mem_tag, size);
    if (block == nullptr) {
        VORN_REPORT(kModuleGifread, kErrNoMemory, size, mem_tag);
    } else {
        std::memset(block, 0, size);  // reserved bytes are zero
    }
    return block;
}

std::uint8_t* gif_record_data(void* record, std::uint32_t* length) {
    switch (*static_cast<const std::uint32_t*>(record)) {
        case GIF_LABEL_PLAIN_TEXT: {
            auto* r = static_cast<GifPlainTextRecord*>(record);
            if (length != nullptr) *length = r->length;
            return r->data;
        }
        case GIF_LABEL_COMMENT: {
            auto* r = static_cast<GifCommentRecord*>(record);
            if (length != nullptr) *length = r->length;
            return r->data;
        }
        case GIF_LABEL_APPLICATION: {
            auto* r = static_cast<GifApplicationRecord*>(record);
            if (length != nullptr) *length = r->length;
            return r->data;
        }
        default: return nullptr;
    }
}

// First capacity of a data chain buffer grown past one sub-block; it doubles from there so that
// a long chain costs a logarithmic number of reallocations, not one per sub-block.
constexpr std::uint32_t kChainFirstCapacity = 1024;

}  // namespace

std::int32_t gif_sub_blocks_read(VornHandle h, VornMemTag mem_tag, std::uint32_t* length,
                                 std::uint8_t** data) {
    *length = 0;
    *data = nullptr;
    std::uint8_t size = 0;
    if (g_host.Hst_IO_byte_read(h, &size) != 1) {
        return VORN_REPORT(kModuleGifread, kErrGifShortStructure, 0, 0);
    }
    if (size == 0) return g_host.Hst_AF_error_check();

    HostBlock buffer(mem_tag, std::uint32_t{size});
    if (buffer.get() == nullptr) return VORN_REPORT(kModuleGifread, kErrNoMemory, size, mem_tag);
    std::uint32_t capacity = size;
    std::uint32_t used = 0;
    // Invariant: used + size <= capacity before each sub-block is read.
    while (size != 0) {
        if (host_read_full(h, buffer.as<std::uint8_t>() + used, size) != size) {
            return VORN_FAIL(kModuleGifread, kErrGifShortStructure, 0, 0);
        }
        used += size;
        if (g_host.Hst_IO_byte_read(h, &size) != 1) {
            return VORN_FAIL(kModuleGifread, kErrGifShortStructure, 0, 0);
        }
        if (size == 0 || used + size <= capacity) continue;
        // The length is 32 bits wide; a chain never reaches 4 GiB on a 32-bit stream offset.
        if (used > UINT32_MAX - size) {
            return VORN_FAIL(kModuleGifread, kErrNoMemory, UINT32_MAX, mem_tag);
        }
        std::uint32_t grown = capacity < kChainFirstCapacity ? kChainFirstCapacity : capacity;
        while (grown < used + size) grown = grown > UINT32_MAX / 2 ? UINT32_MAX : grown * 2;
        void* moved = g_host.Hst_AF_mem_realloc(mem_tag, buffer.get(), grown);
        if (moved == nullptr) return VORN_FAIL(kModuleGifread, kErrNoMemory, grown, mem_tag);
        buffer.reset(moved);
        capacity = grown;
    }
    *length = used;
    *data = static_cast<std::uint8_t*>(buffer.release());
    return g_host.Hst_AF_error_check();
}

std::int32_t gif_graphic_control_read(VornHandle h, VornMemTag mem_tag, void** record) {
    *record = nullptr;
    std::uint8_t size = 0;
    std::uint8_t packed = 0;
    std::uint16_t delay = 0;
    std::uint8_t transparent = 0;
    std::uint8_t terminator = 0;
    std::int32_t got = g_host.Hst_IO_byte_read(h, &size);  // not examined: the block is fixed
    got += g_host.Hst_IO_byte_read(h, &packed);
    got += g_host.Hst_IO_word_read(h, &delay);
    got += g_host.Hst_IO_byte_read(h, &transparent);
    got += g_host.Hst_IO_byte_read(h, &terminator);
    if (got != 6)
        return VORN_REPORT(kModuleGifread, kErrGifShortStructure, g_host.Hst_IO_tell(h), 0);
    if (terminator != 0) return VORN_REPORT(kModuleGifread, kErrGifMalformedBlock, 0, 0);
    auto* r = static_cast<GifGraphicControlRecord*>(
        gif_record_alloc(mem_tag, sizeof(GifGraphicControlRecord)));
    if (r != nullptr) {
        r->label = GIF_LABEL_GRAPHIC_CONTROL;
        r->packed = packed;
        r->delay = delay;
        r->transparent_index = transparent;
        *record = r;
    }
    return g_host.Hst_AF_error_check();
}

std::int32_t gif_plain_text_read(VornHandle h, VornMemTag mem_tag, void** record) {
    *record = nullptr;
    std::uint8_t size = 0;
    std::uint16_t grid[4] = {};
    std::uint8_t cells[4] = {};
    std::int32_t got = g_host.Hst_IO_byte_read(h, &size);  // not examined: the grid is fixed
    for (std::uint16_t& w : grid) got += g_host.Hst_IO_word_read(h, &w);
    for (std::uint8_t& b : cells) got += g_host.Hst_IO_byte_read(h, &b);
    if (got != 13)
        return VORN_REPORT(kModuleGifread, kErrGifShortStructure, g_host.Hst_IO_tell(h), 0);
    std::uint32_t length = 0;
    std::uint8_t* data = nullptr;
    if (gif_sub_blocks_read(h, mem_tag, &length, &data) != 0) return g_host.Hst_AF_error_check();
    HostBlock data_block(mem_tag, data);  // freed when no record takes it
    auto* r =
        static_cast<GifPlainTextRecord*>(gif_record_alloc(mem_tag, sizeof(GifPlainTextRecord)));
    if (r != nullptr) {
        r->label = GIF_LABEL_PLAIN_TEXT;
        r->grid_left = grid[0];
        r->grid_top = grid[1];
        r->grid_width = grid[2];
        r->grid_height = grid[3];
        r->cell_width = cells[0];
        r->cell_height = cells[1];
        r->foreground_index = cells[2];
        r->background_index = cells[3];
        r->length = length;
        r->data = static_cast<std::uint8_t*>(data_block.release());
        *record = r;
    }
    return g_host.Hst_AF_error_check();
}

std::int32_t gif_comment_read(VornHandle h, VornMemTag mem_tag, void** record) {
    *record = nullptr;
    std::uint32_t length = 0;
    std::uint8_t* data = nullptr;
    if (gif_sub_blocks_read(h, mem_tag, &length, &data) != 0) return g_host.Hst_AF_error_check();
    HostBlock data_block(mem_tag, data);  // freed when no record takes it
    auto* r = static_cast<GifCommentRecord*>(gif_record_alloc(mem_tag, sizeof(GifCommentRecord)));
    if (r != nullptr) {
        r->label = GIF_LABEL_COMMENT;
        r->length = length;
        r->data = static_cast<std::uint8_t*>(data_block.release());
        *record = r;
    }
    return g_host.Hst_AF_error_check();
}

// GIF89a fixes the application block size at 11: 8 identifier and 3 authentication bytes. Other
// sizes are read whole so that the walk stays in step: the first 8 bytes go to the identifier,
// the next 3 to the authentication code, and the rest is dropped; missing bytes stay zero.
std::int32_t gif_application_read(VornHandle h, VornMemTag mem_tag, void** record) {
    *record = nullptr;
    std::uint8_t size = 0;
    std::uint8_t identifier[8] = {};
    std::uint8_t fixed[255] = {};  // authentication code and any excess bytes
    std::int32_t got = g_host.Hst_IO_byte_read(h, &size);
    if (got == 1) {
        const std::int32_t id_bytes = size < 8 ? size : 8;
        const std::int32_t rest = size - id_bytes;
        if (id_bytes > 0) got += host_read_full(h, identifier, id_bytes);
        if (rest > 0) got += host_read_full(h, fixed, rest);
    }
    if (got != size + 1) {
        return VORN_REPORT(kModuleGifread, kErrGifShortStructure, g_host.Hst_IO_tell(h), 255);
    }
    std::uint32_t length = 0;
    std::uint8_t* data = nullptr;
    if (gif_sub_blocks_read(h, mem_tag, &length, &data) != 0) return g_host.Hst_AF_error_check();
    HostBlock data_block(mem_tag, data);  // freed when no record takes it
    auto* r =
        static_cast<GifApplicationRecord*>(gif_record_alloc(mem_tag, sizeof(GifApplicationRecord)));
    if (r != nullptr) {
        r->label = GIF_LABEL_APPLICATION;
        std::memcpy(r->identifier, identifier, sizeof r->identifier);
        std::memcpy(r->auth_code, fixed, sizeof r->auth_code);
        r->length = length;
        r->data = static_cast<std::uint8_t*>(data_block.release());
        *record = r;
    }
    return g_host.Hst_AF_error_check();
}

std::int32_t gif_extension_collect(VornHandle h, VornMemTag mem_tag, GifExtensionList* list,
                                   std::uint8_t label) {
    auto* node =
        static_cast<GifExtensionNode*>(g_host.Hst_AF_mem_alloc(mem_tag, sizeof(GifExtensionNode)));
    if (node == nullptr) {
        return VORN_REPORT(kModuleGifread, kErrNoMemory, sizeof(GifExtensionNode), mem_tag);
    }
    void* record = nullptr;
    std::int32_t status = 0;
    switch (label) {
        case GIF_LABEL_PLAIN_TEXT: status = gif_plain_text_read(h, mem_tag, &record); break;
        case GIF_LABEL_GRAPHIC_CONTROL:
            status = gif_graphic_control_read(h, mem_tag, &record);
            break;
        case GIF_LABEL_COMMENT: status = gif_comment_read(h, mem_tag, &record); break;
        default: status = gif_application_read(h, mem_tag, &record); break;
    }
    if (status != 0 || record == nullptr) {
        // The readers make no record when they fail; the node is freed with the call's tag.
        return g_host.Hst_AF_error_check();
    }
    node->record = record;
    node->next = nullptr;
    if (list->tail == nullptr) {
        list->head = node;
    } else {
        list->tail->next = node;
    }
    list->tail = node;
    ++list->count;
    return g_host.Hst_AF_error_check();
}

// Frees each node with its record and data, then resets the list to empty, so a second release
// finds nothing to do. mem_tag should be the tag the list was collected under.
std::int32_t gif_extension_list_release(GifExtensionList* list, VornMemTag mem_tag) {
    GifExtensionNode* node = list->head;
    while (node != nullptr) {
        // The order of the steps matters: the next link is read before the node is freed, and the
        // data pointer is taken from the record before the record is freed.
        GifExtensionNode* next = node->next;
        std::uint8_t* data = gif_record_data(node->record, nullptr);
        if (data != nullptr) g_host.Hst_AF_mem_free(mem_tag, data);
        g_host.Hst_AF_mem_free(mem_tag, node->record);
        g_host.Hst_AF_mem_free(mem_tag, node);
        node = next;
    }
    *list = GifExtensionList{};
    return g_host.Hst_AF_error_check();
}

void gif_extension_list_publish(VornHandle h, const GifExtensionList* list, std::int32_t count_tag,
                                std::int32_t record_tag) {
    // The count is a word tag; a longer list saturates it rather than wrapping.
    const std::uint16_t count =
        list->count > 0xFFFFu ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(list->count);
    g_host.Hst_IO_tag_word_set(h, count_tag, &count);
    for (const GifExtensionNode* node = list->head; node != nullptr; node = node->next) {
        g_host.Hst_IO_tag_set(h, record_tag, kTagTypeBlob, node->record, 0);
    }
}

std::int32_t gif_trailing_extensions_read(VornHandle h, VornMemTag mem_tag) {
    if (g_host.Hst_IO_tag_set_exists(h) == 0) return g_host.Hst_AF_error_check();
    GifExtensionList list;
    bool clean = false;
    for (;;) {
        GifBlock block{};
        std::uint8_t label = 0;
        if (gif_block_next(h, true, &block, &label) != 0) break;
        // The trailing blocks end at the trailer or at the next image.
        if (block != GifBlock::Extension) {
            clean = true;
            break;
        }
        if (gif_extension_collect(h, mem_tag, &list, label) != 0) break;
    }
    if (clean)
        gif_extension_list_publish(h, &list, TAG_GIF_TRAILING_EXTENSION_COUNT,
                                   TAG_GIF_TRAILING_EXTENSION);
    gif_extension_list_release(&list, mem_tag);
    return g_host.Hst_AF_error_check();
}
