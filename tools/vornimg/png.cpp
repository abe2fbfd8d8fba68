// PNG through libpng's simplified API, which reports errors in the image structure instead of
// jumping out of the caller. Palette files keep their palette and indices (an entry with alpha 0,
// when it is the only non-opaque one, becomes the transparent index); grey files become grey
// ramps; everything else is read as 24-bit colour (alpha is dropped). Written: palette PNG for
// indexed pictures (tRNS for the transparent index), grey PNG for grey ramps, RGB otherwise.
#include <png.h>

#include "errors.h"
#include "formats.h"

namespace vornimg {

namespace {

struct PngImage {
    png_image img{};
    PngImage() { img.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&img); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

// Picks out the single fully transparent entry of an RGBA colour map, or -1.
std::int32_t png_transparent_index(const std::uint8_t* rgba, std::uint32_t entries) {
    std::int32_t found = -1;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t a = rgba[4 * i + 3];
        if (a == 255) continue;
        if (a != 0 || found >= 0) return -1;
        found = static_cast<std::int32_t>(i);
    }
    return found;
}

}  // namespace

Picture png_read(const std::string& path) {
    const std::string name = quoted(path);
    PngImage p;
    if (png_image_begin_read_from_file(&p.img, path.c_str()) == 0) {
        fail("cannot read " + name + " as PNG: " + p.img.message + ".");
    }
    Picture pic;
    const bool colormap = (p.img.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    const bool colour = (p.img.format & PNG_FORMAT_FLAG_COLOR) != 0;
    picture_alloc(pic, p.img.width, p.img.height, (colormap || !colour) ? 8 : 24, name.c_str());
    std::uint8_t colour_map[4 * 256] = {};
    if (colormap) {
        p.img.format = PNG_FORMAT_RGBA_COLORMAP;
    } else {
        p.img.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    }
    if (png_image_finish_read(&p.img, nullptr, pic.pixels.data(), static_cast<png_int_32>(pic.stride),
                              colormap ? colour_map : nullptr) == 0) {
        fail("cannot read " + name + " as PNG: " + p.img.message + ".");
    }
    if (colormap) {
        const std::uint32_t entries = p.img.colormap_entries > 256 ? 256 : p.img.colormap_entries;
        pic.palette.assign(256, VornRgbQuad{0, 0, 0, 0});
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* q = &colour_map[4 * i];
            pic.palette[i] = VornRgbQuad{q[2], q[1], q[0], 0};
        }
        pic.transparent = png_transparent_index(colour_map, entries);
        pic.palette.resize(entries == 0 ? 1 : entries);
        picture_repack(pic, 0);
    } else if (!colour) {
        pic.palette = picture_grey_ramp(8);
        pic.grey = true;
    }
    return pic;
}

void png_write(const std::string& path, const Picture& in) {
    const std::string name = quoted(path);
    Picture rgb;
    const Picture* pic = &in;
    if (in.bits == 32) {
        rgb = in;
        picture_cmyk_to_rgb(rgb);
        pic = &rgb;
    }
    PngImage p;
    p.img.width = static_cast<png_uint_32>(pic->width);
    p.img.height = static_cast<png_uint_32>(pic->height);
    std::vector<std::uint8_t> indices;
    std::uint8_t colour_map[4 * 256] = {};
    const void* rows = pic->pixels.data();
    auto stride = static_cast<png_int_32>(pic->stride);
    if (pic->indexed()) {
        // The simplified writer takes one byte per pixel and packs palette rows itself.
        indices.resize(static_cast<std::size_t>(pic->width) * pic->height);
        const bool grey = pic->grey && pic->transparent < 0;
        for (std::int32_t y = 0; y < pic->height; ++y) {
            for (std::int32_t x = 0; x < pic->width; ++x) {
                const std::uint8_t i = picture_index_get(pic->row(y), pic->bits, x);
                indices[static_cast<std::size_t>(y) * pic->width + x] = grey ? pic->palette[i].red : i;
            }
        }
        rows = indices.data();
        stride = pic->width;
        if (grey) {
            p.img.format = PNG_FORMAT_GRAY;
        } else {
            p.img.format = pic->transparent >= 0 ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
            const std::size_t n = pic->palette.size();
            p.img.colormap_entries = static_cast<png_uint_32>(n);
            const std::size_t channels = pic->transparent >= 0 ? 4 : 3;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint8_t* q = &colour_map[channels * i];
                q[0] = pic->palette[i].red;
                q[1] = pic->palette[i].green;
                q[2] = pic->palette[i].blue;
                if (channels == 4) q[3] = static_cast<std::int32_t>(i) == pic->transparent ? 0 : 255;
            }
        }
    } else {
        p.img.format = PNG_FORMAT_BGR;
    }
    if (png_image_write_to_file(&p.img, path.c_str(), 0, rows, stride, pic->indexed() ? colour_map : nullptr) == 0) {
        fail("cannot write " + name + " as PNG: " + p.img.message + ".");
    }
}

}  // namespace vornimg
