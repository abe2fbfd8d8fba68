// GIF records exchanged with the host: the format parameter record, the GIF tag numbers and the
// extension records that carry extension blocks as tag payloads.
#pragma once

#include <cstdint>

#include "vornlzw/platform.h"

// Format parameters. The reader writes version (87 or 89) and interlaced (0 or 1); the writer reads
// them: 87 writes "87a", anything else "89a"; only exactly 89 writes extension blocks before the
// image. The third word is not used.
struct GIF_PARAMS {
    std::uint32_t version;
    std::uint32_t interlaced;
    std::uint32_t reserved;
};
static_assert(sizeof(GIF_PARAMS) == 12, "GIF_PARAMS must be 12 bytes");

constexpr GIF_PARAMS kGifParamsDefault{89, 0, 0};

// Host tag numbers of the GIF-only items of an image.
enum GifTag : std::int32_t {
    TAG_GIF_ASPECT_RATIO = 1501,              // byte
    TAG_GIF_BACKGROUND_INDEX = 1502,          // byte
    TAG_GIF_SCREEN_FLAGS = 1503,              // byte
    TAG_GIF_SCREEN_HEIGHT = 1504,             // word
    TAG_GIF_SCREEN_WIDTH = 1505,              // word
    TAG_GIF_GLOBAL_PALETTE = 1506,            // blob, 768 bytes
    TAG_GIF_IMAGE_LEFT = 1507,                // word
    TAG_GIF_IMAGE_TOP = 1508,                 // word
    TAG_GIF_IMAGE_FLAGS = 1509,               // byte
    TAG_GIF_LOCAL_PALETTE = 1510,             // blob, 768 bytes
    TAG_GIF_EXTENSION_COUNT = 1511,           // word
    TAG_GIF_EXTENSION = 1512,                 // blob, repeated: extension records
    TAG_GIF_TRAILING_EXTENSION_COUNT = 1513,  // word
    TAG_GIF_TRAILING_EXTENSION = 1514,        // blob, repeated: extension records
};

// Tag type of blob payloads.
constexpr std::int32_t kTagTypeBlob = 13;

// Size of a colour table area: 256 red, green, blue triples.
constexpr std::uint32_t kGifColorTableBytes = 768;

// Extension block labels; every record begins with its label as a 32-bit value.
enum GifLabel : std::uint32_t {
    GIF_LABEL_PLAIN_TEXT = 0x01,
    GIF_LABEL_GRAPHIC_CONTROL = 0xF9,
    GIF_LABEL_COMMENT = 0xFE,
    GIF_LABEL_APPLICATION = 0xFF,
};

// "data" in the records below is the concatenation of a block's data sub-blocks, without their
// size bytes and terminator; null with length 0 for an empty chain. The length is 32 bits wide so
// that chains longer than 65,535 bytes are kept whole. On 32-bit targets the records have the
// sizes 16, 44, 12 and 24; on 64-bit ones the data reference is 8 bytes wide and aligned.
struct GifGraphicControlRecord {
    std::uint32_t label;   // 0xF9
    std::uint32_t packed;  // packed fields byte
    std::uint32_t delay;   // delay time, 1/100 s
    std::uint8_t transparent_index;
    std::uint8_t reserved[3];
};

struct GifPlainTextRecord {
    std::uint32_t label;  // 0x01
    std::uint32_t grid_left;
    std::uint32_t grid_top;
    std::uint32_t grid_width;
    std::uint32_t grid_height;
    std::uint32_t cell_width;
    std::uint32_t cell_height;
    std::uint32_t foreground_index;
    std::uint32_t background_index;
    std::uint32_t length;
    std::uint8_t* data;
};

struct GifCommentRecord {
    std::uint32_t label;  // 0xFE
    std::uint32_t length;
    std::uint8_t* data;
};

struct GifApplicationRecord {
    std::uint32_t label;  // 0xFF
    std::uint8_t identifier[8];
    std::uint8_t auth_code[3];
    std::uint8_t reserved;
    std::uint32_t length;
    std::uint8_t* data;
};

static_assert(sizeof(GifGraphicControlRecord) == 16, "graphic control record layout");
#if VORN_32BIT
static_assert(sizeof(GifPlainTextRecord) == 44, "plain text record layout");
static_assert(sizeof(GifCommentRecord) == 12, "comment record layout");
static_assert(sizeof(GifApplicationRecord) == 24, "application record layout");
#else
static_assert(sizeof(GifPlainTextRecord) == 48, "plain text record layout");
static_assert(sizeof(GifCommentRecord) == 16, "comment record layout");
static_assert(sizeof(GifApplicationRecord) == 32, "application record layout");
#endif
