// GIF through vornimg: pages against ImageMagick's decoding, writing, GIF to GIF copies whose
// `info` is unchanged, and multi-page GIFs built with --append.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "support/harness.h"

namespace vornimg_test {
namespace {

bool have_imagemagick() { return have_program("convert") && have_program("compare"); }

#define REQUIRE_IMAGEMAGICK() \
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick (convert, compare) is not installed"

std::string corpus_gif(const std::string& rel) {
    const std::string dir = vorn_test::corpus_dir();
    return dir.empty() ? "" : dir + "/gif/" + rel;
}

// The JSON of `info` without its file name, for comparing two files' descriptions.
std::string info_json(const std::string& path) {
    const RunResult r = vornimg("info --json '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::size_t line_end = r.output.find('\n', r.output.find("\"file\""));
    return r.output.substr(line_end);
}

// ImageMagick's decoding of one frame (0-based), without its page offset.
std::string im_frame(const std::string& dir, const std::string& gif, int frame) {
    const std::string out = dir + "/im_frame" + std::to_string(frame) + ".ppm";
    const RunResult r =
        run("convert '" + gif + "[" + std::to_string(frame) + "]' +repage '" + out + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return out;
}

struct CorpusPage {
    const char* file;
    int page;
};

TEST(VornimgGif, CorpusPagesMatchImageMagick) {
    REQUIRE_IMAGEMAGICK();
    if (vorn_test::corpus_dir().empty())
        GTEST_SKIP() << "the shared corpus (../shared/corpus) is absent";
    const CorpusPage cases[] = {
        {"giflib/porsche.gif", 1},
        {"giflib/treescap-interlaced.gif", 1},
        {"giflib/x-trans.gif", 1},
        {"giflib/welcome2.gif", 4},
        {"pillow/images_chi.gif", 17},
        {"pillow/images_no_palette.gif", 2},
        {"wuffs/data_muybridge.gif", 15},
        {"wuffs/data_artificial-gif_small-frame-interlaced.gif", 1},
        {"pillow/images_hopper_zero_comment_subblocks.gif", 1},
    };
    const std::string dir = test_dir();
    for (const CorpusPage& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
        const std::string in = corpus_gif(c.file);
        const std::string out = dir + "/page.ppm";
        const RunResult r =
            vornimg("convert '" + in + "' '" + out + "' --page " + std::to_string(c.page));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(compare_ae(im_frame(dir, in, c.page - 1), out), 0);
    }
}

// Colour, grey and few-colour pictures to GIF and back: exact pixels in every GIF variant.
TEST(VornimgGif, WritesExactPixels) {
    REQUIRE_IMAGEMAGICK();
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    ASSERT_EQ(
        run("convert '" + dir + "/sample.ppm' -colorspace gray '" + dir + "/grey.pgm'").status, 0);
    ASSERT_EQ(run("convert '" + dir + "/sample.ppm' -colors 2 -type palette '" + dir + "/two.bmp'")
                  .status,
              0);
    ASSERT_EQ(run("convert '" + dir + "/sample.ppm' -colors 12 '" + dir + "/twelve.png'").status,
              0);
    const char* inputs[] = {"sample.ppm", "grey.pgm", "two.bmp", "twelve.png"};
    const char* variants[] = {"", "--interlace", "--gif87a", "--gif87a --interlace"};
    for (const char* in : inputs) {
        for (const char* v : variants) {
            SCOPED_TRACE(std::string(in) + " " + v);
            const std::string src = dir + "/" + in;
            const std::string gif = dir + "/out.gif";
            const RunResult r = vornimg("convert '" + src + "' '" + gif + "' " + v);
            ASSERT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(compare_ae(src, gif), 0);
            const std::string info = vornimg("info --json '" + gif + "'").output;
            const bool interlaced = std::string(v).find("interlace") != std::string::npos;
            EXPECT_NE(info.find(interlaced ? "\"interlaced\": true" : "\"interlaced\": false"),
                      std::string::npos);
            const bool v87 = std::string(v).find("87a") != std::string::npos;
            EXPECT_NE(info.find(v87 ? "\"version\": \"87a\"" : "\"version\": \"89a\""),
                      std::string::npos);
        }
    }
}

// A palette PNG's transparent entry becomes the GIF's transparent index and comes back as tRNS.
TEST(VornimgGif, TransparencyTravelsThroughGif) {
    REQUIRE_IMAGEMAGICK();
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    ASSERT_EQ(
        run("convert '" + dir +
            "/sample.ppm' -transparent 'rgb(0,0,60)' -type PaletteAlpha 'PNG8:" + dir + "/t.png'")
            .status,
        0);
    ASSERT_EQ(vornimg("convert '" + dir + "/t.png' '" + dir + "/t.gif'").status, 0);
    const std::string info = vornimg("info --json '" + dir + "/t.gif'").output;
    EXPECT_NE(info.find("\"transparent\": true"), std::string::npos) << info;
    ASSERT_EQ(vornimg("convert '" + dir + "/t.gif' '" + dir + "/back.png'").status, 0);
    EXPECT_EQ(compare_ae(dir + "/t.png", dir + "/back.png"), 0);
    const RunResult alpha = run("identify -format '%A' '" + dir + "/back.png'");
    EXPECT_NE(alpha.output.find("True"), std::string::npos) << alpha.output;
}

// GIF to GIF keeps the screen, the positions and every extension block: `info` of the copy
// equals `info` of the original. Pages are copied one by one with --append.
TEST(VornimgGif, CopiesKeepInfo) {
    if (vorn_test::corpus_dir().empty())
        GTEST_SKIP() << "the shared corpus (../shared/corpus) is absent";
    // Files whose pages all carry their own graphic control block (the writer makes one for a
    // GIF89a page without leading blocks, so such pages would gain one).
    const char* files[] = {"giflib/welcome2.gif",
                           "pillow/images_chi.gif",
                           "pillow/images_multiple_comments.gif",
                           "pillow/images_comment_after_last_frame.gif",
                           "wuffs/data_artificial-gif_metadata-full.gif",
                           "giflib/treescap-interlaced.gif"};
    const std::string dir = test_dir();
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const std::string in = corpus_gif(f);
        const std::string out = dir + "/copy.gif";
        std::remove(out.c_str());
        const std::string original = info_json(in);
        const std::size_t at = original.find("\"page_count\": ");
        ASSERT_NE(at, std::string::npos);
        const int pages = std::stoi(original.substr(at + 14));
        for (int p = 1; p <= pages; ++p) {
            const RunResult r =
                vornimg("convert '" + in + "' '" + out + "' --append --page " + std::to_string(p));
            ASSERT_EQ(r.status, 0) << r.output;
        }
        EXPECT_EQ(info_json(out), original);
    }
}

// --append grows a GIF page by page; each page keeps its own pixels, also when its colours
// differ from the first page's global table.
TEST(VornimgGif, AppendBuildsMultiPageGif) {
    REQUIRE_IMAGEMAGICK();
    const std::string dir = test_dir();
    write_ppm(dir + "/a.ppm", sample_picture());
    ASSERT_EQ(run("convert '" + dir + "/a.ppm' -negate '" + dir + "/b.ppm'").status, 0);
    ASSERT_EQ(
        run("convert '" + dir + "/a.ppm' -colorspace gray -depth 8 '" + dir + "/c.pgm'").status, 0);
    const std::string gif = dir + "/anim.gif";
    const char* pages[] = {"a.ppm", "b.ppm", "c.pgm"};
    for (const char* p : pages) {
        const RunResult r = vornimg("convert '" + dir + "/" + p + "' '" + gif + "' --append");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const std::string info = vornimg("info --json '" + gif + "'").output;
    EXPECT_NE(info.find("\"page_count\": 3"), std::string::npos) << info;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(pages[i]);
        EXPECT_EQ(compare_ae(dir + "/" + pages[i], im_frame(dir, gif, i)), 0);
        const std::string back = dir + "/back.ppm";
        ASSERT_EQ(
            vornimg("convert '" + gif + "' '" + back + "' --page " + std::to_string(i + 1)).status,
            0);
        EXPECT_EQ(compare_ae(dir + "/" + pages[i], back), 0);
    }
}

// `info` names what the blocks hold: comment text, the loop count, plain text grids.
TEST(VornimgGif, InfoDescribesExtensionBlocks) {
    if (vorn_test::corpus_dir().empty())
        GTEST_SKIP() << "the shared corpus (../shared/corpus) is absent";
    struct Case {
        const char* file;
        const char* expect;
    } cases[] = {
        {"giflib/welcome2.gif", "\"loop_count\": 1000"},
        {"pillow/images_comment_after_last_frame.gif",
         "\"trailing_extensions\": [\n    {\n      \"type\": \"comment\""},
        {"pillow/images_multiple_comments.gif", "\"type\": \"comment\""},
        {"giflib/x-trans.gif", "\"transparent\": true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult r = vornimg("info --json '" + corpus_gif(c.file) + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output.substr(0, 3000);
        if (have_program("python3")) {
            const std::string check = "'" + std::string(VORNIMG_BIN) + "' info --json '" +
                                      corpus_gif(c.file) +
                                      "' | python3 -c 'import json,sys; json.load(sys.stdin)'";
            EXPECT_EQ(run(check).status, 0) << "info --json is not valid JSON";
        }
    }
}

}  // namespace
}  // namespace vornimg_test

