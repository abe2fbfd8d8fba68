// Animated GIFs made at test time with giflib's encoder, so that every page's position, size,
// disposal, transparency and colour table is exactly what a test asks for, also where no GIF
// tool would write it (a page reaching outside the screen, say).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornimg_test {

struct GifColour {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    int disposal = 0;      // graphic control disposal method, 0 to 7
    int transparent = -1;  // transparent index, -1 for none
    int delay_cs = 10;
    bool interlaced = false;
    std::vector<GifColour> local_table;  // empty: the global table
    std::vector<std::uint8_t> indices;   // width * height, rows top first
};

struct GifMovie {
    int screen_width = 0, screen_height = 0;
    int background = 0;
    std::vector<GifColour> global_table;  // a power of two from 2 to 256 entries
    int loop_count = -1;                  // -1: no looping block
    std::string comment;                  // before the first page, when not empty
    std::vector<GifFrame> frames;
};

// Writes the movie with giflib; false when giflib refuses it.
bool gif_make(const std::string& path, const GifMovie& movie);

// A page of w x h pixels whose index is f(x, y).
template <typename F>
GifFrame gif_frame(int left, int top, int w, int h, int disposal, int transparent, F f) {
    GifFrame fr{left, top, w, h, disposal, transparent, 10, false, {}, {}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) fr.indices.push_back(static_cast<std::uint8_t>(f(x, y)));
    }
    return fr;
}

// A table of n colours, each different.
std::vector<GifColour> gif_table(int n);

}  // namespace vornimg_test
