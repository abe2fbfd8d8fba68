// Every page of an animation: --all with its page pattern, --coalesce against ImageMagick's
// -coalesce, the progress line on terminals only, and `info` of many pages read through the
// spliced streams giving what a walk from the start gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "e2e_support.h"
#include "gif_maker.h"
#include "support/harness.h"

namespace vornimg_test {
namespace {

std::string corpus_gif(const std::string& rel) {
    const std::string dir = vorn_test::corpus_dir();
    return dir.empty() ? "" : dir + "/gif/" + rel;
}

// Four pages over a 40 x 30 screen in four colours: page 1 covers the screen; page 2 reaches
// beyond its right and bottom edges and is cleared to the background after; page 3 has a
// transparent index and a local table and is restored after; page 4 is interlaced and keeps
// its place; page 5 has a reserved disposal method (4, shown as 1).
GifMovie test_movie() {
    GifMovie m;
    m.screen_width = 40;
    m.screen_height = 30;
    m.background = 1;
    m.global_table = gif_table(4);
    m.loop_count = 0;
    m.comment = "made for vornimg";
    m.frames.push_back(
        gif_frame(0, 0, 40, 30, 1, -1, [](int x, int y) { return (x / 5 + y / 5) % 4; }));
    m.frames.push_back(gif_frame(30, 20, 20, 20, 2, -1, [](int x, int) { return 2 + x % 2; }));
    GifFrame third = gif_frame(5, 5, 12, 10, 3, 0, [](int x, int y) { return (x + y) % 3; });
    third.local_table = gif_table(8);
    m.frames.push_back(third);
    GifFrame fourth = gif_frame(2, 3, 9, 17, 1, 3, [](int x, int y) { return (x * y) % 4; });
    fourth.interlaced = true;
    m.frames.push_back(fourth);
    m.frames.push_back(gif_frame(20, 0, 20, 30, 4, -1, [](int, int y) { return y % 2; }));
    return m;
}

// --all writes page N as --page N does (which walks the file from its start): byte for byte,
// on animations made here and in the corpus.
TEST(VornimgPages, AllWritesEveryPageAsThePageOptionDoes) {
    const std::string dir = test_dir();
    ASSERT_TRUE(gif_make(dir + "/movie.gif", test_movie()));
    std::vector<std::pair<std::string, int>> files = {{dir + "/movie.gif", 5}};
    if (!vorn_test::corpus_dir().empty()) {
        for (const char* f :
             {"pillow/images_chi.gif", "giflib/welcome2.gif", "pillow/images_dispose_prev.gif",
              "wuffs/data_muybridge.gif", "pillow/images_multiple_comments.gif"}) {
            files.emplace_back(corpus_gif(f), 0);
        }
    }
    for (auto& [file, pages] : files) {
        SCOPED_TRACE(file);
        if (pages == 0) {
            const RunResult info = vornimg("info --json " + q(file));
            ASSERT_EQ(info.status, 0) << info.output;
            pages = std::stoi(info.output.substr(info.output.find("\"page_count\": ") + 14));
        }
        const RunResult all =
            vornimg("convert " + q(file) + " " + q(dir + "/all-%03d.ppm") + " --all");
        ASSERT_EQ(all.status, 0) << all.output;
        for (int p = 1; p <= pages; ++p) {
            SCOPED_TRACE(p);
            ASSERT_EQ(vornimg("convert " + q(file) + " " + q(dir + "/one.ppm") + " --page " +
                              std::to_string(p))
                          .status,
                      0);
            char name[32];
            std::snprintf(name, sizeof(name), "/all-%03d.ppm", p);
            EXPECT_EQ(bytes_of(dir + name), bytes_of(dir + "/one.ppm"));
            std::remove((dir + name).c_str());
        }
        EXPECT_FALSE(std::ifstream(dir + "/all-000.ppm").good());
    }
}

// A pattern takes one %d with flags and width, and %%; anything else is refused before anything
// is read, so no user text ever reaches printf.
TEST(VornimgPages, PatternsAreCheckedNotFormatted) {
    const std::string dir = test_dir();
    ASSERT_TRUE(gif_make(dir + "/movie.gif", test_movie()));
    const std::string in = q(dir + "/movie.gif");
    struct Good {
        const char* pattern;
        const char* page_2;
    } good[] = {
        {"f-%03d.png", "f-002.png"}, {"%d.png", "2.png"},      {"p%%-%-3d.png", "p%-2  .png"},
        {"%+d.png", "+2.png"},       {"% 4d.png", "   2.png"}, {"%-04d.png", "2   .png"},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.pattern);
        const RunResult r = vornimg("convert " + in + " " + q(dir + "/" + g.pattern) + " --all");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(std::ifstream(dir + "/" + g.page_2).good()) << g.page_2;
    }
    struct Bad {
        const char* args;
        const char* expect;
    } bad[] = {
        {"f-%s.png --all", "neither %d"},
        {"f-%n.png --all", "neither %d"},
        {"f-%x.png --all", "neither %d"},
        {"f-%.3d.png --all", "neither %d"},
        {"f-%*d.png --all", "neither %d"},
        {"f-%ld.png --all", "neither %d"},
        {"f-%99d.png --all", "width up to 64"},
        {"f-%d-%d.png --all", "needs exactly one %d for the page number (it has 2)"},
        {"f.png --all", "needs exactly one %d for the page number (it has 0)"},
        {"f-%.png --all", "neither %d"},
        {"f-%03d.png", "add --all"},
        {"f-%d.png --all --page 2", "exclude each other"},
        {"- --to png --all", "not '-'"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args);
        const std::vector<std::string> before = list_dir(dir);
        const std::string args = b.args;
        const std::size_t space = args.find(' ');
        const std::string out = args.substr(0, space == std::string::npos ? args.size() : space);
        const std::string rest = space == std::string::npos ? "" : args.substr(space);
        const RunResult r =
            vornimg("convert " + in + " " + (out == "-" ? out : q(dir + "/" + out)) + rest);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(b.expect), std::string::npos) << r.output;
        EXPECT_EQ(list_dir(dir), before);
    }
    // A % that forms no conversion is an ordinary character of a single output's name.
    ASSERT_EQ(vornimg("convert " + in + " " + q(dir + "/100%.png")).status, 0);
    EXPECT_TRUE(std::ifstream(dir + "/100%.png").good());
}

