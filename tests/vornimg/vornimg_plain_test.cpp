// The formats vornimg handles itself (BMP, PNG, PPM/PGM) in their common variants, against
// ImageMagick; and multi-image TIFFs read with --page.
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace vornimg_test {
namespace {

#define REQUIRE_IMAGEMAGICK()                                                            \
    if (!have_program("convert") || !have_program("compare") || !have_program("tiffcp")) \
    GTEST_SKIP() << "ImageMagick or tiffcp is missing"

TEST(VornimgPlain, ReadersMatchImageMagick) {
    REQUIRE_IMAGEMAGICK();
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    struct Case {
        const char* file;
        const char* options;  // ImageMagick options that make the variant from the sample
    } cases[] = {
        {"rgb.bmp", "-type truecolor"},
        {"top-down.bmp", "-type truecolor -flip -define bmp:top-down=true"},
        {"pal8.bmp", "-colors 200 -type palette"},
        {"pal4.bmp", "-colors 12 -type palette"},
        {"mono.bmp", "-monochrome -type bilevel"},
        {"rgba.bmp", "-alpha set -type truecoloralpha"},
        {"rgb.png", ""},
        {"rgb16.png", "-depth 16"},
        {"grey.png", "-colorspace gray"},
        {"grey2.png", "-colorspace gray -depth 2"},
        {"pal.png", "-colors 12 PNG8:"},
        {"grey16.pgm", "-colorspace gray -depth 8 -depth 16"},
        {"ascii.ppm", "-compress none"},
        {"ascii.pgm", "-colorspace gray -compress none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string options = c.options;
        std::string prefix;
        if (const std::size_t at = options.find("PNG8:"); at != std::string::npos) {
            prefix = "PNG8:";
            options.erase(at);
        }
        const std::string src = dir + "/" + c.file;
        const RunResult made =
            run("convert " + q(dir + "/sample.ppm") + " " + options + " " + q(prefix + src));
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string out = dir + "/out.ppm";
        const RunResult r = vornimg("convert " + q(src) + " " + q(out));
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(run("convert " + q(src) + " -alpha off -depth 8 " + q(dir + "/ref.ppm")).status,
                  0);
        EXPECT_EQ(compare_ae(dir + "/ref.ppm", out), 0);
    }
}

TEST(VornimgPlain, TiffPagesAndInfo) {
    REQUIRE_IMAGEMAGICK();
    const std::string dir = test_dir();
    write_ppm(dir + "/a.ppm", sample_picture());
    ASSERT_EQ(run("convert " + q(dir + "/a.ppm") + " -compress lzw " + q(dir + "/a.tif")).status,
              0);
    ASSERT_EQ(run("convert " + q(dir + "/a.ppm") + " -negate -colorspace gray -compress lzw " +
                  q(dir + "/b.tif"))
                  .status,
              0);
    ASSERT_EQ(
        run("tiffcp " + q(dir + "/a.tif") + " " + q(dir + "/b.tif") + " " + q(dir + "/multi.tif"))
            .status,
        0);
    const RunResult info = vornimg("info --json " + q(dir + "/multi.tif"));
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("\"image_count\": 2"), std::string::npos) << info.output;
    ASSERT_EQ(
        vornimg("convert " + q(dir + "/multi.tif") + " " + q(dir + "/p2.png") + " --page 2").status,
        0);
    EXPECT_EQ(compare_ae(dir + "/b.tif", dir + "/p2.png"), 0);
    const RunResult missing =
        vornimg("convert " + q(dir + "/multi.tif") + " " + q(dir + "/p3.png") + " --page 3");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("has no image 3"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace vornimg_test

namespace vornimg_test {
namespace {

// A hand-made run-length coded 4-bit BMP: a run, an end of row, a delta, literal pixels, a run
// that overflows its row (cut off), and data that stops before the last row (left at index 0).
TEST(VornimgPlain, Rle4BmpDecodes) {
    const std::string dir = test_dir();
    const int w = 4, h = 3;
    std::vector<std::uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put32(40), put32(w), put32(h), put16(1), put16(4), put32(2), put32(0), put32(0), put32(0),
        put32(16), put32(0);
    for (int i = 0; i < 16; ++i)
        b.insert(b.end(), {static_cast<std::uint8_t>(16 * i), 0, 0, 0});  // blue ramp
    const std::uint32_t data_at = static_cast<std::uint32_t>(b.size());
    const std::uint8_t rle[] = {
        0x06, 0x12,              // bottom row: 1 2 1 2, the last two pixels cut off
        0x00, 0x00,              // end of row
        0x00, 0x02, 0x01, 0x00,  // delta: one pixel right
        0x00, 0x03, 0x34, 0x50,  // literal 3 4 5 (two bytes, already an even count)
        0x00, 0x00,              // end of row; the top row gets no data
    };
    b.insert(b.end(), std::begin(rle), std::end(rle));
    for (int i = 0; i < 4; ++i) b[10 + i] = static_cast<std::uint8_t>(data_at >> (8 * i));
    {
        std::FILE* f = std::fopen((dir + "/rle4.bmp").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    const RunResult r = vornimg("convert " + q(dir + "/rle4.bmp") + " " + q(dir + "/out.ppm"));
    ASSERT_EQ(r.status, 0) << r.output;
    const Rgb got = read_ppm(dir + "/out.ppm");
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    const int want[3][4] = {{0, 0, 0, 0}, {0, 3, 4, 5}, {1, 2, 1, 2}};  // indices, top row first
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(got.px[(static_cast<std::size_t>(y) * w + x) * 3 + 2], 16 * want[y][x])
                << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace vornimg_test
