// PNG. Read through libpng's simplified API, which reports errors in the image structure instead
// of jumping out of the caller: palette files keep their palette and indices (an entry with alpha
// 0, when it is the only non-opaque one, becomes the transparent index); grey files become grey
// ramps; everything else is read as 24-bit colour (alpha is dropped). Written one row at a time
// through libpng's row interface: palette PNG for indexed pictures (tRNS for the transparent
// index), grey PNG for grey ramps, RGBA for pictures with coverage, RGB otherwise.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "file_bytes.h"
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
    if (png_image_finish_read(&p.img, nullptr, pic.pixels.data(),
                              static_cast<png_int_32>(pic.stride),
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

namespace {

// What one PNG row is made of, chosen once for the picture.
enum class PngRows { Indices, Grey, Bgr, CmykToRgb, Rgba };

struct PngWriteJob {
    const Picture* pic = nullptr;
    PngRows rows = PngRows::Bgr;
    std::uint8_t* buffer = nullptr;  // a row of the widest kind, for the rows made here
    char message[256] = {};          // libpng's error message
};

extern "C" void png_on_error(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngWriteJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof(job->message), "%s", message);
    png_longjmp(png, 1);
}

extern "C" void png_on_warning(png_structp, png_const_charp) {}

const std::uint8_t* png_row_make(const PngWriteJob& job, std::int32_t y) {
    const Picture& pic = *job.pic;
    switch (job.rows) {
        case PngRows::Indices:
        case PngRows::Bgr: return pic.row(y);  // PNG packs indices from the high bit, as bitmaps do
        case PngRows::Grey:
            for (std::int32_t x = 0; x < pic.width; ++x)
                job.buffer[x] = pic.palette[picture_index_get(pic.row(y), pic.bits, x)].red;
            return job.buffer;
        case PngRows::CmykToRgb: picture_row_rgb(pic, y, job.buffer); return job.buffer;
        case PngRows::Rgba: {
            picture_row_rgb(pic, y, job.buffer + pic.width);  // the RGB triples in the upper part
            const std::uint8_t* a = pic.alpha_row(y);
            for (std::int32_t x = 0; x < pic.width; ++x) {
                std::memmove(job.buffer + 4 * x, job.buffer + pic.width + 3 * x, 3);
                job.buffer[4 * x + 3] = a[x];
            }
            return job.buffer;
        }
    }
    return nullptr;
}

// The libpng calls, kept apart: libpng reports errors by a long jump back into this function, so
// nothing here may need a destructor.
bool png_rows_write(std::FILE* f, PngWriteJob* job, const png_color* palette, int palette_entries,
                    const png_byte* alpha, int alpha_entries) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, job, png_on_error, png_on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const Picture& pic = *job->pic;
    png_init_io(png, f);
    int type = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    if (job->rows == PngRows::Indices) {
        type = PNG_COLOR_TYPE_PALETTE;
        depth = pic.bits;
    } else if (job->rows == PngRows::Grey) {
        type = PNG_COLOR_TYPE_GRAY;
    } else if (job->rows == PngRows::Rgba) {
        type = PNG_COLOR_TYPE_RGB_ALPHA;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width),
                 static_cast<png_uint_32>(pic.height), depth, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) png_set_PLTE(png, info, palette, palette_entries);
    if (alpha != nullptr) png_set_tRNS(png, info, alpha, alpha_entries, nullptr);
    png_write_info(png, info);
    if (job->rows == PngRows::Bgr) png_set_bgr(png);
    for (std::int32_t y = 0; y < pic.height; ++y) png_write_row(png, png_row_make(*job, y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void png_write(const std::string& path, const Picture& pic) {
    PngWriteJob job;
    job.pic = &pic;
    if (pic.has_alpha()) {
        job.rows = PngRows::Rgba;
    } else if (pic.indexed()) {
        job.rows = pic.grey && pic.transparent < 0 ? PngRows::Grey : PngRows::Indices;
    } else {
        job.rows = pic.bits == 32 ? PngRows::CmykToRgb : PngRows::Bgr;
    }
    std::vector<std::uint8_t> buffer(4 * static_cast<std::size_t>(pic.width) + 16);
    job.buffer = buffer.data();
    png_color palette[256] = {};
    png_byte alpha[256] = {};
    const int entries = static_cast<int>(std::min<std::size_t>(pic.palette.size(), 256));
    for (int i = 0; i < entries; ++i) {
        palette[i] = png_color{pic.palette[i].red, pic.palette[i].green, pic.palette[i].blue};
        alpha[i] = i == pic.transparent ? 0 : 255;
    }
    const bool indices = job.rows == PngRows::Indices;
    const bool trns = indices && pic.transparent >= 0 && pic.transparent < entries;
    FileWriter out(path);
    if (!png_rows_write(out.file(), &job, indices ? palette : nullptr, entries,
                        trns ? alpha : nullptr, trns ? pic.transparent + 1 : 0)) {
        fail("cannot write " + quoted(path) + " as PNG" +
             (job.message[0] ? std::string(": ") + job.message : "") + ".");
    }
    out.close();
}

}  // namespace vornimg
