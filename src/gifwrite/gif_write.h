// GIF writer internals: the driver, the tag groups and extension records read back from the host,
// the block writers and the LZW encoder. Every function takes the host handle first and returns 0
// or the host's error check after the failure has been reported (module Gifwrite).
#pragma once

#include <cstdint>

#include "common/gif_format.h"
#include "gifread/gif_read_for_writer.h"
#include "vornlzw/dib.h"
#include "vornlzw/gif_types.h"
#include "vornlzw/platform.h"

// Codes of this module beyond the shared ones of extension_entry/host.h.
// A bitmap whose width or height a GIF image descriptor cannot hold (0, above 65535, a negative
// height), or whose rows the host reports shorter than the pixels need: a = width or the bytes
// per row, b = height or the bytes needed.
constexpr std::int32_t kErrGifBadDimensions = -2114;

// The first byte of an appended page. An appended page goes into the stream from the byte after
// the old trailer on: the block writer of its first block hands its introducer over here instead
// of writing it (and counts it as written), and the driver writes it over the old trailer once
// the rest of the page and the new trailer are in the stream. Until that last write the stream
// still ends at its old trailer, whatever failed before it.
struct GifLead {
    bool hold = false;      // the next introducer is to be held back
    std::uint8_t byte = 0;  // the introducer held back, once hold is false again
};

// Driver: new stream or appended image, then every block in stream order.
std::int32_t gif_stream_write(VornHandle h, VornMemTag mem_tag, const GIF_PARAMS* params,
                              std::int32_t page, const VornDibHeader* dib,
                              const VornRgbQuad* palette);

// Palette entries 0 to 2^bits - 1 as red, green, blue triples into a 768-byte table area.
void gif_palette_to_table(const VornRgbQuad* palette, std::uint32_t bits, std::uint8_t* table);

// Tag groups (read only when the host answers Hst_IO_tag_get_exists non-zero; a missing tag of a
// group reports -2113).
std::int32_t gif_screen_tags_read(VornHandle h, GIF_HEADER* header);
std::int32_t gif_image_tags_read(VornHandle h, GIF_HEADER* header);
// The extension blocks before the image: the records of tags 1511/1512, or a synthesized graphic
// control extension when there are none.
std::int32_t gif_leading_extensions_write(VornHandle h, const VornDibHeader* dib,
                                          const VornRgbQuad* palette, GifLead* lead = nullptr);
// The extension blocks after the image: the records of tags 1513/1514.
std::int32_t gif_trailing_extensions_write(VornHandle h);
// Writes one extension record by its label; another label reports -2479.
std::int32_t gif_extension_record_write(VornHandle h, const void* record, GifLead* lead = nullptr);

// Block writers. Those of blocks that may begin an appended page hand their introducer to a
// lead that holds it back (see GifLead).
std::int32_t gif_header_write(VornHandle h, const GIF_HEADER* header);
std::int32_t gif_screen_write(VornHandle h, const GIF_HEADER* header);
std::int32_t gif_image_descriptor_write(VornHandle h, const GIF_HEADER* header,
                                        GifLead* lead = nullptr);
std::int32_t gif_control_ext_write(VornHandle h, const GifGraphicControlRecord* record,
                                   GifLead* lead = nullptr);
std::int32_t gif_text_ext_write(VornHandle h, const GifPlainTextRecord* record,
                                GifLead* lead = nullptr);
std::int32_t gif_comment_ext_write(VornHandle h, const GifCommentRecord* record,
                                   GifLead* lead = nullptr);
std::int32_t gif_app_ext_write(VornHandle h, const GifApplicationRecord* record,
                               GifLead* lead = nullptr);
// Data sub-blocks of length bytes and the terminator; reports -2071 on a short sub-block and still
// writes the terminator. Callers take the error check after it.
void gif_sub_blocks_write(VornHandle h, std::uint32_t length, const std::uint8_t* data);

// The LZW code size byte, the image data sub-blocks and their terminator. Rows are read from the
// host in interlaced order when params->interlaced is non-zero. The bitmap is one that GIF_write's
// bitmap check let through (bit count 1, 4 or 8, width and height 1 to 65535); the encoder checks
// only the row size the host gives.
std::int32_t gif_lzw_encode(VornHandle h, VornMemTag mem_tag, const VornDibHeader* dib,
                            const GIF_PARAMS* params);