// Pixels that differ between two RGBA pictures; two fully transparent pixels are the same
// whatever their colour. A pixel that vornimg leaves transparent where ImageMagick shows the
// opaque background colour counts as the same when accept_background is set: ImageMagick paints
// the screen outside the first page with the background colour, browsers leave it transparent.
long rgba_differences(const Rgba& ours, const Rgba& theirs, bool accept_background,
                      const GifColour& background) {
    if (ours.width != theirs.width || ours.height != theirs.height) return -1;
    long n = 0;
    for (std::size_t i = 0; i < ours.px.size(); i += 4) {
        const std::uint8_t* a = &ours.px[i];
        const std::uint8_t* b = &theirs.px[i];
        if (a[3] == 0 && b[3] == 0) continue;
        if (accept_background && a[3] == 0 && b[3] == 255 && b[0] == background.r &&
            b[1] == background.g && b[2] == background.b) {
            continue;
        }
        n += a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3];
    }
    return n;
}

TEST(VornimgPages, CoalesceMatchesImageMagick) {
    if (!have_program("convert") || !have_program("identify"))
        GTEST_SKIP() << "ImageMagick is missing";
    const std::string dir = test_dir();
    struct Case {
        std::string file;
        bool accept_background;  // the first page leaves part of the screen uncovered
        GifColour background;
    };
    std::vector<Case> cases;
    const GifMovie movie = test_movie();
    ASSERT_TRUE(gif_make(dir + "/movie.gif", movie));
    cases.push_back({dir + "/movie.gif", false, {}});
    // The first page covers only part of the screen: the documented difference.
    GifMovie small = movie;
    small.frames[0] = gif_frame(4, 4, 20, 10, 0, -1, [](int x, int) { return x % 4; });
    ASSERT_TRUE(gif_make(dir + "/small-first.gif", small));
    cases.push_back({dir + "/small-first.gif", true, movie.global_table[1]});
    if (!vorn_test::corpus_dir().empty()) {
        for (const char* f :
             {"pillow/images_dispose_bgnd.gif", "pillow/images_dispose_prev.gif",
              "pillow/images_dispose_none.gif", "pillow/images_dispose_bgnd_transparency.gif",
              "pillow/images_dispose_prev_first_frame.gif", "pillow/images_transparent_dispose.gif",
              "pillow/images_chi.gif", "wuffs/data_animated-red-blue.gif", "giflib/welcome2.gif"}) {
            cases.push_back({corpus_gif(f), false, {}});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        run("rm -f " + q(dir) + "/v-*.png " + q(dir) + "/im-*.png");
        const RunResult r =
            vornimg("convert " + q(c.file) + " " + q(dir + "/v-%d.png") + " --all --coalesce");
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(run("convert " + q(c.file) + " -coalesce " + q(dir + "/im-%d.png")).status, 0);
        for (int i = 1;; ++i) {
            const Rgba ours = read_rgba(dir + "/v-" + std::to_string(i) + ".png");
            if (ours.px.empty()) {
                EXPECT_GT(i, 1);
                break;
            }
            SCOPED_TRACE(i);
            const Rgba theirs = read_rgba(dir + "/im-" + std::to_string(i - 1) + ".png");
            ASSERT_FALSE(theirs.px.empty());
            EXPECT_EQ(rgba_differences(ours, theirs, c.accept_background, c.background), 0);
        }
    }
}

// The composed screen: alpha only where something is transparent, the screen's size, and the
// background colour behind transparent pixels in formats without alpha.
TEST(VornimgPages, CoalescedOutputs) {
    if (!have_program("identify")) GTEST_SKIP() << "ImageMagick is missing";
    const std::string dir = test_dir();
    GifMovie m = test_movie();
    m.frames[0] =
        gif_frame(0, 0, 40, 30, 2, -1, [](int x, int) { return x % 4; });  // cleared after
    ASSERT_TRUE(gif_make(dir + "/movie.gif", m));
    ASSERT_EQ(vornimg("convert " + q(dir + "/movie.gif") + " " + q(dir + "/c-%d.png") +
                      " --all --coalesce")
                  .status,
              0);
    EXPECT_EQ(run("identify -format '%w %h %A' " + q(dir + "/c-1.png")).output, "40 30 False");
    EXPECT_EQ(run("identify -format '%w %h %A' " + q(dir + "/c-2.png")).output, "40 30 True");
    // Page 3 alone, composed: the same as the third page of --all.
    ASSERT_EQ(vornimg("convert " + q(dir + "/movie.gif") + " " + q(dir + "/three.png") +
                      " --coalesce --page 3")
                  .status,
              0);
    EXPECT_EQ(read_rgba(dir + "/three.png").px, read_rgba(dir + "/c-3.png").px);
    // PPM has no alpha: the cleared area shows the background colour (entry 1).
    ASSERT_EQ(vornimg("convert " + q(dir + "/movie.gif") + " " + q(dir + "/two.ppm") +
                      " --coalesce --page 2")
                  .status,
              0);
    const Rgb two = read_ppm(dir + "/two.ppm");
    ASSERT_EQ(two.width, 40);
    const GifColour bg = m.global_table[1];
    EXPECT_EQ(std::vector<std::uint8_t>(two.px.begin(), two.px.begin() + 3),
              (std::vector<std::uint8_t>{bg.r, bg.g, bg.b}));
    const RunResult tiff = vornimg("convert " + q(dir + "/two.ppm") + " " + q(dir + "/two.tif"));
    EXPECT_EQ(tiff.status, 0) << tiff.output;
    const RunResult refused =
        vornimg("convert " + q(dir + "/two.tif") + " " + q(dir + "/x.png") + " --coalesce");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("--coalesce needs a .gif input"), std::string::npos)
        << refused.output;
}

