/*
 * Supplies the pixel work shared by picture readers and writers: checking sizes, allocating rows,
 * unpacking indices, turning rows into RGB or BGR bytes and changing depth. Rows are reached
 * through row and row_mut, which hide whether the pixels are owned or borrowed; borrowed ones can
 * only be read. picture_alloc runs picture_size_check against one process-wide pixel limit, so
 * that limit must be set before the pictures it is to govern. Depth changes build a second picture
 * and move it over the first once its rows are complete.
 */
#include "picture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "errors.h"
#include "host_image.h"
#include "vornhost/control.h"

namespace vornimg {

namespace {

std::int64_t g_max_pixels = kDefaultMaxPixels;

}  // namespace

const std::uint8_t* Picture::row(std::int32_t y) const {
    if (borrowed) return vh_bitmap_row(borrowed->get(), y);
    return pixels.data() + static_cast<std::size_t>(y) * stride;
}

std::uint8_t* Picture::row_mut(std::int32_t y) {
    // picture_alloc drops the borrowed stream, so a picture is writable after it.
    if (borrowed) fail("internal: a picture that borrows the host's rows was written to.");
    return pixels.data() + static_cast<std::size_t>(y) * stride;
}

void picture_limit_set(std::int64_t max_pixels) { g_max_pixels = max_pixels; }
std::int64_t picture_limit() { return g_max_pixels; }

std::size_t picture_stride(std::int64_t width, std::int32_t bits) {
    // A zero stride stands for a width or depth out of range; the checks also keep width * bits
    // far from overflow.
    if (width <= 0 || width > kMaxSide || bits <= 0 || bits > 32) return 0;
    // Rounds the bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
    // = 8 words, 32 bytes.
    return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

void picture_size_check(std::int64_t width, std::int64_t height, const std::string& what) {
    if (width <= 0 || height <= 0) {
        fail(what + " has an empty image (" + std::to_string(width) + " x " +
             std::to_string(height) + " pixels), which cannot be converted.");
    }
    // Both sides are below 2^32, so the product fits 64 bits.
    const std::int64_t pixels = width * height;
    // Tested before the side bound, so a picture that breaks both gets the message naming the
    // option.
    if (pixels > g_max_pixels) {
        fail(what + " is " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
             std::to_string(pixels) + "), more than the limit of " + std::to_string(g_max_pixels) +
             " pixels; --max-pixels N raises the limit.");
    }
    // Raising the pixel limit does not lift this bound: 16777217 x 1 is within the default limit
    // and still refused.
    if (width > kMaxSide || height > kMaxSide) {
        fail(what + " is " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels; vornimg takes at most " + std::to_string(kMaxSide) + " pixels on a side.");
    }
}

void picture_bitmap_check(std::int64_t width, std::int64_t height, std::int32_t bits,
                          const std::string& what) {
    // Padding counts here. A row takes at most 4 bytes per pixel even so, hence a picture within
    // the default pixel limit needs at most 178956970 * 4 = 715827880 bytes; the refusal below
    // matters once that limit is raised.
    const std::uint64_t bytes = static_cast<std::uint64_t>(picture_stride(width, bits)) *
                                static_cast<std::uint64_t>(height);
    if (bytes > kHostBitmapLimit) {
        fail(what + " needs a bitmap of " + std::to_string(bytes) + " bytes (" +
             std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
             std::to_string(bits) + " bits); the host makes bitmaps of at most " +
             std::to_string(kHostBitmapLimit) + " bytes.");
    }
}

void picture_alloc(Picture& pic, std::int64_t width, std::int64_t height, std::int32_t bits,
                   const std::string& what) {
    // Must come first: it bounds both sides by kMaxSide, so the narrowing casts below lose
    // nothing. Palette, grey flag, transparent index and alpha are left for the caller to set.
    picture_size_check(width, height, what);
    pic.width = static_cast<std::int32_t>(width);
    pic.height = static_cast<std::int32_t>(height);
    pic.bits = bits;
    pic.stride = picture_stride(width, bits);
    pic.borrowed.reset();
    pic.pixels.assign(pic.stride * static_cast<std::size_t>(height), 0);
}

std::uint8_t picture_index_get(const std::uint8_t* row, std::int32_t bits, std::int32_t x) {
    switch (bits) {
        // Pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        default: return row[x];
    }
}

// Pixels below 8 bits share a byte, so the byte is read, changed in one place and written back.
// Only the low bits of v that fit the depth are kept. With 4 bits, storing 0xA at x = 3 turns byte
// 1 from 0x5C into 0x5A.
void picture_index_set(std::uint8_t* row, std::int32_t bits, std::int32_t x, std::uint8_t v) {
    switch (bits) {
        case 1: {
            const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
            row[x >> 3] =
                static_cast<std::uint8_t>((v & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
            break;
        }
        case 4:
            if (x & 1) {
                row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
            } else {
                row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | (v << 4));
            }
            break;
        default: row[x] = v;
    }
}

std::vector<VornRgbQuad> picture_grey_ramp(std::int32_t bits) {
    const std::uint32_t n = 1u << bits;
    std::vector<VornRgbQuad> ramp(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // 255 divides evenly by 1, 15 and 255, so the ramps of 1, 4 and 8 bits are exact: entry 5
        // of 16 is 5 * 255 / 15 = 85. A depth of 0 would divide by zero.
        const auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
        ramp[i] = VornRgbQuad{v, v, v, 0};
    }
    return ramp;
}

// Order and length count as well as colour: a 1-bit palette with white first is not grey, so a
// grey picture's index alone gives its brightness.
bool picture_palette_is_grey(const std::vector<VornRgbQuad>& palette, std::int32_t bits) {
    const std::vector<VornRgbQuad> ramp = picture_grey_ramp(bits);
    if (palette.size() != ramp.size()) return false;
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        if (palette[i].red != ramp[i].red || palette[i].green != ramp[i].green ||
            palette[i].blue != ramp[i].blue) {
            return false;
        }
    }
    return true;
}

void picture_rgb_get(const Picture& pic, const std::uint8_t* row, std::int32_t x,
                     std::uint8_t rgb[3]) {
    if (pic.indexed()) {
        const std::uint8_t i = picture_index_get(row, pic.bits, x);
        // An index past the end of a short palette reads as black.
        const VornRgbQuad q = i < pic.palette.size() ? pic.palette[i] : VornRgbQuad{0, 0, 0, 0};
        rgb[0] = q.red;
        rgb[1] = q.green;
        rgb[2] = q.blue;
    } else if (pic.bits == 24) {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    } else {
        const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
        // The sum is computed as int and so cannot wrap before it is capped: C = 100 with K = 200
        // gives 300, capped to 255, and red becomes 0.
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<std::uint8_t>(255 - std::min(p[c] + p[3], 255));
    }
}

void picture_row_rgb(const Picture& pic, std::int32_t y, std::uint8_t* rgb) {
    const std::uint8_t* row = pic.row(y);
    const auto w = static_cast<std::size_t>(pic.width);
    if (pic.indexed()) {
        // Zeroed and sized for any 8-bit index, so indices beyond the palette come out black, just
        // as in picture_rgb_get.
        std::uint8_t table[256][3] = {};
        for (std::size_t i = 0; i < pic.palette.size() && i < 256; ++i) {
            table[i][0] = pic.palette[i].red;
            table[i][1] = pic.palette[i].green;
            table[i][2] = pic.palette[i].blue;
        }
        if (pic.bits == 8) {  // the common depth, without the unpacking of smaller indices
            for (std::size_t x = 0; x < w; ++x) std::memcpy(rgb + 3 * x, table[row[x]], 3);
            return;
        }
        for (std::size_t x = 0; x < w; ++x) {
            std::memcpy(rgb + 3 * x,
                        table[picture_index_get(row, pic.bits, static_cast<std::int32_t>(x))], 3);
        }
        return;
    }
    if (pic.bits == 24) {
        for (std::size_t x = 0; x < w; ++x) {
            rgb[3 * x] = row[3 * x + 2];
            rgb[3 * x + 1] = row[3 * x + 1];
            rgb[3 * x + 2] = row[3 * x];
        }
        return;
    }
    for (std::size_t x = 0; x < w; ++x) {
        picture_rgb_get(pic, row, static_cast<std::int32_t>(x), rgb + 3 * x);
    }
}

void picture_row_bgr(const Picture& pic, std::int32_t y, std::uint8_t* bgr) {
    if (pic.bits == 24) {
        // Copies the pixels without the row padding, so the caller's buffer needs only 3 * width
        // bytes.
        std::copy(pic.row(y), pic.row(y) + 3 * static_cast<std::size_t>(pic.width), bgr);
        return;
    }
    picture_row_rgb(pic, y, bgr);
    for (std::size_t x = 0; x < static_cast<std::size_t>(pic.width); ++x)
        std::swap(bgr[3 * x], bgr[3 * x + 2]);
}

std::int32_t picture_depth_for(std::size_t n) { return n <= 2 ? 1 : n <= 16 ? 4 : 8; }

void picture_repack(Picture& pic, std::int32_t bits) {
    // Depth 0 asks for the smallest fit: 5 palette entries give 4 bits, 17 give 8.
    if (bits == 0) bits = picture_depth_for(pic.palette.size());
    if (bits == pic.bits) {
        // The pixels already have the right depth, so only the palette is filled up with black to
        // 2^bits entries and the grey flag worked out again.
        pic.palette.resize(std::size_t{1} << bits, VornRgbQuad{0, 0, 0, 0});
        pic.grey = picture_palette_is_grey(pic.palette, bits);
        return;
    }
    Picture out;
    out.palette = pic.palette;
    out.transparent = pic.transparent;
    picture_alloc(out, pic.width, pic.height, bits, "the picture");
    for (std::int32_t y = 0; y < pic.height; ++y) {
        for (std::int32_t x = 0; x < pic.width; ++x) {
            // Going to a smaller depth keeps only the low bits of an index, so each index in use
            // must be below 2^bits.
            picture_index_set(out.row_mut(y), bits, x, picture_index_get(pic.row(y), pic.bits, x));
        }
    }
    out.palette.resize(std::size_t{1} << bits, VornRgbQuad{0, 0, 0, 0});
    out.grey = picture_palette_is_grey(out.palette, bits);
    // Replaces the source only now, since the loop above reads its rows.
    pic = std::move(out);
}

void picture_cmyk_to_rgb(Picture& pic) {
    if (pic.bits != 32) return;
    Picture out;
    picture_alloc(out, pic.width, pic.height, 24, "the picture");
    for (std::int32_t y = 0; y < pic.height; ++y) {
        for (std::int32_t x = 0; x < pic.width; ++x) {
            std::uint8_t rgb[3];
            picture_rgb_get(pic, pic.row(y), x, rgb);
            std::uint8_t* p = out.row_mut(y) + 3 * static_cast<std::size_t>(x);
            // picture_rgb_get gives red first, while 24-bit rows store blue first.
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
        }
    }
    pic = std::move(out);
}

}  // namespace vornimg
