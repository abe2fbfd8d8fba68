// Hostile sizes: a few bytes that declare a huge picture. `info` describes it without making
// its bitmap, and `convert` refuses it before anything is allocated for it, naming the limit and
// the option, all under a memory ceiling far below what the declared picture would take.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_support.h"

namespace vornimg_test {
namespace {

// 100 MB of address space: the tool needs about 30, the pictures declared below 500 to 4000.
constexpr long kCeilingKb = 100000;

// Runs vornimg under the ceiling. Sanitizer builds reserve terabytes of address space, so there
// the ceiling is the peak resident size that /usr/bin/time reports instead.
RunResult vornimg_capped(const std::string& dir, const std::string& args) {
    const std::string report = dir + "/peak.txt";
#if defined(VORNIMG_SANITIZED)
    const std::string cap;
#else
    const std::string cap = "ulimit -v " + std::to_string(kCeilingKb) + "; ";
#endif
    const bool timed = have_program("/usr/bin/time");
    const RunResult r =
        run(cap + (timed ? "/usr/bin/time -f %M -o " + q(report) + " " : std::string()) +
            "timeout -s KILL 30 '" + VORNIMG_BIN + "' " + args);
    if (timed) {
        std::ifstream in(report);
        long peak_kb = 0;
        in >> peak_kb;
#if defined(VORNIMG_SANITIZED)
        EXPECT_LT(peak_kb, 4 * kCeilingKb) << args;  // the sanitizers' own memory included
#else
        EXPECT_LT(peak_kb, kCeilingKb) << args;
#endif
    }
    return r;
}

// A GIF whose screen and only image are 65535 x 65535, with image data of a clear and an end
// code. With a 2-entry global table (34 bytes) the bitmap would take 512 MiB; with a 256-entry
// local table, 4 GiB.
std::vector<std::uint8_t> hostile_gif(bool eight_bits) {
    std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
    if (!eight_bits) {
        b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // global table of 2
        b.insert(b.end(), {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
        b.insert(b.end(), {2, 1, 0x2C, 0});  // codes 4 and 5 in 3 bits
    } else {
        b.insert(b.end(), {0x00, 0, 0});  // no global table
        b.insert(b.end(), {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x87});
        b.insert(b.end(), 768, 7);                       // local table of 256
        b.insert(b.end(), {8, 3, 0x00, 0x03, 0x02, 0});  // codes 256 and 257 in 9 bits
    }
    b.push_back(0x3B);
    return b;
}

TEST(VornimgLimits, HostileGifIsDescribedAndRefused) {
    const std::string dir = test_dir();
    write_bytes(dir + "/one-bit.gif", hostile_gif(false));
    write_bytes(dir + "/eight-bit.gif", hostile_gif(true));
    for (const char* f : {"one-bit.gif", "eight-bit.gif"}) {
        SCOPED_TRACE(f);
        const std::string gif = q(dir + "/" + f);
        const RunResult info = vornimg_capped(dir, "info " + gif);
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("page 1: 65535 x 65535 at 0,0"), std::string::npos)
            << info.output;
        const RunResult json = vornimg_capped(dir, "info --json " + gif);
        EXPECT_EQ(json.status, 0) << json.output;
        EXPECT_NE(json.output.find("\"trailing_extensions\": []"), std::string::npos)
            << json.output;
        for (const char* out : {"out.png", "out.ppm", "out.tif"}) {
            const RunResult r = vornimg_capped(dir, "convert " + gif + " " + q(dir + "/" + out));
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("is 65535 x 65535 pixels (4294836225), more than the limit of "
                                    "178956970 pixels; "
                                    "--max-pixels N raises the limit."),
                      std::string::npos)
                << r.output;
        }
    }
    // Above the limit the host's own bound stays: the 4 GiB bitmap is refused before it is asked
    // for; the 512 MiB one is asked for and refused under the ceiling, as plain failures.
    const RunResult big = vornimg_capped(dir, "convert " + q(dir + "/eight-bit.gif") + " " +
                                                  q(dir + "/o.png") + " --max-pixels 5000000000");
    EXPECT_EQ(big.status, 1) << big.output;
    EXPECT_NE(big.output.find("needs a bitmap of 4294901760 bytes"), std::string::npos)
        << big.output;
#if !defined(VORNIMG_SANITIZED)  // only the address space ceiling makes the host refuse it
    const RunResult half = vornimg_capped(dir, "convert " + q(dir + "/one-bit.gif") + " " +
                                                   q(dir + "/o.png") + " --max-pixels 5000000000");
    EXPECT_EQ(half.status, 1) << half.output;
    EXPECT_NE(half.output.find("cannot read page 1 of"), std::string::npos) << half.output;
#endif
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"eight-bit.gif", "one-bit.gif", "peak.txt"}));
}