// The progress line goes to a terminal, and never into a pipe or a file.
TEST(VornimgPages, ProgressLineOnlyOnATerminal) {
    const std::string dir = test_dir();
    ASSERT_TRUE(gif_make(dir + "/movie.gif", test_movie()));
    const std::string cmd = std::string("'") + VORNIMG_BIN + "' convert " + q(dir + "/movie.gif") +
                            " " + q(dir + "/p-%d.ppm") + " --all";
    const RunResult piped = run(cmd);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.output, "");
    const RunResult tty = run_on_terminal(cmd);
    if (tty.status == -1) GTEST_SKIP() << "script(1) is missing";
    EXPECT_EQ(tty.status, 0) << tty.output;
    EXPECT_NE(tty.output.find("vornimg: converting page 1 of 5"), std::string::npos) << tty.output;
    EXPECT_NE(tty.output.find("vornimg: converting page 5 of 5"), std::string::npos) << tty.output;
    EXPECT_NE(tty.output.find("\r\033[K"), std::string::npos) << "the line is erased at the end";
    // A single page shows no progress, and a picture is not written to a terminal.
    const RunResult one = run_on_terminal(std::string("'") + VORNIMG_BIN + "' convert " +
                                          q(dir + "/movie.gif") + " - --to png");
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.output.find("standard output is a terminal"), std::string::npos) << one.output;
    EXPECT_EQ(one.output.find("page 1 of"), std::string::npos) << one.output;
}

