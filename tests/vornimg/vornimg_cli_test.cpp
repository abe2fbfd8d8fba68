// The command line: help and usage, refusals with one sentence naming the file, no partial
// output after a failure, and no crash or hang on damaged input.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_support.h"

namespace vornimg_test {
namespace {

// Only newlines are counted, so a result of 1 also means that the sentence is properly ended.
std::size_t lines(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// Status 2 stands for a wrong command line and 1 for a well-formed one that fails, such as the
// extension that cannot be loaded. The test creates none of the named files, so the status 2 cases
// have to be settled from the arguments alone.
TEST(VornimgCli, HelpVersionAndUsage) {
    struct Case {
        const char* args;
        int status;
        const char* expect;
    } cases[] = {
        {"--help", 0, "usage: vornimg"},
        {"help convert", 0, "usage: vornimg convert"},
        {"convert --help", 0, "--append"},
        {"info --help", 0, "--json"},
        {"--version", 0, "vornimg "},
        {"", 2, "usage: vornimg"},
        {"frobnicate x", 2, "unknown command 'frobnicate'"},
        {"convert a.gif", 2, "an input and an output file"},
        {"convert a.gif b.xyz", 2, "cannot tell the format of 'b.xyz'"},
        {"convert a.png b.png --append", 2, "--append needs a .gif output"},
        {"convert a.png b.gif --page 0", 2, "--page takes a number"},
        {"info a.gif --bogus", 2, "unknown option '--bogus'"},
        {"--ext /nonexistent/libx.so info a.gif", 1,
         "cannot load the extension '/nonexistent/libx.so'"},
    };
    // The expected text is only searched for, so wording around it can change without breaking a
    // case. The trace names the arguments of the case that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = vornimg(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
    }
}

// Broken and unsupported inputs: exit status 1, one line that names the input and the problem,
// and neither the output nor a temporary file is left behind.
TEST(VornimgCli, RefusalsNameTheFileAndLeaveNoOutput) {
    if (!have_program("convert") || !have_program("tiffcp"))
        GTEST_SKIP() << "ImageMagick or tiffcp is missing";
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    write_ppm(dir + "/many.ppm", many_colours_picture(40, 30));
    // The tool makes its own valid GIF here, so the truncated copy below differs from a readable
    // file only by its missing half.
    ASSERT_EQ(vornimg("convert " + q(dir + "/sample.ppm") + " " + q(dir + "/sample.gif")).status,
              0);
    std::vector<std::uint8_t> gif = bytes_of(dir + "/sample.gif");
    gif.resize(gif.size() / 2);
    write_bytes(dir + "/truncated.gif", gif);
    // The signature starts like a GIF, but its version is neither 87a nor 89a.
    write_bytes(dir + "/notgif.gif", {'G', 'I', 'F', '8', '8', 'a', 0, 0});
    ASSERT_EQ(
        run("convert " + q(dir + "/sample.ppm") + " -compress jpeg " + q(dir + "/jpeg.tif")).status,
        0);
    ASSERT_EQ(
        run("convert " + q(dir + "/sample.ppm") + " -compress zip " + q(dir + "/zip.tif")).status,
        0);
    // tiffcp splits the samples into separate planes, then tiffset rewrites tag 530
    // (YCbCrSubsampling) to 2 2. Only the tag changes, not the planes, which is enough as the
    // refusal is expected from the declared layout.
    ASSERT_EQ(run("convert " + q(dir + "/sample.ppm") + " -colorspace YCbCr " +
                  q(dir + "/ycc.tif") + " && tiffcp -p separate -c lzw " + q(dir + "/ycc.tif") +
                  " " + q(dir + "/ycc-planar-2x2.tif") + " && tiffset -s 530 2 2 " +
                  q(dir + "/ycc-planar-2x2.tif"))
                  .status,
              0);
    struct Case {
        const char* in;
        const char* out;
        const char* expect;
    } cases[] = {
        {"truncated.gif", "out.png", "truncated"},
        {"notgif.gif", "out.png", "is not a GIF file"},
        {"sample.gif", "out.png", "there is no page 3"},  // with --page 3 below
        {"jpeg.tif", "out.png", "uses JPEG compression; only LZW"},
        {"zip.tif", "out.gif", "uses Deflate compression; only LZW"},
        {"ycc-planar-2x2.tif", "out.png", "has subsampled YCbCr samples in separate planes"},
        {"many.ppm", "out.gif", "has more than 256 colours"},
        {"missing.png", "out.gif", "cannot open"},
        {"sample.ppm", "no/such/folder/out.gif", "cannot create a file beside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The listing is taken anew for each case and compared after the run, so a stray file is
        // charged to the case that left it.
        const std::vector<std::string> before = list_dir(dir);
        // Only the page case gets the option: sample.gif has a single page, so page 3 does not
        // exist.
        const std::string page =
            std::string(c.expect).find("page 3") != std::string::npos ? " --page 3" : "";
        const RunResult r =
            vornimg("convert " + q(dir + "/" + c.in) + " " + q(dir + "/" + c.out) + page);
        EXPECT_EQ(r.status, 1) << r.output;
        // Exactly one line also rules out warnings or host records printed beside the sentence.
        EXPECT_EQ(lines(r.output), 1u) << r.output;
        // The leading slash and closing quote make this match the whole file name. Either file
        // will do, because the case with the missing folder fails on its output, not its input.
        const bool names_file = r.output.find(std::string("/") + c.in + "'") != std::string::npos ||
                                r.output.find(std::string("/") + c.out + "'") != std::string::npos;
        EXPECT_TRUE(names_file) << r.output;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
        EXPECT_EQ(list_dir(dir), before) << "a file was left behind";
    }
}

// `info` of a GIF that breaks off after its first page prints that page, then the sentence.
TEST(VornimgCli, InfoOfDamagedGifShowsWhatWasRead) {
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    const std::string gif = dir + "/two.gif";
    ASSERT_EQ(vornimg("convert " + q(dir + "/sample.ppm") + " " + q(gif)).status, 0);
    // The same picture is appended as the second page, so the cut below leaves the first page
    // whole.
    ASSERT_EQ(vornimg("convert " + q(dir + "/sample.ppm") + " " + q(gif) + " --append").status, 0);
    std::vector<std::uint8_t> b = bytes_of(gif);
    b.resize(b.size() - 40);  // into the second page's image data
    write_bytes(gif, b);
    const RunResult r = vornimg("info --json " + q(gif));
    // The status is 1 although a page was printed: partial output does not count as success.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("\"page\": 1,"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vornimg: cannot read page 2 of '" + gif + "'"), std::string::npos)
        << r.output;
}

// A failed append leaves the existing GIF byte for byte as it was; --verbose adds the host's
// error records under the sentence.
TEST(VornimgCli, FailedAppendKeepsTheTarget) {
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    write_ppm(dir + "/many.ppm", many_colours_picture(40, 30));
    const std::string gif = dir + "/anim.gif";
    ASSERT_EQ(vornimg("convert " + q(dir + "/sample.ppm") + " " + q(gif)).status, 0);
    const std::vector<std::uint8_t> before = bytes_of(gif);
    // The 40 x 30 picture has 1200 colours, more than a GIF table holds, so this append fails
    // because of its source picture.
    EXPECT_EQ(vornimg("convert " + q(dir + "/many.ppm") + " " + q(gif) + " --append").status, 1);
    EXPECT_EQ(bytes_of(gif), before);

    // This failure comes from reading instead: the source GIF loses its last 20 bytes, its trailer
    // among them.
    std::vector<std::uint8_t> broken = before;
    broken.resize(broken.size() - 20);
    write_bytes(dir + "/broken.gif", broken);
    const RunResult r =
        vornimg("--verbose convert " + q(dir + "/broken.gif") + " " + q(gif) + " --append");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("host error 1: module Gifread"), std::string::npos) << r.output;
    EXPECT_EQ(bytes_of(gif), before);

    // Appending to a file that is not a GIF, or to a GIF without its trailer, is refused; the
    // writer would otherwise write over it.
    write_bytes(dir + "/text.gif", {'h', 'e', 'l', 'l', 'o', '\n'});
    // broken.gif, a source above, now serves as the target. Each target is read before the run, so
    // even a refusal that rewrote the file with other bytes would show.
    for (const char* target : {"text.gif", "broken.gif"}) {
        SCOPED_TRACE(target);
        const std::vector<std::uint8_t> kept = bytes_of(dir + "/" + target);
        const RunResult a = vornimg("convert " + q(dir + "/sample.ppm") + " " +
                                    q(dir + "/" + target) + " --append");
        EXPECT_EQ(a.status, 1) << a.output;
        EXPECT_NE(a.output.find("no page can be appended"), std::string::npos) << a.output;
        EXPECT_EQ(bytes_of(dir + "/" + target), kept);
    }
    // Besides the files made here nothing may remain, such as a temporary file of a failed append.
    // The names must be listed in sorted order to match list_dir.
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"anim.gif", "broken.gif", "many.ppm",
                                                       "sample.ppm", "text.gif"}));
}

