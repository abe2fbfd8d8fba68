// TIFF layouts beyond plain strips: tiled LZW files (chunky and planar, edge tiles cropped)
// against libtiff and against the same image in strips, files whose fields disagree read as
// libtiff reads them, and a refusal for every field vornimg does not read that names it.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <fstream>

#include "e2e_support.h"
#include "support/harness.h"

namespace vornimg_test {
namespace {

bool have_tools() {
    return have_program("convert") && have_program("compare") && have_program("tiffcp") &&
           have_program("tiff2rgba") && have_program("ppm2tiff") && have_program("tiffinfo");
}

#define REQUIRE_TOOLS() \
    if (!have_tools()) GTEST_SKIP() << "ImageMagick or the libtiff tools are missing"

// $R: a 100 x 70 colour picture (tiles of 16 or 32 leave partial tiles at the right and the
// bottom), $G its grey version, $B a bilevel one, $T the file being made.
std::string expand(std::string recipe, const std::string& dir, const std::string& out) {
    const std::pair<std::string, std::string> vars[] = {{"$R", q(dir + "/r.ppm")},
                                                        {"$G", q(dir + "/g.pgm")},
                                                        {"$B", q(dir + "/b.pbm")},
                                                        {"$T", q(out)}};
    for (const auto& [k, v] : vars) {
        for (std::size_t at; (at = recipe.find(k)) != std::string::npos;)
            recipe.replace(at, k.size(), v);
    }
    return recipe;
}

void make_sources(const std::string& dir) {
    write_ppm(dir + "/sample.ppm", sample_picture());
    ASSERT_EQ(run("convert " + q(dir + "/sample.ppm") + " -resize '100x70!' -blur 0x0.7 " +
                  q(dir + "/r.ppm"))
                  .status,
              0);
    ASSERT_EQ(
        run("convert " + q(dir + "/r.ppm") + " -colorspace gray -depth 8 " + q(dir + "/g.pgm"))
            .status,
        0);
    ASSERT_EQ(run("convert " + q(dir + "/g.pgm") + " -monochrome " + q(dir + "/b.pbm")).status, 0);
}

// libtiff's decoding (tiff2rgba) as an RGB PPM.
std::string libtiff_rgb(const std::string& dir, const std::string& tif) {
    const std::string out = dir + "/libtiff.ppm";
    EXPECT_EQ(run("tiff2rgba -c none " + q(tif) + " " + q(dir + "/libtiff.tif")).status, 0);
    EXPECT_EQ(run("convert " + q(dir + "/libtiff.tif") + " -alpha off " + q(out)).status, 0);
    return out;
}

// Each case makes an image in strips, and tiffcp copies it into LZW tiles. The tiles must give
// the pixels the strips give (which the strip tests check against the oracles), and where
// libtiff's RGBA reading is exact (8-bit samples, no CMYK or YCbCr formula), libtiff's pixels.
TEST(VornimgTiffLayout, TiledFilesMatchStripsAndLibtiff) {
    REQUIRE_TOOLS();
    const std::string dir = test_dir();
    make_sources(dir);
    struct Case {
        const char* name;
        const char* strips;  // makes $T
        const char* tiffcp;  // options for the tiled copy
        bool libtiff;        // compare with libtiff's RGBA as well
    } cases[] = {
        {"rgb", "convert $R -compress lzw $T", "-t -c lzw", true},  // one 256 x 256 tile
        {"rgb-predictor", "convert $R -compress lzw $T", "-t -w 32 -l 16 -c lzw:2", true},
        {"rgb-big-endian", "convert $R -compress lzw $T", "-t -w 16 -l 32 -B -c lzw:2", true},
        {"rgb-planar", "convert $R -compress lzw $T", "-t -w 32 -l 32 -p separate -c lzw", true},
        {"rgb-planar-predictor", "convert $R -compress lzw $T",
         "-t -w 16 -l 16 -p separate -c lzw:2", true},
        {"rgb-fill-lsb", "convert $R -compress lzw $T", "-t -w 32 -l 16 -f lsb2msb -c lzw", true},
        {"rgb-alpha",
         "convert $R -alpha set -channel A -evaluate set 50% +channel -compress lzw $T",
         "-t -w 32 -l 16 -c lzw:2", false},
        {"rgb16-predictor", "convert $R -depth 16 -compress lzw $T", "-t -w 32 -l 16 -c lzw:2",
         false},
        {"grey8", "convert $G -compress lzw $T", "-t -w 32 -l 16 -c lzw:2", true},
        {"grey16", "convert $G -depth 16 -compress lzw $T", "-t -w 16 -l 16 -c lzw:2", false},
        {"grey4", "convert $G -depth 4 -compress lzw $T", "-t -w 16 -l 16 -c lzw", true},
        {"grey1", "ppm2tiff -c lzw $B $T", "-t -w 16 -l 16 -c lzw", true},
        {"palette8", "convert $R -colors 200 -type palette -compress lzw $T",
         "-t -w 32 -l 32 -c lzw", true},
        {"palette4", "convert $R -colors 12 -type palette -compress lzw $T",
         "-t -w 16 -l 16 -c lzw", true},
        {"cmyk", "convert $R -colorspace CMYK -compress lzw $T", "-t -w 32 -l 16 -c lzw:2", false},
        {"cmyk-planar", "convert $R -colorspace CMYK -compress lzw $T",
         "-t -w 16 -l 32 -p separate -c lzw", false},
        {"ycbcr", "convert $R -colorspace YCbCr -compress lzw $T", "-t -w 32 -l 16 -c lzw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string strips = dir + "/" + c.name + "-strips.tif";
        const std::string tiles = dir + "/" + c.name + "-tiles.tif";
        ASSERT_EQ(run(expand(c.strips, dir, strips)).status, 0);
        const RunResult made =
            run("tiffcp " + std::string(c.tiffcp) + " " + q(strips) + " " + q(tiles));
        ASSERT_EQ(made.status, 0) << made.output;
        ASSERT_NE(run("tiffinfo " + q(tiles)).output.find("Tile Width"), std::string::npos);
        const RunResult a = vornimg("convert " + q(strips) + " " + q(dir + "/strips.ppm"));
        ASSERT_EQ(a.status, 0) << a.output;
        const RunResult b = vornimg("convert " + q(tiles) + " " + q(dir + "/tiles.ppm"));
        ASSERT_EQ(b.status, 0) << b.output;
        EXPECT_EQ(bytes_of(dir + "/tiles.ppm"), bytes_of(dir + "/strips.ppm"));
        if (c.libtiff) {
            EXPECT_EQ(compare_ae(libtiff_rgb(dir, tiles), dir + "/tiles.ppm"), 0);
        }
    }
    // The corpus has a tiled file from another writer.
    if (!vorn_test::corpus_dir().empty()) {
        const std::string f = vorn_test::corpus_dir() + "/tiff/image-tiff__quad-tile.tif";
        ASSERT_EQ(vornimg("convert " + q(f) + " " + q(dir + "/quad.ppm")).status, 0);
        EXPECT_EQ(compare_ae(libtiff_rgb(dir, f), dir + "/quad.ppm"), 0);
    }
}

// A tile whose bytes are missing is a refusal that names the tile, never a picture with rows
// missing.
TEST(VornimgTiffLayout, DamagedTileIsNamed) {
    REQUIRE_TOOLS();
    const std::string dir = test_dir();
    make_sources(dir);
    const std::string tiles = dir + "/tiles.tif";
    ASSERT_EQ(run("convert " + q(dir + "/r.ppm") + " -compress lzw " + q(dir + "/s.tif") +
                  " && tiffcp -t -w 32 -l 16 -c lzw " + q(dir + "/s.tif") + " " + q(tiles))
                  .status,
              0);
    std::vector<std::uint32_t> offsets;
    {
        TIFF* t = TIFFOpen(tiles.c_str(), "r");
        ASSERT_NE(t, nullptr);
        std::uint64_t* at = nullptr;
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_TILEOFFSETS, &at));
        offsets.assign(at, at + TIFFNumberOfTiles(t));
        TIFFClose(t);
    }
    ASSERT_EQ(offsets.size(), 20u);  // 4 x 5 tiles
    offsets[6] = 0x7FFFFF00;         // far beyond the end of the file: the tile has no bytes
    ASSERT_TRUE(tiff_patch(tiles, dir + "/damaged.tif", {{324, offsets, 4}}));
    const RunResult r = vornimg("convert " + q(dir + "/damaged.tif") + " " + q(dir + "/out.ppm"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("is damaged: tile 6 holds 0 of its 16 rows."), std::string::npos)
        << r.output;
    EXPECT_FALSE(std::ifstream(dir + "/out.ppm").good());
}

// Fields that disagree with SamplesPerPixel: one BitsPerSample value stands for every sample,
// and samples beyond the colour channels without an ExtraSamples field are extra samples, as
// libtiff reads them.
TEST(VornimgTiffLayout, DisagreeingFieldsReadAsLibtiffReadsThem) {
    REQUIRE_TOOLS();
    const std::string dir = test_dir();
    make_sources(dir);
    ASSERT_EQ(run("convert " + q(dir + "/r.ppm") + " -compress lzw " + q(dir + "/rgb.tif")).status,
              0);
    ASSERT_EQ(run("convert " + q(dir + "/r.ppm") +
                  " -alpha set -channel A -evaluate set 40% +channel -compress lzw " +
                  q(dir + "/rgba.tif"))
                  .status,
              0);
    ASSERT_EQ(
        run("convert " + q(dir + "/g.pgm") +
            " -alpha set -channel A -evaluate set 40% +channel -compress lzw " + q(dir + "/ga.tif"))
            .status,
        0);
    constexpr std::uint16_t kBits = 258, kExtra = 338;
    struct Case {
        const char* name;
        const char* from;
        std::vector<TiffEdit> edits;
        const char* extra;  // the extra samples info shows
    } cases[] = {
        {"rgb-one-bits-value", "rgb.tif", {{kBits, {8}}}, "\"extra_samples\": 0"},
        {"rgba-one-bits-value", "rgba.tif", {{kBits, {8}}}, "\"extra_samples\": 1"},
        {"rgba-no-extra-samples", "rgba.tif", {{kExtra, {}}}, "\"extra_samples\": 1"},
        {"rgba-one-bits-value-no-extra-samples",
         "rgba.tif",
         {{kBits, {8}}, {kExtra, {}}},
         "\"extra_samples\": 1"},
        {"grey-alpha-no-extra-samples", "ga.tif", {{kExtra, {}}}, "\"extra_samples\": 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tif = dir + "/" + c.name + ".tif";
        ASSERT_TRUE(tiff_patch(dir + "/" + c.from, tif, c.edits));
        const RunResult r = vornimg("convert " + q(tif) + " " + q(dir + "/out.ppm"));
        ASSERT_EQ(r.status, 0) << r.output;
        // libtiff's decoded samples: the colour channels first, the extra sample after them.
        TiffSamples t;
        ASSERT_TRUE(tiff_samples(tif, t));
        Rgb expect{t.width, t.height, {}};
        for (const std::vector<std::uint8_t>& strip : t.strips) {
            for (std::size_t at = 0; at + t.samples <= strip.size(); at += t.samples) {
                const bool grey = t.photometric == 1;
                for (int k = 0; k < 3; ++k) expect.px.push_back(strip[at + (grey ? 0 : k)]);
            }
        }
        EXPECT_EQ(read_ppm(dir + "/out.ppm").px, expect.px);
        // The colour samples are those of the file before the patch.
        ASSERT_EQ(
            vornimg("convert " + q(dir + "/" + c.from) + " " + q(dir + "/unpatched.ppm")).status,
            0);
        EXPECT_EQ(bytes_of(dir + "/out.ppm"), bytes_of(dir + "/unpatched.ppm"));
        const RunResult info = vornimg("info --json " + q(tif));
        EXPECT_NE(info.output.find(c.extra), std::string::npos) << info.output;
    }
}

// Every refusal of a TIFF names the file and the field that stands in the way, on one line.
TEST(VornimgTiffLayout, RefusalsNameTheActualProblem) {
    REQUIRE_TOOLS();
    const std::string dir = test_dir();
    make_sources(dir);
    ASSERT_EQ(run("convert " + q(dir + "/r.ppm") + " -compress lzw " + q(dir + "/rgb.tif")).status,
              0);
    ASSERT_EQ(run("convert " + q(dir + "/g.pgm") + " -compress lzw " + q(dir + "/grey.tif")).status,
              0);
    ASSERT_EQ(
        run("convert " + q(dir + "/g.pgm") + " -depth 4 -compress lzw " + q(dir + "/grey4.tif"))
            .status,
        0);
    ASSERT_EQ(
        run("convert " + q(dir + "/g.pgm") + " -depth 16 -compress lzw " + q(dir + "/grey16.tif"))
            .status,
        0);
    ASSERT_EQ(run("convert " + q(dir + "/r.ppm") + " -colors 12 -type palette -compress lzw " +
                  q(dir + "/pal.tif"))
                  .status,
              0);
    ASSERT_EQ(
        run("convert " + q(dir + "/g.pgm") + " -alpha set -compress lzw " + q(dir + "/ga.tif"))
            .status,
        0);
    struct Case {
        const char* name;
        const char* from;
        std::vector<TiffEdit> edits;
        const char* expect;
    } cases[] = {
        {"signed",
         "rgb.tif",
         {{339, {2, 2, 2}}},
         "has signed integer samples; vornimg reads unsigned samples"},
        {"float", "grey.tif", {{339, {3}}}, "has floating-point samples"},
        {"predictor-4-bit",
         "grey4.tif",
         {{317, {2}}},
         "uses the horizontal predictor on 4-bit samples; vornimg undoes it on 8- and 16-bit "
         "samples"},
        {"predictor-float", "grey.tif", {{317, {3}}}, "uses the floating-point predictor (3)"},
        {"predictor-unknown", "grey.tif", {{317, {9}}}, "has an unknown Predictor 9"},
        {"grey-12-bit",
         "grey16.tif",
         {{258, {12}}, {317, {1}}},
         "has 12-bit grey samples; vornimg reads grey samples of 1, 2, 4, 8 or 16 bits"},
        {"rgb-4-bit",
         "rgb.tif",
         {{258, {4, 4, 4}}, {317, {1}}},
         "has 4-bit RGB samples; vornimg reads RGB samples of 8 or 16 bits"},
        {"grey-two-extra",
         "rgb.tif",
         {{262, {1}}},
         "has 2 extra samples beside its grey sample; vornimg reads at most one"},
        {"rgb-one-colour-sample",
         "ga.tif",
         {{262, {2}}},
         "is RGB with 1 colour sample per pixel; it needs 3"},
        {"grey4-alpha",
         "grey4.tif",
         {{277, {2}}, {338, {2}}},
         "has an extra sample beside 4-bit grey samples"},
        {"palette-2-bit",
         "pal.tif",
         {{258, {2}}, {320, std::vector<std::uint32_t>(12, 0)}},
         "has 2-bit palette samples; vornimg reads palette samples of 1, 4 or 8 bits"},
        {"mask",
         "grey.tif",
         {{262, {4}}},
         "has the photometric interpretation TransparencyMask, which vornimg does not read"},
        // libtiff refuses this one itself, and says why.
        {"planar",
         "rgb.tif",
         {{284, {3}}},
         "as TIFF: Bad value 3 for \"PlanarConfiguration\" tag."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tif = dir + "/" + c.name + ".tif";
        ASSERT_TRUE(tiff_patch(dir + "/" + c.from, tif, c.edits));
        const RunResult r = vornimg("convert " + q(tif) + " " + q(dir + "/out.png"));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("'" + tif + "' "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_FALSE(std::ifstream(dir + "/out.png").good());
    }
}

}  // namespace
}  // namespace vornimg_test
