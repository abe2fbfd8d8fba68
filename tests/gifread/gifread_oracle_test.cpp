// Oracle: GIF_read against giflib 5.2 (DGifSlurp) on GIFs that ImageMagick, gifsicle and Pillow
// make at test time, and on the shared corpus. Every image must give giflib's indices and palette,
// or differ for one of the reasons below, or fail with a reported error; none may crash.
//
// Where this reader and giflib part ways, on purpose (the only accepted differences):
// | case                                   | giflib                        | this reader |
// |----------------------------------------|-------------------------------|------------------------------|
// | data end before the image is complete  | error (read failed / defect)  | missing rows are index
// 0     | | a code above the next free code        | error D_GIF_ERR_IMAGE_DEFECT  | previous
// string + its first  | | minimum code size 0 or 1               | widens at next free > 2^width |
// never widens (== rule)       | | minimum code size above 8              | error | -2391 reported
// | | index above the bitmap depth (1/4 bit) | index kept                    | ORed unmasked when
// packing   | | no trailer after the last image        | success                       | rows
// delivered, then -2100   | In each of the first five cases the rows are checked against the
// literal model of the decoder (gif_test_util.cpp) instead, which follows the format rules this
// reader implements. A full table (entry 4095 defined, no clear yet: a "deferred clear") is no
// difference: like giflib, the reader then makes no entries until the clear.
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gifread_fixture.h"
#include "support/giflib_memory.h"

