// Pages of an animated GIF composed onto the logical screen as a browser shows them: each page
// is drawn over what the pages before it left, its transparent pixels letting that show through,
// the parts outside the screen clipped; before the next page is drawn, the page's disposal
// method applies: 0 and 1 leave it, 2 clears its rectangle to transparent, 3 restores the
// rectangle to what it was before the page was drawn. Methods 4 to 7 are undefined and treated
// as 1, as browsers do. The screen starts transparent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif_pages.h"
#include "picture.h"

namespace vornimg {

class GifCanvas {
public:
    // A transparent screen; its colour shows in outputs without alpha (the GIF's background
    // colour, or black when it has no global table).
    GifCanvas(std::int32_t width, std::int32_t height, VornRgbQuad background);

    // Applies the disposal of the page drawn before, then draws this one.
    void draw(const GifPage& page);

    // The screen as it shows now: 24-bit colour, with coverage (alpha) when some pixel is
    // transparent. Valid until the next draw.
    const Picture& frame();

private:
    struct Rect {
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clipped to the screen, x1 and y1 exclusive
    };
    void dispose();
    void save(const Rect& r);
    void restore();

    Picture screen_;  // 24-bit rows, alpha in screen_.alpha (or in spare_alpha_)
    std::vector<std::uint8_t> spare_alpha_;  // the coverage while every pixel is opaque
    VornRgbQuad background_{};
    Rect last_;  // the rectangle of the page drawn last
    std::int32_t last_disposal_ = 0;
    std::vector<std::uint8_t> saved_;  // colour and alpha of last_ before it was drawn (disposal 3)
};

// The canvas of the GIF whose first page is first: the logical screen's size (refused when it is
// empty or above the pixel limit), and its background colour: the global table's entry at the
// background index, else black.
GifCanvas gif_canvas_for(const GifPage& first, const std::string& path);

}  // namespace vornimg
