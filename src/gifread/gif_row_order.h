// The order in which a GIF image's rows are stored: top to bottom, or interlaced in four passes.
// An interlaced image stores every 8th row from row 0, then every 8th from row 4, every 4th from
// row 2 and every 2nd from row 1; a pass whose start row is not above the last row is passed over.
// Self-contained, so that reader and writer share one definition of the order.
#pragma once

#include <cstdint>

class GifRowOrder {
  public:
    GifRowOrder(bool interlaced, std::int32_t height) : interlaced_(interlaced), height_(height) {}

    // The bitmap row of the next stored row; counter counts the rows already taken.
    std::int32_t next(std::int32_t counter) {
        if (!interlaced_) return counter;
        static constexpr std::int32_t kStart[4] = {0, 4, 2, 1};
        static constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
        row_ += step_;
        while (row_ >= height_) {
            // The four passes hold every row once, so at most height rows are taken and the last
            // pass is never left; the guard keeps a caller that takes more inside the image.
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
    std::int32_t row_ = -8;  // before the first row of pass 0
    std::int32_t step_ = 8;
    std::int32_t pass_ = 0;
};