namespace gif_test {
namespace {

namespace fs = std::filesystem;

struct GiflibImage {
    int width = 0, height = 0;
    Bytes indices;
    std::vector<GifColorType> colors;  // local, else global; empty when none
};

struct GiflibResult {
    bool ok = false;
    int error = 0;
    std::vector<GiflibImage> images;
};

GiflibResult giflib_decode(const Bytes& file) {
    GiflibResult out;
    vorn_test::GiflibMemoryReader reader{&file, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, vorn_test::giflib_memory_input, &err);
    if (gif == nullptr) {
        out.error = err;
        return out;
    }
    out.ok = DGifSlurp(gif) == GIF_OK;
    out.error = gif->Error;
    if (out.ok) {
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            GiflibImage im;
            im.width = s.ImageDesc.Width;
            im.height = s.ImageDesc.Height;
            im.indices.assign(s.RasterBits,
                              s.RasterBits + static_cast<std::size_t>(im.width) * im.height);
            const ColorMapObject* map =
                s.ImageDesc.ColorMap != nullptr ? s.ImageDesc.ColorMap : gif->SColorMap;
            if (map != nullptr) im.colors.assign(map->Colors, map->Colors + map->ColorCount);
            out.images.push_back(im);
        }
    }
    DGifCloseFile(gif, &err);
    return out;
}

// One page through the extension: the rows unpacked to indices, the palette, the outcome.
struct OurImage {
    std::int32_t status = 0;
    std::vector<std::int32_t> codes;
    int width = 0, height = 0, bits = 0;
    Bytes indices;
    std::vector<VornRgbQuad> palette;
    std::int32_t data_offset = -1;  // the code size byte, from GIF_header_read
    bool interlaced = false;
    bool bitmap = false;  // the host created a bitmap
};

OurImage our_decode(const Bytes& file, std::int32_t page) {
    OurImage o;
    {
        vorn_test::reset_host();
        vorn_test::MemStream s(file);
        VornDibHeader d{};
        VornRgbQuad pal[256] = {};
        std::uint32_t v = 0;
        GIF_PARAMS p{0, 0, 0};
        if (GIF_header_read(s, &d, pal, &v, &p, page) == 0) o.data_offset = s.tell();
        o.interlaced = p.interlaced != 0;
    }
    vorn_test::reset_host();
    vorn_test::MemStream s(file);
    GIF_PARAMS p{0, 0, 0};
    o.status = GIF_read(s, &p, page, 0);
    o.codes = vorn_test::error_codes();
    EXPECT_EQ(vorn_test::contract_log(), "");
    const VornDibHeader* h = vh_bitmap_header(s);
    if (h == nullptr) return o;
    o.bitmap = true;
    o.width = h->width;
    o.height = h->height;
    o.bits = h->bit_count;
    for (int y = 0; y < o.height; ++y) {
        const std::uint8_t* row = vh_bitmap_row(s, y);
        for (int x = 0; x < o.width; ++x) {
            std::uint8_t v = 0;
            if (o.bits == 8) v = row[x];
            if (o.bits == 4)
                v = static_cast<std::uint8_t>(row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF);
            if (o.bits == 1) v = static_cast<std::uint8_t>(row[x / 8] >> (7 - x % 8) & 1);
            o.indices.push_back(v);
        }
    }
    const VornRgbQuad* pal = vh_bitmap_palette(s);
    o.palette.assign(pal, pal + (1 << o.bits));
    return o;
}

// The model's rows for the same image, and whether the image holds a listed difference.
struct Listed {
    bool any = false;
    std::string why;
    Bytes indices;
};

Listed model_for(const Bytes& file, const OurImage& o) {
    Listed l;
    if (o.data_offset < 0) return l;
    const Bytes data(file.begin() + o.data_offset, file.end());
    const ModelResult m = model_decode(data, static_cast<std::uint32_t>(o.width),
                                       static_cast<std::uint32_t>(o.height), o.interlaced);
    l.any = m.flags != 0;
    const struct {
        unsigned flag;
        const char* text;
    } reasons[] = {{kModelAboveNextFree, "code above next free"},
                   {kModelTruncated, "truncated"},
                   {kModelSmallCodeSize, "code size below 2"}};
    for (const auto& r : reasons) {
        if ((m.flags & r.flag) != 0) l.why += std::string(" ") + r.text;
    }
    for (const Bytes& r : m.rows) {
        for (std::uint8_t v : r) {
            if (o.bits < 8 && v >= (1u << o.bits) && !l.any) {
                l.any = true;
                l.why += " index above depth";  // unmasked packing
            }
            l.indices.push_back(o.bits == 1 ? (v & 1) : o.bits == 4 ? (v & 0xF) : v);
        }
    }
    return l;
}

// Checks one file; returns a one-line note on how it compared.
std::string check_file(const std::string& name, const Bytes& file) {
    SCOPED_TRACE(name);
    const GiflibResult g = giflib_decode(file);
    vorn_test::reset_host();
    std::int32_t count = 0;
    {
        vorn_test::MemStream s(file);
        GIF_page_count(s, 0, &count);
    }
    std::string note;
    const std::int32_t pages = std::min<std::int32_t>(count, 300);
    int same = 0, listed = 0, failed = 0;
    std::string details;
    for (std::int32_t page = 1; page <= pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const OurImage o = our_decode(file, page);
        EXPECT_EQ(o.status != 0, !o.codes.empty());
        const bool trailing_only =
            o.status != 0 && o.codes.size() == 1 && (o.codes[0] == -2100 || o.codes[0] == -2060);
        if (!o.bitmap || (o.status != 0 && !trailing_only)) {
            EXPECT_NE(o.status, 0);
            details +=
                " [page " + std::to_string(page) + ": " + ::testing::PrintToString(o.codes) + "]";
            ++failed;
            continue;
        }
        const bool giflib_has = g.ok && static_cast<std::size_t>(page) <= g.images.size();
        if (giflib_has) {
            const GiflibImage& gi = g.images[static_cast<std::size_t>(page - 1)];
            bool equal = gi.width == o.width && gi.height == o.height && gi.indices == o.indices;
            if (equal && !gi.colors.empty()) {
                for (std::size_t i = 0; i < gi.colors.size() && i < o.palette.size(); ++i) {
                    equal = equal && gi.colors[i].Red == o.palette[i].red &&
                            gi.colors[i].Green == o.palette[i].green &&
                            gi.colors[i].Blue == o.palette[i].blue;
                }
            }
            if (equal) {
                ++same;
                continue;
            }
        }
        // Not giflib's result (or giflib failed): the model decides, and the reason must be listed.
        const Listed l = model_for(file, o);
        EXPECT_EQ(o.indices, l.indices) << "rows differ from the literal model";
        if (giflib_has) {
            EXPECT_TRUE(l.any) << "differs from giflib for no listed reason";
        }
        details += " [page " + std::to_string(page) + ":" +
                   (giflib_has ? l.why : " giflib has no image") + "]";
        ++listed;
    }
    note = name + ": giflib " + (g.ok ? "ok" : "error " + std::to_string(g.error)) + ", " +
           std::to_string(count) + " pages: " + std::to_string(same) + " as giflib, " +
           std::to_string(listed) + " listed differences, " + std::to_string(failed) +
           " reported failures" + details;
    if (g.ok && count != static_cast<std::int32_t>(g.images.size()))
        note += " (giflib counts " + std::to_string(g.images.size()) + ")";
    return note;
}

// ---- Files generated at test time --------------------------------------------------------------

// A folder per test process: ctest runs the tests of this file in parallel processes.
std::string work_dir() { return std::string(GIFREAD_WORK_DIR) + "/" + std::to_string(getpid()); }

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string python_with_pil() {
    for (const char* py : {"python3", "/usr/bin/python3"}) {
        if (run(std::string(py) + " -c 'import PIL'")) return py;
    }
    return "";
}

const char* kPillowScript = R"PY(
import sys
from PIL import Image
out = sys.argv[1]
def pal_image(w, h, colors, f):
    im = Image.new('P', (w, h))
    im.putpalette([c for i in range(colors) for c in ((i * 37) % 256, (i * 91) % 256, (i * 53) % 256)])
    im.putdata([f(x, y) % colors for y in range(h) for x in range(w)])
    return im
pal_image(1, 1, 2, lambda x, y: 1).save(out + '/pil_1x1.gif')
pal_image(255, 3, 2, lambda x, y: x ^ y).save(out + '/pil_2col.gif')
pal_image(61, 47, 16, lambda x, y: x * y).save(out + '/pil_16col.gif', interlace=True)
pal_image(200, 130, 256, lambda x, y: x + 3 * y).save(out + '/pil_256.gif', transparency=5, comment=b'made by pillow')
frames = [pal_image(30 + i, 20, 4 + 4 * i, lambda x, y, i=i: x + y + i) for i in range(6)]
frames[0].save(out + '/pil_anim.gif', save_all=True, append_images=frames[1:], duration=[10, 20, 30, 40, 50, 60], loop=3, disposal=2, optimize=False)
)PY";

