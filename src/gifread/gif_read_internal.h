// Internal operations of the GIF reader: the stream walk, page location, colour tables, bitmap
// set-up, extension records and the LZW decoder. Every operation takes the host handle first and
// returns 0 on success or a non-zero status (the host's error check unless stated otherwise).
#pragma once

#include <cstdint>

#include "common/gif_format.h"
#include "gifread/gif_read_for_writer.h"
#include "vornlzw/dib.h"
#include "vornlzw/gif_types.h"
#include "vornlzw/platform.h"

// ---- gif_stream.cpp: descriptors, the block walk, skipping ------------------------------------
// One step of a walk over the blocks after the screen: reads the next introducer and, for an
// extension, its label. Returns 0 with *block set (and *label for an extension); otherwise the
// non-zero result of the report it made: -2060 for a byte that begins no block or a label other
// than the four known ones, -2100 for an unreadable label, and for an unreadable introducer -2100
// when end_reported, else nothing (the return value is then 1).
std::int32_t gif_block_next(VornHandle h, bool end_reported, GifBlock* block, std::uint8_t* label);
std::int32_t gif_image_descriptor_read(VornHandle h, VornMemTag mem_tag, GIF_HEADER* header);
// The skipping operations return 1 on failure without reporting.
std::int32_t gif_image_skip(VornHandle h);
std::int32_t gif_sub_blocks_skip(VornHandle h);
std::int32_t gif_extension_skip(VornHandle h, std::uint8_t label);
// Skips a whole image after its 0x2C byte: descriptor, colour table, code size byte, data. Reports
// -2453 when the seek over the code size byte fails; other failures are unreported. Sets
// *skipped when the descriptor and code size were passed (the image counts for gif_image_count).
std::int32_t gif_image_skip_whole(VornHandle h, bool* skipped);

// ---- gif_page.cpp: page location, palette, tags, depth, bitmap -------------------------------
std::int32_t gif_page_locate(VornHandle h, VornMemTag mem_tag, GIF_PARAMS* params,
                             GIF_HEADER* header, VornRgbQuad* palette, std::int32_t page);
std::int32_t gif_depth_normalise(const GIF_HEADER* header, std::uint32_t* value_word,
                                 VornDibHeader* bitmap_header);
std::int32_t gif_bitmap_setup(VornHandle h, VornMemTag mem_tag, GIF_PARAMS* params,
                              const GIF_HEADER* header, VornDibHeader* bitmap_header,
                              const VornRgbQuad* palette);

// ---- gif_palettes.cpp: built-in palettes -----------------------------------------------------
// Red, green, blue triples of the 2-, 16- and 256-entry default palettes.
const std::uint8_t* gif_default_palette(std::uint32_t entries);

// ---- gif_extensions.cpp: extension records -----------------------------------------------------
// One node of a collected list; nodes, records and data live under the call's memory tag.
struct GifExtensionNode {
    void* record;  // one of the Gif*Record types of gif_types.h; its first word is the label
    GifExtensionNode* next;
};

struct GifExtensionList {
    GifExtensionNode* head = nullptr;
    GifExtensionNode* tail = nullptr;
    std::uint32_t count = 0;
};

std::int32_t gif_extension_collect(VornHandle h, VornMemTag mem_tag, GifExtensionList* list,
                                   std::uint8_t label);
std::int32_t gif_graphic_control_read(VornHandle h, VornMemTag mem_tag, void** record);
std::int32_t gif_plain_text_read(VornHandle h, VornMemTag mem_tag, void** record);
std::int32_t gif_comment_read(VornHandle h, VornMemTag mem_tag, void** record);
std::int32_t gif_application_read(VornHandle h, VornMemTag mem_tag, void** record);
std::int32_t gif_sub_blocks_read(VornHandle h, VornMemTag mem_tag, std::uint32_t* length,
                                 std::uint8_t** data);
std::int32_t gif_extension_list_release(GifExtensionList* list, VornMemTag mem_tag);
// Publishes the count tag (1511 or 1513), then one record tag (1512 or 1514) per record in order.
void gif_extension_list_publish(VornHandle h, const GifExtensionList* list, std::int32_t count_tag,
                                std::int32_t record_tag);
std::int32_t gif_trailing_extensions_read(VornHandle h, VornMemTag mem_tag);

// ---- gif_lzw_decode.cpp ----------------------------------------------------------------------
std::int32_t gif_lzw_decode(VornHandle h, VornMemTag mem_tag, const GIF_PARAMS* params,
                            const VornDibHeader* bitmap_header);