// TIFFs whose directory declares a huge image or a huge tile.
TEST(VornimgLimits, HostileTiffIsDescribedAndRefused) {
    if (!have_program("convert") || !have_program("tiffcp"))
        GTEST_SKIP() << "ImageMagick or tiffcp is missing";
    const std::string dir = test_dir();
    write_ppm(dir + "/s.ppm", sample_picture());
    ASSERT_EQ(run("convert " + q(dir + "/s.ppm") + " -colorspace gray -depth 8 -compress lzw " +
                  q(dir + "/g.tif") + " && tiffcp -t -w 16 -l 16 -c lzw " + q(dir + "/g.tif") +
                  " " + q(dir + "/t.tif"))
                  .status,
              0);
    ASSERT_TRUE(tiff_patch(dir + "/g.tif", dir + "/huge.tif",
                           {{256, {100000}, 4}, {257, {100000}, 4}, {278, {100000}, 4}}));
    ASSERT_TRUE(
        tiff_patch(dir + "/t.tif", dir + "/huge-tile.tif", {{322, {65536}, 4}, {323, {65536}, 4}}));
    const RunResult info = vornimg_capped(dir, "info " + q(dir + "/huge.tif"));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("image 1: 100000 x 100000, BlackIsZero"), std::string::npos)
        << info.output;
    const RunResult r =
        vornimg_capped(dir, "convert " + q(dir + "/huge.tif") + " " + q(dir + "/o.ppm"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(
        r.output.find(
            "is 100000 x 100000 pixels (10000000000), more than the limit of 178956970 pixels; "
            "--max-pixels N raises the limit."),
        std::string::npos)
        << r.output;
    const RunResult tile =
        vornimg_capped(dir, "convert " + q(dir + "/huge-tile.tif") + " " + q(dir + "/o.ppm"));
    EXPECT_EQ(tile.status, 1) << tile.output;
    EXPECT_NE(tile.output.find("a tile of '" + dir + "/huge-tile.tif' is 65536 x 65536 pixels"),
              std::string::npos)
        << tile.output;
}

// The limit is the user's: a small one refuses an ordinary picture of every input format.
TEST(VornimgLimits, MaxPixelsOption) {
    const std::string dir = test_dir();
    write_ppm(dir + "/s.ppm", sample_picture());  // 96 x 64 = 6144 pixels
    ASSERT_EQ(vornimg("convert " + q(dir + "/s.ppm") + " " + q(dir + "/s.gif")).status, 0);
    ASSERT_EQ(vornimg("convert " + q(dir + "/s.ppm") + " " + q(dir + "/s.tif")).status, 0);
    for (const char* f : {"s.ppm", "s.gif", "s.tif"}) {
        SCOPED_TRACE(f);
        const RunResult refused =
            vornimg("convert " + q(dir + "/" + f) + " " + q(dir + "/o.bmp") + " --max-pixels 6143");
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_NE(refused.output.find("96 x 64 pixels (6144), more than the limit of 6143 pixels"),
                  std::string::npos)
            << refused.output;
        EXPECT_EQ(
            vornimg("convert " + q(dir + "/" + f) + " " + q(dir + "/o.bmp") + " --max-pixels 6144")
                .status,
            0);
    }
    for (const char* bad : {"0", "-5", "12x", "2000000000000"}) {
        const RunResult r = vornimg("convert " + q(dir + "/s.gif") + " " + q(dir + "/o.bmp") +
                                    " --max-pixels " + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.output.find("--max-pixels takes a number from 1 to"), std::string::npos)
            << r.output;
    }
}

}  // namespace
}  // namespace vornimg_test