struct Generated {
    std::vector<std::string> files;
    std::vector<std::string> skipped;
};

const Generated& generated() {
    static const Generated g = [] {
        Generated out;
        const std::string d = work_dir();
        fs::create_directories(d);
        const struct {
            const char* name;
            std::string command;
        } im[] = {
            {"im_grad256.gif",
             "convert -size 97x61 gradient:red-blue -colors 256 " + d + "/im_grad256.gif"},
            {"im_noise_big.gif", "convert -seed 7 -size 1000x700 xc: +noise Random -colors 256 " +
                                     d + "/im_noise_big.gif"},
            {"im_plasma_interlaced.gif",
             "convert -seed 3 -size 333x257 plasma:fractal -colors 200 -interlace GIF " + d +
                 "/im_plasma_interlaced.gif"},
            {"im_16.gif",
             "convert -size 50x41 gradient:white-green -colors 16 " + d + "/im_16.gif"},
            {"im_mono.gif",
             "convert -size 71x33 pattern:checkerboard -monochrome " + d + "/im_mono.gif"},
            {"im_4col.gif",
             "convert -size 19x23 gradient:black-yellow -colors 4 " + d + "/im_4col.gif"},
            {"im_transparent.gif",
             "convert -size 40x40 xc:white -fill red -draw 'circle 20,20 10,10' -transparent white "
             "-comment 'a comment' " +
                 d + "/im_transparent.gif"},
            {"im_anim.gif",
             "convert -delay 10 -loop 0 -size 40x30 xc:red xc:green xc:blue xc:orange xc:purple "
             "-colors 8 " +
                 d + "/im_anim.gif"},
            {"im_odd.gif", "convert -size 1x301 gradient: -colors 7 " + d + "/im_odd.gif"},
        };
        for (const auto& c : im) {
            if (run(c.command))
                out.files.push_back(d + "/" + c.name);
            else
                out.skipped.push_back(c.name);
        }
        const struct {
            const char* name;
            std::string command;
        } gs[] = {
            {"gs_interlaced.gif",
             "gifsicle --interlace " + d + "/im_grad256.gif -o " + d + "/gs_interlaced.gif"},
            {"gs_colors.gif",
             "gifsicle --colors 8 " + d + "/im_plasma_interlaced.gif -o " + d + "/gs_colors.gif"},
            {"gs_merged.gif", "gifsicle --loopcount=5 --comment 'merged' --delay 7 " + d +
                                  "/im_16.gif " + d + "/im_4col.gif " + d + "/im_grad256.gif -o " +
                                  d + "/gs_merged.gif"},
            {"gs_optimized.gif",
             "gifsicle -O3 " + d + "/im_anim.gif -o " + d + "/gs_optimized.gif"},
            {"gs_big.gif",
             "gifsicle --no-interlace " + d + "/im_noise_big.gif -o " + d + "/gs_big.gif"},
        };
        for (const auto& c : gs) {
            if (run(c.command))
                out.files.push_back(d + "/" + c.name);
            else
                out.skipped.push_back(c.name);
        }
        const std::string py = python_with_pil();
        const std::string script = d + "/make_pillow.py";
        if (FILE* f = std::fopen(script.c_str(), "w")) {
            std::fputs(kPillowScript, f);
            std::fclose(f);
        }
        if (!py.empty() && run(py + " " + script + " " + d)) {
            for (const char* n :
                 {"pil_1x1.gif", "pil_2col.gif", "pil_16col.gif", "pil_256.gif", "pil_anim.gif"}) {
                out.files.push_back(d + "/" + n);
            }
        } else {
            out.skipped.push_back("pillow files");
        }
        return out;
    }();
    return g;
}

