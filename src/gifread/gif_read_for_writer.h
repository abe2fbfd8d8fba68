// What the GIF writer takes from the reader: GIF_HEADER, the record of one stream's header,
// logical screen and colour tables and one of its images, which the writer fills from the host's
// tags; and the two reads an appended page needs, the screen of the stream and its image count.
#pragma once

#include <cstdint>

#include "vornlzw/gif_types.h"
#include "vornlzw/platform.h"

struct GIF_HEADER {
    std::uint8_t signature[3];  // as read; not checked
    std::uint8_t version[3];    // only version[1] is used: '7' means 87, anything else 89
    std::uint16_t screen_width;
    std::uint16_t screen_height;
    std::uint8_t screen_flags;  // 0x80 global table present, low 3 bits its size exponent
    std::uint8_t background_index;
    std::uint8_t aspect_ratio;
    std::uint8_t global_table[kGifColorTableBytes];  // red, green, blue triples in stream order
    std::uint16_t image_left;
    std::uint16_t image_top;
    std::uint16_t image_width;
    std::uint16_t image_height;
    std::uint8_t image_flags;  // 0x80 local table present, 0x40 interlaced, low 3 bits exponent
    std::uint8_t local_table[kGifColorTableBytes];
    const std::uint8_t* active_table;  // local, global, a default palette, or null
    std::uint32_t active_entries;      // entries of the active table (bounds the transparent index)
    std::uint8_t depth;                // 1 to 8
    std::uint32_t graphic_control_present;
    std::uint32_t graphic_control_flags;
    std::uint32_t delay_time;
    std::uint8_t transparent_index;
};

// Reads the 13 bytes of header and logical screen descriptor and the global colour table.
// Returns 1 on failure without reporting; the caller reports. The memory tag is not used.
std::int32_t gif_screen_read(VornHandle h, VornMemTag mem_tag, GIF_HEADER* header);

// Counts the images from the current position to the trailer or the end of the stream.
// Returns the host's error check.
std::int32_t gif_image_count(VornHandle h, VornMemTag mem_tag, std::int32_t* count);