// info --json of every page equals info --json --page N of each (which walks the file from its
// start), on the corpus's animations.
TEST(VornimgPages, InfoOfEveryPageAgreesWithEachPage) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 is missing";
    const std::string dir = test_dir();
    ASSERT_TRUE(gif_make(dir + "/movie.gif", test_movie()));
    std::vector<std::string> files = {dir + "/movie.gif"};
    if (!vorn_test::corpus_dir().empty()) {
        for (const char* f :
             {"pillow/images_chi.gif", "wuffs/data_muybridge.gif",
              "pillow/images_second_frame_comment.gif",
              "wuffs/data_artificial-gif_multiple-loop-counts.gif", "giflib/welcome2.gif"}) {
            files.push_back(corpus_gif(f));
        }
    }
    // Writes the pages one by one with --page and compares them with the whole document.
    const std::string script = dir + "/check.py";
    {
        std::ofstream py(script);
        py << "import json, subprocess, sys\n"
              "bin, path = sys.argv[1], sys.argv[2]\n"
              "whole = json.loads(subprocess.run([bin, 'info', '--json', path], "
              "capture_output=True, check=True).stdout)\n"
              "for page in whole['pages']:\n"
              "    one = json.loads(subprocess.run([bin, 'info', '--json', '--page', "
              "str(page['page']), path],\n"
              "                                    capture_output=True, check=True).stdout)\n"
              "    assert one['pages'] == [page], page['page']\n"
              "    assert one['screen'] == whole['screen'] and one['global_table'] == "
              "whole['global_table']\n"
              "    assert one['page_count'] == whole['page_count']\n"
              "last = json.loads(subprocess.run([bin, 'info', '--json', '--page', "
              "str(whole['page_count']), path],\n"
              "                                 capture_output=True, check=True).stdout)\n"
              "assert last['trailing_extensions'] == whole['trailing_extensions']\n"
              "print(len(whole['pages']))\n";
    }
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const RunResult r = run("python3 " + q(script) + " '" + VORNIMG_BIN + "' " + q(f));
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

