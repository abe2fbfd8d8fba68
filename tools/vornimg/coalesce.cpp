/*
 * Composes the pages of a GIF, in file order, onto one 24-bit screen with a coverage byte per
 * pixel. gif_canvas_for builds the canvas from the first page's screen tags; each draw first
 * undoes the previous page as its disposal asks, then paints the new one, and frame hands out the
 * result. The coverage bytes move between screen_.alpha and spare_alpha_, so code that touches
 * them must first bring them back. Skipping a page changes every later frame that shows its
 * pixels.
 */
#include "coalesce.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "errors.h"
#include "gif_io.h"
#include "vornhost/services.h"

namespace vornimg {

namespace {

constexpr std::uint8_t kOpaque = 255;
constexpr std::int32_t kDisposeBackground = 2;
constexpr std::int32_t kDisposePrevious = 3;

}  // namespace

GifCanvas::GifCanvas(std::int32_t width, std::int32_t height, VornRgbQuad background)
    : background_(background) {
    picture_alloc(screen_, width, height, 24, "the logical screen");
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = screen_.row_mut(y);
        for (std::int32_t x = 0; x < width; ++x)
            std::memcpy(row + 3 * x, &background, 3);  // blue, green, red
    }
    screen_.alpha.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
}

// Packs each row as its colour bytes followed by its coverage bytes, 4 bytes per pixel in all. A
// rectangle 10 wide and 2 high takes 80 bytes, its second row starting at offset 40; restore walks
// the same layout.
void GifCanvas::save(const Rect& r) {
    saved_.clear();
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* row = screen_.row(y) + 3 * static_cast<std::size_t>(r.x0);
        saved_.insert(saved_.end(), row, row + 3 * static_cast<std::size_t>(r.x1 - r.x0));
        const std::uint8_t* a = screen_.alpha_row(y) + r.x0;
        saved_.insert(saved_.end(), a, a + (r.x1 - r.x0));
    }
}

// Relies on last_ still being the rectangle that save was given, which is why draw disposes before
// it sets last_ anew.
void GifCanvas::restore() {
    const Rect& r = last_;
    const std::size_t w = static_cast<std::size_t>(r.x1 - r.x0);
    const std::uint8_t* p = saved_.data();
    for (std::int32_t y = r.y0; y < r.y1; ++y, p += 4 * w) {
        std::memcpy(screen_.row_mut(y) + 3 * static_cast<std::size_t>(r.x0), p, 3 * w);
        std::memcpy(screen_.alpha.data() + static_cast<std::size_t>(y) * screen_.width + r.x0,
                    p + 3 * w, w);
    }
}

void GifCanvas::dispose() {
    if (last_disposal_ == kDisposePrevious) {
        restore();
    } else if (last_disposal_ == kDisposeBackground) {
        for (std::int32_t y = last_.y0; y < last_.y1; ++y) {
            std::uint8_t* row = screen_.row_mut(y);
            for (std::int32_t x = last_.x0; x < last_.x1; ++x)
                std::memcpy(row + 3 * x, &background_, 3);
            std::memset(
                screen_.alpha.data() + static_cast<std::size_t>(y) * screen_.width + last_.x0, 0,
                static_cast<std::size_t>(last_.x1 - last_.x0));
        }
    }
}

void GifCanvas::draw(const GifPage& page) {
    // frame may have parked the coverage in spare_alpha_; dispose and the pixel loop below write
    // through screen_.alpha, so it comes back first.
    if (screen_.alpha.empty()) screen_.alpha.swap(spare_alpha_);
    dispose();
    const VornHandle h = page.stream->get();
    const Picture& pic = page.pic;
    const auto left = static_cast<std::int32_t>(host_tag_value(h, TAG_GIF_IMAGE_LEFT));
    const auto top = static_cast<std::int32_t>(host_tag_value(h, TAG_GIF_IMAGE_TOP));
    // Clips the page to the screen. On a screen 100 wide, a page at left 90 and 20 wide gets x0 =
    // 90 and x1 = 100, so 10 columns are drawn; at left 120 both ends become 100 and the loops do
    // nothing.
    last_.x0 = std::clamp(left, 0, screen_.width);
    last_.y0 = std::clamp(top, 0, screen_.height);
    last_.x1 = std::clamp(left + pic.width, 0, screen_.width);
    last_.y1 = std::clamp(top + pic.height, 0, screen_.height);
    last_disposal_ = gif_disposal(h);
    // Must come before the first pixel is painted, or the page itself would be saved.
    if (last_disposal_ == kDisposePrevious) save(last_);
    for (std::int32_t y = last_.y0; y < last_.y1; ++y) {
        const std::uint8_t* src = pic.row(y - top);
        std::uint8_t* dst = screen_.row_mut(y);
        std::uint8_t* a = screen_.alpha.data() + static_cast<std::size_t>(y) * screen_.width;
        for (std::int32_t x = last_.x0; x < last_.x1; ++x) {
            const std::uint8_t i = picture_index_get(src, pic.bits, x - left);
            // Skipping leaves both colour and coverage as they were, so earlier pages show
            // through.
            if (i == pic.transparent) continue;
            // An index past the palette's end paints opaque black instead of reading out of
            // bounds.
            const VornRgbQuad q = i < pic.palette.size() ? pic.palette[i] : VornRgbQuad{0, 0, 0, 0};
            dst[3 * x] = q.blue;
            dst[3 * x + 1] = q.green;
            dst[3 * x + 2] = q.red;
            a[x] = kOpaque;
        }
    }
}

const Picture& GifCanvas::frame() {
    // Makes a second call without a draw between them work: the parked coverage is fetched and
    // tested again.
    if (screen_.alpha.empty()) screen_.alpha.swap(spare_alpha_);
    const bool opaque = std::all_of(screen_.alpha.begin(), screen_.alpha.end(),
                                    [](std::uint8_t v) { return v == kOpaque; });
    if (opaque) screen_.alpha.swap(spare_alpha_);  // writers then see a picture without alpha
    return screen_;
}

GifCanvas gif_canvas_for(const GifPage& first, const std::string& path) {
    const VornHandle h = first.stream->get();
    std::uint32_t width = 0, height = 0, flags = 0, background = 0, size = 0;
    vh_tag_value(h, TAG_GIF_SCREEN_WIDTH, 0, &width);
    vh_tag_value(h, TAG_GIF_SCREEN_HEIGHT, 0, &height);
    vh_tag_value(h, TAG_GIF_SCREEN_FLAGS, 0, &flags);
    vh_tag_value(h, TAG_GIF_BACKGROUND_INDEX, 0, &background);
    VornRgbQuad colour{0, 0, 0, 0};
    const auto* table =
        static_cast<const std::uint8_t*>(vh_tag_blob(h, TAG_GIF_GLOBAL_PALETTE, 0, &size));
    // Bit 7 of the flags says a global table exists and the low three bits give its size: 0xF7
    // gives 2 << 7 = 256 entries, 0x80 gives 2.
    const std::uint32_t entries = (flags & 0x80) ? 2u << (flags & 7) : 0;
    if (table != nullptr && background < entries && 3 * background + 2 < size) {
        colour = VornRgbQuad{table[3 * background + 2], table[3 * background + 1],
                             table[3 * background], 0};
    }
    // Checked before the unsigned sizes are narrowed to signed ones and the screen is allocated.
    picture_size_check(width, height, "the logical screen of " + quoted(path));
    return GifCanvas(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), colour);
}

}  // namespace vornimg
