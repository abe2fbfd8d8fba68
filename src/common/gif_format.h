// The GIF stream as both the reader and the writer see it: sub-block framing and the order of
// interlaced rows.
#pragma once

#include <cstdint>

// Data sub-blocks: a size byte of 1 to 255, that many bytes; a size byte of 0 ends the chain.
constexpr std::int32_t kGifSubBlockMax = 255;
constexpr std::uint8_t kGifBlockTerminator = 0x00;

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
