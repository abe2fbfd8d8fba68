// LZW TIFF through vornimg: strips decoded by the extension against ImageMagick or libtiff, the
// colour conversions against their formulas, and TIFFs written with the extension's compressor.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "support/harness.h"

namespace vornimg_test {
namespace {

// Asks for each program on its own, so one missing tool is enough to skip a test.
bool have_tools() {
    return have_program("convert") && have_program("compare") && have_program("tiffcp") &&
           have_program("tiff2rgba") && have_program("ppm2tiff");
}

// A macro rather than a function because GTEST_SKIP returns from the function it stands in: inside
// a helper it would leave only the helper and the test would run on. The caller's semicolon ends
// the statement.
#define REQUIRE_TOOLS() \
    if (!have_tools())  \
    GTEST_SKIP() << "ImageMagick or the libtiff tools (tiffcp, tiff2rgba, ppm2tiff) are missing"

// libtiff's own decoding of a TIFF as an RGB PPM (tiff2rgba, then alpha dropped).
std::string libtiff_rgb(const std::string& dir, const std::string& tif) {
    // Both names are fixed within dir, so a second call overwrites the first result. Compare the
    // returned file before calling again.
    const std::string rgba = dir + "/oracle_rgba.tif";
    const std::string out = dir + "/oracle.ppm";
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns a string. After a failure the path is still returned, and
    // the comparison that follows fails or reads an older file.
    EXPECT_EQ(run("tiff2rgba -c none " + q(tif) + " " + q(rgba)).status, 0);
    EXPECT_EQ(run("convert " + q(rgba) + " -alpha off " + q(out)).status, 0);
    return out;
}

// Declared here because the table test below uses it, while the definition stands further down
// beside the formula test.
Rgb expected_pixels(const TiffSamples& t);

// Where the expected pixels of a made TIFF come from.
enum class Oracle {
    kMagick,   // ImageMagick's decoding
    kLibtiff,  // libtiff's tiff2rgba: ImageMagick misreads some palette TIFFs
    // Fits only the photometric values expected_pixels handles. It has no branch for palettes or
    // white-is-zero, whose sample values would be copied as grey just as they stand.
    kSamples,  // libtiff's decoded samples, high bytes of 16-bit ones, through the formulas
};

// One row of the table below. The name also becomes the name of the TIFF and of the PPM made from
// it, so it has to be unique and valid as a file name.
struct MadeTiff {
    const char* name;
    const char* recipe;  // shell command; $S is the sample PPM, $G a grey PGM, $B a bilevel PBM
    Oracle oracle;
};

// Fills in a recipe: $O is the TIFF under test and $T a scratch file shared by the recipes. The
// values come out of q() ready for the shell, so recipes must not put quotes around the variables.
std::string expand(std::string recipe, const std::string& dir, const std::string& out) {
    const std::pair<std::string, std::string> vars[] = {{"$S", q(dir + "/sample.ppm")},
                                                        {"$G", q(dir + "/grey.pgm")},
                                                        {"$B", q(dir + "/bilevel.pbm")},
                                                        {"$O", q(out)},
                                                        {"$T", q(dir + "/tmp.tif")}};
    for (const auto& [k, v] : vars) {
        // Each search starts again at the beginning, which also replaces repeated names such as
        // the three $O in the cmyk16 recipe. A path must therefore not contain one of the names
        // itself, or the loop would never end.
        for (std::size_t at; (at = recipe.find(k)) != std::string::npos;)
            recipe.replace(at, k.size(), v);
    }
    return recipe;
}

// TIFFs made by ImageMagick and the libtiff tools in every layout the tool reads.
TEST(VornimgTiff, MadeTiffsMatchOracles) {
    REQUIRE_TOOLS();
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    // The order matters: the grey picture comes from the sample and the bilevel one from the grey,
    // and the recipes name all three files.
    ASSERT_EQ(run("convert " + q(dir + "/sample.ppm") + " -colorspace gray -depth 8 " +
                  q(dir + "/grey.pgm"))
                  .status,
              0);
    ASSERT_EQ(
        run("convert " + q(dir + "/grey.pgm") + " -monochrome " + q(dir + "/bilevel.pbm")).status,
        0);
    // Where a recipe uses tiffcp, that step sets the layout under test: lzw:2 turns on the
    // horizontal predictor and lzw:1 leaves it off, -r gives the rows per strip, -p separate
    // splits the planes, -B writes big-endian and -f lsb2msb reverses the bit order. tiffset edits
    // a tag of the finished file and leaves the strips alone: "262 0" declares zero to be white,
    // "262 5" declares CMYK, and "-u 338" removes the ExtraSamples tag.
    const MadeTiff cases[] = {
        {"rgb", "convert $S -compress lzw $T && tiffcp -c lzw:1 $T $O", Oracle::kMagick},
        {"rgb-predictor", "convert $S -compress lzw $T && tiffcp -c lzw:2 $T $O", Oracle::kMagick},
        {"rgb-big-endian", "convert $S -compress lzw $T && tiffcp -B -c lzw:2 $T $O",
         Oracle::kMagick},
        {"rgb-planar", "convert $S -compress lzw $T && tiffcp -p separate -c lzw:1 $T $O",
         Oracle::kMagick},
        {"rgb-one-strip", "convert $S -compress lzw $T && tiffcp -r 64 -c lzw $T $O",
         Oracle::kMagick},
        {"rgb-row-strips", "convert $S -compress lzw $T && tiffcp -r 1 -c lzw $T $O",
         Oracle::kMagick},
        {"rgb16", "convert $S -depth 16 -compress lzw $T && tiffcp -c lzw:1 $T $O",
         Oracle::kMagick},
        {"rgb-alpha",
         "convert $S -alpha set -channel A -evaluate set 50% +channel -compress lzw $T && tiffcp "
         "-c lzw:2 $T $O",
         Oracle::kMagick},
        {"grey8", "convert $G -compress lzw $O", Oracle::kMagick},
        {"grey16-big-endian", "convert $G -depth 16 -compress lzw $T && tiffcp -B -c lzw:1 $T $O",
         Oracle::kMagick},
        {"grey-alpha",
         "convert $G -alpha set -channel A -evaluate set 50% +channel -compress lzw $O",
         Oracle::kMagick},
        {"grey4", "convert $G -depth 4 -compress lzw $O", Oracle::kMagick},
        {"grey2", "convert $G -depth 2 -compress lzw $O", Oracle::kMagick},
        {"grey1", "ppm2tiff -c lzw $B $O", Oracle::kMagick},
        {"grey1-fill-lsb", "ppm2tiff -c lzw $B $T && tiffcp -f lsb2msb -c lzw $T $O",
         Oracle::kMagick},
        {"grey8-fill-lsb", "convert $G -compress lzw $T && tiffcp -f lsb2msb -c lzw:2 $T $O",
         Oracle::kMagick},
        {"white-is-zero", "ppm2tiff -c lzw $B $T && tiffcp -c lzw $T $O && tiffset -s 262 0 $O",
         Oracle::kMagick},
        {"palette8", "convert $S -colors 200 -type palette -compress lzw $O", Oracle::kLibtiff},
        {"palette4", "convert $S -colors 12 -type palette -compress lzw $O", Oracle::kLibtiff},
        {"palette1", "convert $S -colors 2 -type palette -depth 1 -compress lzw $O",
         Oracle::kLibtiff},
        // Separate planes with the predictor undone per plane row, and 16-bit samples whose low
        // bytes differ from their high bytes (blurred): predictor sums carry into the high byte.
        {"rgb-planar-predictor", "convert $S -compress lzw $T && tiffcp -p separate -c lzw:2 $T $O",
         Oracle::kMagick},
        {"rgb16-predictor",
         "convert $S -depth 16 -blur 0x1.5 -compress lzw $T && tiffcp -c lzw:2 $T $O",
         Oracle::kSamples},
        {"rgb16-predictor-big-endian",
         "convert $S -depth 16 -blur 0x1.5 -compress lzw $T && tiffcp -B -c lzw:2 $T $O",
         Oracle::kSamples},
        {"rgb16-planar",
         "convert $S -depth 16 -blur 0x1.5 -define tiff:predictor=1 -interlace plane -compress lzw "
         "$O",
         Oracle::kSamples},
        {"rgb16-planar-predictor-big-endian",
         "convert $S -depth 16 -blur 0x1.5 -define tiff:endian=msb -define tiff:predictor=2 "
         "-interlace plane -compress lzw $O",
         Oracle::kSamples},
        // ImageMagick misreads planar grey with alpha.
        {"grey-alpha-planar-predictor",
         "convert $G -alpha set -channel A -fx 1-u +channel -compress lzw $T && tiffcp -p separate "
         "-c lzw:2 $T $O",
         Oracle::kSamples},
        {"grey16-alpha-predictor",
         "convert $G -depth 16 -blur 0x1.5 -alpha set -channel A -fx 1-u +channel -define "
         "tiff:predictor=2 -compress lzw $O",
         Oracle::kSamples},
        {"grey16-predictor",
         "convert $G -depth 16 -blur 0x1.5 -compress lzw $T && tiffcp -c lzw:2 $T $O",
         Oracle::kSamples},
        {"cmyk-planar-predictor",
         "convert $S -colorspace CMYK -compress lzw $T && tiffcp -p separate -c lzw:2 $T $O",
         Oracle::kSamples},
        // ImageMagick writes CMYK in one plane and tiffcp splits only 8-bit samples: four
        // 16-bit RGBA planes relabelled as CMYK.
        {"cmyk16-planar-predictor",
         "convert $S -depth 16 -blur 0x1.5 -alpha set -channel A -fx 1-u.b +channel "
         "-define tiff:predictor=2 -interlace plane -compress lzw $O && tiffset -u 338 $O && "
         "tiffset -s 262 5 $O",
         Oracle::kSamples},
        {"ycbcr-planar-predictor",
         "convert $S -colorspace YCbCr -compress lzw $T && tiffcp -p separate -c lzw:2 $T $O",
         Oracle::kSamples},
    };
    for (const MadeTiff& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tif = dir + "/" + c.name + ".tif";
        // The steps of a recipe are joined with &&, so a failure in an early step also shows in
        // the status checked here.
        const RunResult made = run(expand(c.recipe, dir, tif));
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string out = dir + "/" + c.name + ".ppm";
        const RunResult r = vornimg("convert " + q(tif) + " " + q(out));
        ASSERT_EQ(r.status, 0) << r.output;
        // Alpha is dropped: compare the colour samples only.
        std::string oracle = dir + "/oracle.ppm";
        // Read for every case and not just for kSamples, because the info check at the end of the
        // loop needs the bits, planes and predictor libtiff found.
        TiffSamples t;
        ASSERT_TRUE(tiff_samples(tif, t));
        if (c.oracle == Oracle::kLibtiff) {
            oracle = libtiff_rgb(dir, tif);
        } else if (c.oracle == Oracle::kSamples) {
            // Goes to the same oracle.ppm the other two branches write, so the comparison below is
            // the same for all three.
            write_ppm(oracle, expected_pixels(t));
        } else {
            ASSERT_EQ(run("convert " + q(tif) + " -alpha off " + q(oracle)).status, 0);
        }
        EXPECT_EQ(compare_ae(oracle, out), 0);
        // info shows the layout libtiff reads.
        const std::string info = vornimg("info --json " + q(tif)).output;
        // A planar 8-bit file with the predictor has to show "bits_per_sample": 8, "planar":
        // "separate" and "predictor": 2. The explicit std::string in the middle entry is needed
        // because two character pointers cannot be added.
        for (const std::string& field :
             {"\"bits_per_sample\": " + std::to_string(t.bits),
              std::string("\"planar\": \"") + (t.planar ? "separate" : "chunky") + "\"",
              "\"predictor\": " + std::to_string(t.predictor)}) {
            EXPECT_NE(info.find(field), std::string::npos) << field << " in " << info;
        }
    }
}

// Real files, old-style LZW packing included.
TEST(VornimgTiff, CorpusFilesMatchImageMagick) {
    REQUIRE_TOOLS();
    if (vorn_test::corpus_dir().empty())
        GTEST_SKIP() << "the shared corpus (../shared/corpus) is absent";
    const char* files[] = {"image-tiff__kodim02-lzw.tif",
                           "image-tiff__oxford.tif",
                           "image-tiff__seq-1c-8b-lzw-hpredict-20f3db0c.tiff",
                           "libtiff__lzw-single-strip.tiff",
                           "libtiff__quad-lzw-compat.tiff",
                           "image-tiff__Transparency-lzw.tif",
                           "image-tiff__quad-tile.tif"};
    const std::string dir = test_dir();
    // out.ppm and ref.ppm are overwritten in each round. The "[0]" put after the input name limits
    // ImageMagick to the first image, so a file with several images still gives a single reference
    // picture.
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const std::string in = vorn_test::corpus_dir() + "/tiff/" + f;
        const std::string out = dir + "/out.ppm";
        const RunResult r = vornimg("convert " + q(in) + " " + q(out));
        ASSERT_EQ(r.status, 0) << r.output;
        // Alpha is dropped: compare the colour samples only.
        ASSERT_EQ(run("convert " + q(in + "[0]") + " -alpha off " + q(dir + "/ref.ppm")).status, 0);
        EXPECT_EQ(compare_ae(dir + "/ref.ppm", out), 0);
    }
}

// CMYK, CIELab and YCbCr: libtiff decodes the LZW strips, the expected pixels come from the
// conversion formulas (worked out independently in the test), and vornimg's output must match
// them exactly.
struct FormulaCase {
    const char* name;
    std::string tif;
    // Largest difference allowed in a single 8-bit sample; 0 asks for equality.
    int tolerance;
};

Rgb expected_pixels(const TiffSamples& t) {
    Rgb out{t.width, t.height,
            std::vector<std::uint8_t>(static_cast<std::size_t>(t.width) * t.height * 3)};
    auto put = [&](int x, int y, const std::uint8_t rgb[3]) {
        // Subsampled YCbCr blocks can reach past the right and bottom edges. At width 5 with 2 x 2
        // blocks, three blocks cover columns 0 to 5, and column 5 is dropped here. Without this
        // check the write would land in the next row or behind the buffer.
        if (x >= t.width || y >= t.height) return;
        std::copy(rgb, rgb + 3, &out.px[(static_cast<std::size_t>(y) * t.width + x) * 3]);
    };
    for (std::size_t s = 0; s < t.strips.size(); ++s) {
        const std::vector<std::uint8_t>& b = t.strips[s];
        // First picture row of the strip: with 16 rows per strip, strip 3 starts at row 48.
        const int y0 = static_cast<int>(s * t.rows_per_strip);
        if (t.photometric == 6) {
            // Blocks per row, rounded up so that a partly filled last block counts: width 5 with
            // sub_h 2 gives (5 + 2 - 1) / 2 = 3.
            const int units = (t.width + t.sub_h - 1) / t.sub_h;
            // Photometric 6 is YCbCr, stored as blocks of sub_h * sub_v luma bytes followed by one
            // Cb and one Cr. A 2 x 2 block takes 6 bytes; without subsampling it is an ordinary
            // 3-byte pixel.
            const std::size_t unit = static_cast<std::size_t>(t.sub_h * t.sub_v + 2);
            for (std::size_t at = 0, k = 0; at + unit <= b.size(); at += unit, ++k) {
                // Top left corner of block k. With 3 blocks of 2 x 2 per row, block 4 is the
                // second block of the second row: ux = (4 % 3) * 2 = 2 and uy = y0 + (4 / 3) * 2 =
                // y0 + 2.
                const int ux = static_cast<int>(k % units) * t.sub_h;
                const int uy = y0 + static_cast<int>(k / units) * t.sub_v;
                const int cb = b[at + unit - 2], cr = b[at + unit - 1];
                for (int j = 0; j < t.sub_v; ++j) {
                    for (int i = 0; i < t.sub_h; ++i) {
                        std::uint8_t rgb[3];
                        // Luma lies row by row inside the block, so j = 1, i = 0 of a 2 x 2 block
                        // is byte 2. All pixels of the block share its cb and cr.
                        ycbcr_to_rgb(b[at + static_cast<std::size_t>(j * t.sub_h + i)], cb, cr,
                                     t.luma, rgb);
                        put(ux + i, uy + j, rgb);
                    }
                }
            }
            continue;
        }
        // The step counts all samples, extra ones included, so alpha is passed over: RGBA advances
        // by 4 while only the first 3 bytes are copied.
        const std::size_t px = static_cast<std::size_t>(t.samples);
        for (std::size_t at = 0, k = 0; at + px <= b.size(); at += px, ++k) {
            // The default that stays unless the photometric value is 2 (RGB), 5 (CMYK) or 8
            // (CIELab).
            std::uint8_t rgb[3] = {b[at], b[at], b[at]};  // grey
            if (t.photometric == 2) std::copy(&b[at], &b[at] + 3, rgb);
            if (t.photometric == 5) cmyk_to_rgb(&b[at], rgb);
            if (t.photometric == 8) lab_to_rgb(&b[at], rgb);
            put(static_cast<int>(k % t.width), y0 + static_cast<int>(k / t.width), rgb);
        }
    }
    return out;
}

TEST(VornimgTiff, ColourConversionsFollowFormulas) {
    REQUIRE_TOOLS();
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    ASSERT_EQ(run("convert " + q(dir + "/sample.ppm") + " -colorspace Lab -compress lzw " +
                  q(dir + "/lab.tif"))
                  .status,
              0);
    ASSERT_EQ(run("convert " + q(dir + "/sample.ppm") + " -colorspace CMYK -compress lzw " +
                  q(dir + "/cmyk.tif"))
                  .status,
              0);
    std::vector<FormulaCase> cases = {{"cielab", dir + "/lab.tif", 0},
                                      {"cmyk", dir + "/cmyk.tif", 0}};
    // Without the corpus the test still runs, with just the two files made above.
    if (!vorn_test::corpus_dir().empty()) {
        cases.push_back({"cmyk-alpha-predictor",
                         vorn_test::corpus_dir() + "/tiff/image-tiff__cmyk-4c-8b.tiff", 0});
        cases.push_back(
            {"ycbcr-2x2", vorn_test::corpus_dir() + "/tiff/image-tiff__ycbcr-cat.tif", 0});
    }
    for (const FormulaCase& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSamples t;
        ASSERT_TRUE(tiff_samples(c.tif, t));
        const Rgb want = expected_pixels(t);
        const std::string out = dir + "/" + c.name + ".ppm";
        const RunResult r = vornimg("convert " + q(c.tif) + " " + q(out));
        ASSERT_EQ(r.status, 0) << r.output;
        const Rgb got = read_ppm(out);
        // Must come before the loop, which indexes want.px up to the size of got.px.
        ASSERT_EQ(got.px.size(), want.px.size());
        int worst = 0;
        std::size_t off = 0;
        for (std::size_t i = 0; i < got.px.size(); ++i) {
            // The bytes are promoted to int before the subtraction, so 10 - 12 gives -2 and counts
            // as 2 instead of wrapping. Collecting the worst value and the count gives one message
            // per file rather than one per sample.
            const int d = std::abs(got.px[i] - want.px[i]);
            if (d > 0) ++off;
            worst = std::max(worst, d);
        }
        EXPECT_LE(worst, c.tolerance) << off << " samples differ";
    }
}

// --cmyk keeps CMYK samples (colour space level 2, 16-bit ones as their high bytes) and the TIFF
// written keeps them unchanged.
TEST(VornimgTiff, CmykKeptAsCmyk) {
    REQUIRE_TOOLS();
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    // s is already quoted for the shell, whereas in8 and in16 are plain paths that tiff_samples
    // can open, and get q() where they enter a command.
    const std::string s = q(dir + "/sample.ppm"), in8 = dir + "/cmyk.tif",
                      in16 = dir + "/cmyk16-planar.tif";
    ASSERT_EQ(run("convert " + s + " -colorspace CMYK -compress lzw " + q(in8)).status, 0);
    // Four 16-bit RGBA planes relabelled as CMYK, as in the table above.
    ASSERT_EQ(run("convert " + s +
                  " -depth 16 -blur 0x1.5 -alpha set -channel A -fx 1-u.b +channel -define "
                  "tiff:predictor=2 "
                  "-interlace plane -compress lzw " +
                  q(in16) + " && tiffset -u 338 " + q(in16) + " && tiffset -s 262 5 " + q(in16))
                  .status,
              0);
    for (const std::string& in : {in8, in16}) {
        SCOPED_TRACE(in);
        const std::string out = dir + "/kept.tif";
        const RunResult r = vornimg("convert " + q(in) + " " + q(out) + " --cmyk");
        ASSERT_EQ(r.status, 0) << r.output;
        TiffSamples a, b;
        // tiff_samples reduces 16-bit samples to their high bytes, which is what lets the 16-bit
        // input be compared with the output byte for byte.
        ASSERT_TRUE(tiff_samples(in, a));
        ASSERT_TRUE(tiff_samples(out, b));
        EXPECT_EQ(b.photometric, 5);
        std::vector<std::uint8_t> pa, pb;
        // The strips are joined before comparing because input and output may divide the same rows
        // into strips of different heights.
        for (const auto& strip : a.strips) pa.insert(pa.end(), strip.begin(), strip.end());
        for (const auto& strip : b.strips) pb.insert(pb.end(), strip.begin(), strip.end());
        EXPECT_EQ(pa, pb);
    }
}

// TIFFs written through the extension's strip compressor, with and without the predictor, are
// read back by ImageMagick (libtiff) and by vornimg with the same pixels.
TEST(VornimgTiff, WrittenTiffsReadBack) {
    REQUIRE_TOOLS();
    const std::string dir = test_dir();
    write_ppm(dir + "/sample.ppm", sample_picture());
    ASSERT_EQ(run("convert " + q(dir + "/sample.ppm") + " -colorspace gray -depth 8 " +
                  q(dir + "/grey.pgm"))
                  .status,
              0);
    ASSERT_EQ(run("convert " + q(dir + "/sample.ppm") + " -colors 12 -type palette " +
                  q(dir + "/pal4.bmp"))
                  .status,
              0);
    ASSERT_EQ(run("convert " + q(dir + "/sample.ppm") + " -colors 2 -type palette " +
                  q(dir + "/pal1.bmp"))
                  .status,
              0);
    write_ppm(dir + "/many.ppm", many_colours_picture(300, 200));
    // The last field is the photometric name info must report, so the table also checks that grey
    // input is written as grey and palette input as a palette rather than widened to RGB.
    struct Case {
        const char* in;
        const char* options;
        const char* photometric;
    } cases[] = {
        {"sample.ppm", "", "RGB"},
        {"sample.ppm", "--predictor", "RGB"},
        {"many.ppm", "--predictor", "RGB"},
        {"grey.pgm", "", "BlackIsZero"},
        {"grey.pgm", "--predictor", "BlackIsZero"},
        {"pal4.bmp", "", "Palette"},
        {"pal1.bmp", "", "Palette"},
        {"sample.gif", "", "Palette"},
    };
    // The GIF row of the table needs this file before the loop starts. Its results are compared
    // with the GIF itself, so colours lost in making it do not matter.
    ASSERT_EQ(vornimg("convert " + q(dir + "/sample.ppm") + " " + q(dir + "/sample.gif")).status,
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " " + c.options);
        const std::string src = dir + "/" + c.in, tif = dir + "/out.tif", back = dir + "/back.ppm";
        const RunResult r = vornimg("convert " + q(src) + " " + q(tif) + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.output;
        // ImageMagick reads the TIFF first: the round trip through vornimg below could not show an
        // error that its writer and reader share.
        EXPECT_EQ(compare_ae(src, tif), 0);
        // Asking for uncompressed output makes libtiff decode the strips instead of passing the
        // LZW data through; plain.tif itself is not looked at.
        EXPECT_EQ(run("tiffcp -c none " + q(tif) + " " + q(dir + "/plain.tif")).status, 0)
            << "libtiff rejects the strips";
        ASSERT_EQ(vornimg("convert " + q(tif) + " " + q(back)).status, 0);
        EXPECT_EQ(compare_ae(src, back), 0);
        const std::string info = vornimg("info --json " + q(tif)).output;
        EXPECT_NE(info.find(std::string("\"photometric\": \"") + c.photometric + "\""),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("\"compression\": \"LZW\""), std::string::npos) << info;
    }
}

}  // namespace
}  // namespace vornimg_test