namespace vornimg_test {
namespace {

// A plain text block put in front of the image of a GIF that vornimg wrote: `info` shows its
// grid and text, and a GIF to GIF copy keeps it.
TEST(VornimgGif, PlainTextBlockIsShownAndKept) {
    const std::string dir = test_dir();
    Rgb pic{4, 2, {}};
    for (int i = 0; i < 8; ++i)
        pic.px.insert(pic.px.end(), {static_cast<std::uint8_t>(i * 30), 0, 0});
    write_ppm(dir + "/small.ppm", pic);
    ASSERT_EQ(vornimg("convert '" + dir + "/small.ppm' '" + dir + "/small.gif'").status, 0);
    std::vector<std::uint8_t> gif = vorn_test::read_file(dir + "/small.gif");
    ASSERT_GT(gif.size(), 13u);
    const std::size_t table = (gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0;
    const std::size_t image_at = 13 + table + 8;  // after the graphic control block vornimg writes
    ASSERT_EQ(gif[image_at], 0x2C);
    const std::uint8_t block[] = {0x21, 0x01, 0x0C, 1, 0, 2, 0,   40,  0, 16,
                                  0,    8,    16,   1, 0, 2, 'H', 'i', 0};
    gif.insert(gif.begin() + static_cast<std::ptrdiff_t>(image_at), std::begin(block),
               std::end(block));
    {
        std::FILE* f = std::fopen((dir + "/text.gif").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(gif.data(), 1, gif.size(), f);
        std::fclose(f);
    }
    const std::string info = info_json(dir + "/text.gif");
    EXPECT_NE(info.find("\"type\": \"plain_text\""), std::string::npos) << info;
    EXPECT_NE(info.find("\"width\": 40"), std::string::npos) << info;
    EXPECT_NE(info.find("\"text\": \"Hi\""), std::string::npos) << info;
    ASSERT_EQ(vornimg("convert '" + dir + "/text.gif' '" + dir + "/copy.gif'").status, 0);
    EXPECT_EQ(info_json(dir + "/copy.gif"), info);
}

}  // namespace
}  // namespace vornimg_test
