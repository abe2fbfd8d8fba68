// The GIF stream as both the reader and the writer see it: block introducers, the flag bits of
// the descriptors, colour table sizes, sub-block framing and the order of interlaced rows. The
// extension labels are public (GIF_LABEL_* in vornlzw/gif_types.h).
#pragma once

#include <cstdint>

#include "vornlzw/gif_types.h"

// The byte that begins each block after the logical screen, and the trailer.
enum class GifBlock : std::uint8_t {
    Extension = 0x21,
    Image = 0x2C,
    Trailer = 0x3B,
};

constexpr std::uint8_t gif_block_byte(GifBlock block) { return static_cast<std::uint8_t>(block); }

// Flag bits of the packed fields of the screen and image descriptors.
constexpr std::uint8_t kGifFlagColorTable = 0x80;  // a colour table follows
constexpr std::uint8_t kGifFlagInterlaced = 0x40;  // image descriptor only
constexpr std::uint8_t kGifFlagSizeMask = 0x07;    // table size exponent minus one
// Packed field of the graphic control extension: the transparent index is valid.
constexpr std::uint8_t kGifGcTransparentFlag = 0x01;

// Screen and image sizes are 16-bit words.
constexpr std::int32_t kGifMaxDimension = 65535;

// Data sub-blocks: a size byte of 1 to 255, that many bytes; a size byte of 0 ends the chain.
constexpr std::int32_t kGifSubBlockMax = 255;
constexpr std::uint8_t kGifBlockTerminator = 0x00;

// Bytes of a colour table whose size field is flags & 7: 3 * 2^(n + 1).
constexpr std::uint32_t gif_color_table_bytes(std::uint8_t flags) {
    return 3u << ((flags & kGifFlagSizeMask) + 1u);
}

// True for the four extension labels of the format.
constexpr bool gif_label_known(std::uint8_t label) {
    return label == GIF_LABEL_PLAIN_TEXT || label == GIF_LABEL_GRAPHIC_CONTROL ||
           label == GIF_LABEL_COMMENT || label == GIF_LABEL_APPLICATION;
}

// The order in which an image's rows stand in its data: top to bottom, or the four interlace
// passes (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
class GifRowSequence {
public:
    GifRowSequence(bool interlaced, std::int32_t height)
        : interlaced_(interlaced), height_(height) {}

    // The bitmap row of the next row of the data; taken counts the rows already taken.
    std::int32_t next(std::int32_t taken) {
        if (!interlaced_) return taken;
        static constexpr std::int32_t kStart[4] = {0, 4, 2, 1};
        static constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
        row_ += step_;
        while (row_ >= height_) {
            // At most height rows are taken, so the last pass is never left.
            if (pass_ == 3) return height_ - 1;
            ++pass_;
            row_ = kStart[pass_];
            step_ = kStep[pass_];
        }
        return row_;
    }

private:
    bool interlaced_;
    std::int32_t height_;
    std::int32_t row_ = -8;
    std::int32_t step_ = 8;
    std::int32_t pass_ = 0;
};