class GifOracleTest : public GifReadTest {};

// Pages of streams that go on past a full table without a clear: each page must be giflib's, and
// the chosen page must really hold codes decoded with the table full.
void expect_full_table_pages_as_giflib(const Bytes& file, std::int32_t full_page) {
    const GiflibResult g = giflib_decode(file);
    ASSERT_TRUE(g.ok) << "giflib error " << g.error;
    for (std::int32_t page = 1; page <= static_cast<std::int32_t>(g.images.size()); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const OurImage o = our_decode(file, page);
        ASSERT_EQ(o.status, 0);
        const GiflibImage& gi = g.images[static_cast<std::size_t>(page - 1)];
        ASSERT_EQ(o.width, gi.width);
        ASSERT_EQ(o.height, gi.height);
        EXPECT_EQ(o.indices, gi.indices);
        if (page == full_page) {
            const Bytes data(file.begin() + o.data_offset, file.end());
            const ModelResult m = model_decode(data, static_cast<std::uint32_t>(o.width),
                                               static_cast<std::uint32_t>(o.height), o.interlaced);
            EXPECT_GT(m.full_table_codes, 0u);
        }
    }
}

TEST_F(GifOracleTest, FullTableWithoutClearDecodesAsGiflib) {
    const std::string dir = vorn_test::corpus_dir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    SCOPED_TRACE("images_iss634.gif");
    expect_full_table_pages_as_giflib(vorn_test::read_file(dir + "/gif/pillow/images_iss634.gif"),
                                      14);
}

// gifsicle's lossy mode lets the table fill and goes on without a clear; on 8-bit noise it then
// uses entry 4095 again.
TEST_F(GifOracleTest, GifsicleLossyDecodesAsGiflib) {
    Rng rng(60);
    Bytes noise(400 * 300);
    for (auto& v : noise) v = static_cast<std::uint8_t>(rng.below(256));
    Bytes file = screen(400, 300, 0xF7, ramp_table(256, 9));
    image(file, 400, 300, noise, 8);
    file.push_back(0x3B);
    const std::string d = work_dir();
    fs::create_directories(d);
    const std::string source = d + "/lossy_source.gif";
    const std::string lossy = d + "/lossy60.gif";
    if (FILE* f = std::fopen(source.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    if (!run("gifsicle --lossy=60 " + source + " -o " + lossy))
        GTEST_SKIP() << "no gifsicle with --lossy";
    expect_full_table_pages_as_giflib(vorn_test::read_file(lossy), 1);
}

TEST_F(GifOracleTest, GeneratedFilesDecodeAsGiflib) {
    const Generated& g = generated();
    if (g.files.empty()) GTEST_SKIP() << "no generator (convert, gifsicle, python3 with PIL) ran";
    for (const std::string& s : g.skipped) std::printf("not generated: %s\n", s.c_str());
    for (const std::string& path : g.files) {
        const Bytes file = vorn_test::read_file(path);
        ASSERT_FALSE(file.empty()) << path;
        const GiflibResult gl = giflib_decode(file);
        ASSERT_TRUE(gl.ok) << path << " giflib error " << gl.error;
        const std::string note = check_file(fs::path(path).filename().string(), file);
        std::printf("%s\n", note.c_str());
        // Well-formed files made by encoders: every page as giflib.
        EXPECT_NE(note.find(std::to_string(gl.images.size()) + " as giflib"), std::string::npos)
            << note;
    }
}

TEST_F(GifOracleTest, CorpusDecodesAsGiflibOrForListedReasons) {
    const std::string dir = vorn_test::corpus_dir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(dir) / "gif")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
        const Bytes file = vorn_test::read_file(entry.path().string());
        std::printf("%s\n", check_file(entry.path().filename().string(), file).c_str());
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace gif_test