// Damaged files of every input format: cut short at many places and with bytes overwritten, each
// ends in success or a clean refusal (status 0 or 1), never a crash, a hang or a usage error.
TEST(VornimgCli, DamagedInputsNeverCrash) {
    if (!have_program("convert")) GTEST_SKIP() << "ImageMagick is missing";
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    // The second TIFF has 16-bit samples in separate planes with the predictor.
    const char* formats[] = {"gif", "tif", "bmp", "png", "ppm", "tif16"};
    for (const char* name : formats) {
        const std::string fmt = name;
        // The label tif16 only selects the recipe; the file itself gets the tif extension. The
        // label in the source name keeps the two TIFFs apart.
        const char* f = fmt == "tif16" ? "tif" : name;
        const std::string src = dir + "/src-" + fmt + "." + f;
        const std::string made = fmt == "gif" ? "" : fmt == "tif" ? " --predictor" : "";
        // The tool writes the gif and tif sources itself, and ImageMagick writes the others.
        const RunResult made_src =
            fmt == "gif" || fmt == "tif"
                ? vornimg("convert " + q(dir + "/sample.ppm") + " " + q(src) + made)
            : fmt == "tif16" ? run("convert " + q(dir + "/sample.ppm") +
                                   " -depth 16 -blur 0x1.5 -define tiff:predictor=2 "
                                   "-interlace plane -compress lzw " +
                                   q(src))
                             : run("convert " + q(dir + "/sample.ppm") + " " + q(src));
        ASSERT_EQ(made_src.status, 0) << made_src.output;
        const std::vector<std::uint8_t> good = bytes_of(src);
        // The damage below takes positions modulo the file size, so an empty source has to stop
        // the test here.
        ASSERT_FALSE(good.empty()) << fmt;
        std::vector<std::vector<std::uint8_t>> damaged;
        // The cuts run from an empty file to one lacking its last 3 bytes. At 13 bytes a GIF ends
        // right after its header and screen descriptor. The min keeps each cut within the file.
        for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{13}, std::size_t{40},
                                good.size() / 3, good.size() / 2, good.size() - 3}) {
            damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(cut, good.size())));
        }
        // The fixed seed, set again for each format, makes the damage repeatable, so a case number
        // in a failure message leads back to the same bytes as long as the source file is the
        // same.
        std::uint32_t seed = 12345;
        for (int k = 0; k < 12; ++k) {
            std::vector<std::uint8_t> b = good;
            for (int j = 0; j < 6; ++j) {
                // A linear congruential step. Its lowest bits repeat quickly, so the position
                // comes from bit 8 upwards and the new value from the top byte. Positions may
                // coincide, so a copy has at most 6 changed bytes.
                seed = seed * 1103515245u + 12345u;
                b[(seed >> 8) % b.size()] = static_cast<std::uint8_t>(seed >> 24);
            }
            damaged.push_back(b);
        }
        // Each format has 7 cuts and 12 altered copies, so 19 files go through 3 conversions each,
        // or 57 runs.
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            // The same names are used for every case, so later conversions may find an output of
            // an earlier one in place.
            const std::string bad = dir + "/bad." + f;
            write_bytes(bad, damaged[i]);
            for (const char* out : {"out.ppm", "out.gif", "out.tif"}) {
                const RunResult r = vornimg("convert " + q(bad) + " " + q(dir + "/" + out));
                // A crash shows as 128 plus the signal number and a hang as 137, so both fail
                // here, as does the usage status 2.
                EXPECT_TRUE(r.status == 0 || r.status == 1)
                    << fmt << " case " << i << " -> " << out << ": status " << r.status << "\n"
                    << r.output;
            }
            // f is the extension, not the label, so the 16-bit TIFF goes through info as well.
            if (std::string(f) == "gif" || std::string(f) == "tif") {
                const RunResult r = vornimg("info " + q(bad));
                EXPECT_TRUE(r.status == 0 || r.status == 1)
                    << fmt << " case " << i << " info: " << r.status;
            }
        }
    }
}

}  // namespace
}  // namespace vornimg_test