// The text form: a few lines for the screen, one per page with its blocks under it.
TEST(VornimgPages, InfoTextIsASummary) {
    const std::string dir = test_dir();
    ASSERT_TRUE(gif_make(dir + "/movie.gif", test_movie()));
    const RunResult r = vornimg("info " + q(dir + "/movie.gif"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string expect =
        dir +
        "/movie.gif: GIF89a, 5 pages\n"
        "  screen 40 x 30, background 1, colour resolution 8 bits, aspect 0\n"
        "  global table 4 colours\n"
        "  loop count 0 (for ever)\n"
        "  page 1: 40 x 30 at 0,0, depth 2, delay 0.10 s, disposal keep\n"
        "    application \"NETSCAPE2.0\", loop count 0\n"
        "    comment \"made for vornimg\"\n"
        "  page 2: 20 x 20 at 30,20, depth 2, delay 0.10 s, disposal background\n"
        "  page 3: 12 x 10 at 5,5, depth 3, local table 8, transparent 0, delay 0.10 s, disposal "
        "previous\n"
        "  page 4: 9 x 17 at 2,3, depth 2, interlaced, transparent 3, delay 0.10 s, disposal keep\n"
        "  page 5: 20 x 30 at 20,0, depth 2, delay 0.10 s, disposal 4 (reserved)\n";
    EXPECT_EQ(r.output, expect);
    const RunResult one = vornimg("info " + q(dir + "/movie.gif") + " --page 3");
    EXPECT_NE(one.output.find("  page 3: 12 x 10"), std::string::npos) << one.output;
    EXPECT_EQ(one.output.find("  page 2:"), std::string::npos) << one.output;
}

// Standard input and output: a pipe gives the bytes a file gives; '-' is named so in messages.
TEST(VornimgPages, PipesInAndOut) {
    const std::string dir = test_dir();
    ASSERT_TRUE(gif_make(dir + "/movie.gif", test_movie()));
    const std::string bin = std::string("'") + VORNIMG_BIN + "'";
    ASSERT_EQ(vornimg("convert " + q(dir + "/movie.gif") + " " + q(dir + "/file.png") + " --page 2")
                  .status,
              0);
    ASSERT_EQ(run("cat " + q(dir + "/movie.gif") + " | " + bin +
                  " convert - - --to png --page 2 > " + q(dir + "/pipe.png"))
                  .status,
              0);
    EXPECT_EQ(bytes_of(dir + "/pipe.png"), bytes_of(dir + "/file.png"));
    // A TIFF through a pipe, and --to for a name without a suffix.
    ASSERT_EQ(vornimg("convert " + q(dir + "/file.png") + " " + q(dir + "/t.tif")).status, 0);
    ASSERT_EQ(
        run(bin + " convert - " + q(dir + "/picture") + " --to ppm < " + q(dir + "/t.tif")).status,
        0);
    ASSERT_EQ(vornimg("convert " + q(dir + "/t.tif") + " " + q(dir + "/t.ppm")).status, 0);
    EXPECT_EQ(bytes_of(dir + "/picture"), bytes_of(dir + "/t.ppm"));
    const RunResult info = run(bin + " info - < " + q(dir + "/movie.gif"));
    EXPECT_EQ(info.output.substr(0, 23), "-: GIF89a, 5 pages\n  sc") << info.output;
    const RunResult junk = run("printf 'junk' | " + bin + " convert - " + q(dir + "/j.png"));
    EXPECT_EQ(junk.status, 1);
    EXPECT_EQ(junk.output,
              "vornimg: cannot tell the format of standard input; vornimg reads GIF, TIFF, BMP, "
              "PNG and PPM/PGM.\n");
    const RunResult no_to = vornimg("convert " + q(dir + "/movie.gif") + " -");
    EXPECT_EQ(no_to.status, 2);
    EXPECT_NE(no_to.output.find("needs --to FORMAT"), std::string::npos) << no_to.output;
    // A failure sends nothing to standard output.
    const RunResult failed = run("printf 'GIF89a' | " + bin + " convert - - --to png | wc -c");
    EXPECT_EQ(failed.output.substr(failed.output.find_last_of('\n', failed.output.size() - 2) + 1),
              "0\n");
}

}  // namespace
}  // namespace vornimg_test
