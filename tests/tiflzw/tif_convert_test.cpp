// Predictor and row conversions against their formulas, called directly.
#include <gtest/gtest.h>

#include <cstring>

#include "support/harness.h"
#include "tif_test_util.h"

namespace {

using tif_test::Bytes;

// Each test here feeds a conversion or predictor routine literal bytes or generated noise and
// compares the full output buffer with expected bytes. Unwritten output shows up because the
// buffers start as 0xCC. Three tests repeat their rows on each vector path, changing a limit that
// outlives the call, so they save it first and restore it last.
class TifConvert : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        // Several tests compare the complete error list, so reports from an earlier test must not
        // still be in it.
        vorn_test::reset_host();
    }
};

struct Row {
    Bytes bitmap;
    Bytes alpha;
};

// Converts one chunky row; the bitmap and alpha rows start out as 0xCC so unwritten bytes show.
Row convert(Bytes row, std::int32_t photometric, std::vector<std::int16_t> bits,
            std::uint32_t width, std::uint32_t bitmap_bytes, std::uint32_t alpha_bytes = 0,
            std::int32_t order = 0, std::int32_t fill = 1, std::uint32_t extra = 0,
            std::int32_t level = 1) {
    // Zero-initialised because bits_per_pixel is built up with += below: {5, 6, 5} sums to 16.
    TifRowFormat f{};
    f.photometric = photometric;
    f.fill_order = fill;
    for (auto b : bits) f.bits_per_pixel += static_cast<std::uint32_t>(b);
    // The format borrows this pointer. The bits parameter is a by-value copy that lives until
    // convert returns, long enough for the one call below.
    f.bits_per_sample = bits.data();
    f.samples_per_pixel = static_cast<std::uint32_t>(bits.size());
    f.extra_samples = extra;
    f.byte_order = tif_byte_order(order);
    f.color_space_level = level;
    f.width = width;
    Row out{Bytes(bitmap_bytes, 0xCC), Bytes(alpha_bytes, 0xCC)};
    // An alpha size of 0 is passed on as a null pointer, which stands for "no alpha row wanted";
    // data() of an empty vector need not be null.
    tif_row_convert(row.data(), static_cast<std::uint32_t>(row.size()), f, out.bitmap.data(),
                    bitmap_bytes, alpha_bytes > 0 ? out.alpha.data() : nullptr, alpha_bytes);
    return out;
}

TEST_F(TifConvert, ChunkyRows) {
    // The got member is filled while the table is being built, so all conversions have run before
    // the loop below compares the first one.
    struct Case {
        const char* name;
        Row got;
        Bytes bitmap;
        Bytes alpha;
    };
    // Colours come out blue first. Worked values: 0x1B holds the 2-bit samples 0, 1, 2, 3, which
    // widen to the nibbles 0x01 0x23. 5-6-5 white gives 31 << 3 = 248 and 63 << 2 = 252, with the
    // low bits left zero. Cyan 200 with black 100 gives red 255 - 200 - 100, clamped to 0, and 155
    // for the other two. CIELab 128 is L = 50.2, so ((50.2 + 16) / 116)^3 * 255 = 47.4, cut to 47
    // with no gamma curve applied. A pixel that does not fit whole leaves zeros, not 0xCC.
    const std::vector<Case> cases = {
        {"grey 8", convert({1, 2, 3}, 1, {8}, 3, 4), {1, 2, 3, 0}, {}},
        {"white is zero", convert({0, 255, 0x0F}, 0, {8}, 3, 3), {255, 0, 0xF0}, {}},
        {"fill order 2 before all else", convert({0x01}, 1, {8}, 1, 1, 0, 0, 2), {0x80}, {}},
        {"grey 2-bit widened", convert({0x1B}, 1, {2}, 4, 2), {0x01, 0x23}, {}},
        {"grey 16 little-endian: high byte",
         convert({0x34, 0x12, 0x78, 0x56}, 1, {16}, 2, 2),
         {0x12, 0x56},
         {}},
        {"grey 16 big-endian: high byte",
         convert({0x12, 0x34, 0x56, 0x78}, 1, {16}, 2, 2, 0, 1),
         {0x12, 0x56},
         {}},
        {"grey 8 + alpha 8: the grey byte",
         convert({10, 200, 20, 100}, 1, {8, 8}, 2, 2, 2, 1),
         {10, 20},
         {200, 100}},
        {"grey 8 with an alpha row: opaque",
         convert({5, 6}, 1, {8}, 2, 2, 3),
         {5, 6},
         {255, 255, 0}},
        {"rgb", convert({1, 2, 3, 4, 5, 6}, 2, {8, 8, 8}, 2, 6), {3, 2, 1, 6, 5, 4}, {}},
        {"rgba",
         convert({1, 2, 3, 9, 4, 5, 6, 8}, 2, {8, 8, 8, 8}, 2, 6, 2),
         {3, 2, 1, 6, 5, 4},
         {9, 8}},
        {"rgba with an alpha row shorter than the bitmap row",
         convert({1, 2, 3, 9, 4, 5, 6, 8, 7, 8, 9, 7}, 2, {8, 8, 8, 8}, 3, 9, 2),
         {3, 2, 1, 6, 5, 4, 9, 8, 7},
         {9, 8}},
        {"rgb with an alpha row: opaque",
         convert({1, 2, 3, 4, 5, 6}, 2, {8, 8, 8}, 2, 6, 3),
         {3, 2, 1, 6, 5, 4},
         {255, 255, 0}},
        {"rgb 16 big-endian: top bytes",
         convert({1, 0xAA, 2, 0xBB, 3, 0xCC}, 2, {16, 16, 16}, 1, 3, 0, 1),
         {3, 2, 1},
         {}},
        {"rgb 16 little-endian: top bytes",
         convert({0xAA, 1, 0xBB, 2, 0xCC, 3}, 2, {16, 16, 16}, 1, 3),
         {3, 2, 1},
         {}},
        {"5-6-5 white", convert({0xFF, 0xFF}, 2, {5, 6, 5}, 1, 3), {248, 252, 248}, {}},
        {"5-6-5 fields", convert({0x00, 0xF8}, 2, {5, 6, 5}, 1, 3), {0, 0, 248}, {}},
        {"5-6-5 big-endian green",
         convert({0x07, 0xE0}, 2, {5, 6, 5}, 1, 3, 0, 1),
         {0, 252, 0},
         {}},
        {"rgb row capped by the bitmap row",
         convert({1, 2, 3, 4, 5, 6}, 2, {8, 8, 8}, 2, 4),
         {3, 2, 1, 0},
         {}},
        {"palette", convert({7, 8, 9}, 3, {8}, 3, 3), {7, 8, 9}, {}},
        {"palette with extra sample",
         convert({7, 1, 8, 2}, 3, {8, 8}, 2, 2, 0, 0, 1, 1),
         {7, 8},
         {}},
        {"cmyk white", convert({0, 0, 0, 0}, 5, {8, 8, 8, 8}, 1, 3), {255, 255, 255}, {}},
        {"cmyk cyan 200 black 100",
         convert({200, 0, 0, 100}, 5, {8, 8, 8, 8}, 1, 3),
         {155, 155, 0},
         {}},
        {"cmyk at level 2 passes through",
         convert({1, 2, 3, 4, 77}, 5, {8, 8, 8, 8, 8}, 1, 4, 1, 0, 1, 1, 2),
         {1, 2, 3, 4},
         {77}},
        {"cielab 255", convert({255, 0, 0}, 8, {8, 8, 8}, 1, 3), {255, 254, 255}, {}},
        {"cielab 128", convert({128, 0, 0}, 8, {8, 8, 8}, 1, 3), {47, 47, 47}, {}},
        {"cielab 0", convert({0, 0, 0}, 8, {8, 8, 8}, 1, 3), {0, 0, 0}, {}},
        {"unconverted photometric is zero", convert({1, 2, 3}, 4, {8}, 3, 3), {0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.bitmap, c.bitmap);
        // Cases that expect no alpha also ask for none, so there is nothing to compare.
        if (!c.alpha.empty()) {
            EXPECT_EQ(c.got.alpha, c.alpha);
        }
    }
    // Covers the whole table: even the unconverted photometric yields its zero row without a
    // report, unlike an RGB depth that is not supported.
    EXPECT_TRUE(vorn_test::errors().empty());
}

// The RGB byte swap on every path the machine offers, on rows from none to several vectors of
// each path plus every remainder: each pixel's bytes reversed, nothing written behind the row.
TEST_F(TifConvert, RgbSwapOnEveryPath) {
    // The limit is shared state, so the value found here is put back at the end for the tests that
    // follow.
    const TifVectorPath held = tif_vector_path();
    // Vector code stores whole registers; a store past the row would overwrite some of these 64
    // trailing 0xCC bytes and fail the comparison.
    constexpr std::size_t kGuard = 64;
    // Relies on the path enumerators running upward from 0 to the best one without gaps.
    for (int p = 0; p <= static_cast<int>(tif_vector_best()); ++p) {
        const auto path = static_cast<TifVectorPath>(p);
        tif_vector_limit(path);
        // Without this check a limit that did not take effect would let the loop test one path
        // several times under different names.
        ASSERT_EQ(tif_vector_path(), path);
        for (std::uint32_t pixels = 0; pixels <= 100; ++pixels) {
            SCOPED_TRACE(testing::Message() << "path " << p << ", " << pixels << " pixels");
            const Bytes row = tif_test::noise(std::size_t{pixels} * 3, pixels);
            Bytes bgr(row.size() + kGuard, 0xCC);
            tif_rgb8_to_bgr(row.data(), pixels, bgr.data());
            Bytes want(bgr.size(), 0xCC);
            // i - i % 3 is the start of the pixel and 2 - i % 3 the mirrored position in it: byte
            // 3 comes from 5, byte 4 from itself, byte 5 from 3.
            for (std::size_t i = 0; i < row.size(); ++i) want[i] = row[i - i % 3 + 2 - i % 3];
            EXPECT_EQ(bgr, want);
        }
    }
    tif_vector_limit(held);
}

// The RGBA split on every path the machine offers, on rows from none to several vectors plus
// every remainder: blue, green, red of each pixel and its alpha byte in a row of its own, nothing
// written behind either row.
TEST_F(TifConvert, RgbaSplitOnEveryPath) {
    const TifVectorPath held = tif_vector_path();
    constexpr std::size_t kGuard = 64;
    for (int p = 0; p <= static_cast<int>(tif_vector_best()); ++p) {
        tif_vector_limit(static_cast<TifVectorPath>(p));
        for (std::uint32_t pixels = 0; pixels <= 100; ++pixels) {
            SCOPED_TRACE(testing::Message() << "path " << p << ", " << pixels << " pixels");
            // The seed is offset by 1000 so that the noise differs from that of the RGB swap test.
            const Bytes row = tif_test::noise(std::size_t{pixels} * 4, pixels + 1000);
            Bytes bgr(std::size_t{pixels} * 3 + kGuard, 0xCC);
            Bytes alpha(pixels + kGuard, 0xCC);
            tif_rgba8_to_bgr(row.data(), pixels, bgr.data(), alpha.data());
            Bytes want_bgr(bgr.size(), 0xCC);
            Bytes want_alpha(alpha.size(), 0xCC);
            for (std::size_t i = 0; i < pixels; ++i) {
                // Source pixels are 4 bytes apart and output pixels 3. For pixel 1, output bytes
                // 3, 4, 5 come from source bytes 6, 5, 4, and source byte 7 goes to the alpha row.
                for (std::size_t c = 0; c < 3; ++c) want_bgr[i * 3 + c] = row[i * 4 + 2 - c];
                want_alpha[i] = row[i * 4 + 3];
            }
            EXPECT_EQ(bgr, want_bgr);
            EXPECT_EQ(alpha, want_alpha);
        }
    }
    tif_vector_limit(held);
}

// The 8-bit predictor on every path the machine offers, for pixels of 1 to 5 bytes and rows from
// none to several vectors: each sample the sum of the one a pixel to its left and its difference,
// the bytes behind the last whole pixel untouched.
TEST_F(TifConvert, PredictorOnEveryPath) {
    const TifVectorPath held = tif_vector_path();
    for (int p = 0; p <= static_cast<int>(tif_vector_best()); ++p) {
        tif_vector_limit(static_cast<TifVectorPath>(p));
        for (std::uint32_t spp = 1; spp <= 5; ++spp) {
            // The lengths sit on and next to multiples of 16, 32 and 64, where a vector loop hands
            // over to its remainder, plus two long rows.
            for (std::uint32_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 46u, 47u, 48u, 63u, 64u,
                                         100u, 101u, 126u, 127u, 128u, 6144u, 6149u}) {
                SCOPED_TRACE(testing::Message()
                             << "path " << p << ", " << spp << " samples, " << length << " bytes");
                Bytes row = tif_test::noise(length, length * 7 + spp);
                Bytes want = row;
                // Rounds down to whole pixels: 17 bytes of 3-byte pixels give 15, so the last 2
                // bytes must stay as they were.
                const std::uint32_t whole = length / spp * spp;
                if (whole >= 2 * spp) {
                    // Has to run left to right in place, because want[i - spp] must already be a
                    // finished sum: differences 1, 1, 1 become 1, 2, 3.
                    for (std::uint32_t i = spp; i < whole; ++i)
                        want[i] = static_cast<std::uint8_t>(want[i] + want[i - spp]);
                }
                tif_predictor_undo(row.data(), length, 8, spp, 2, TifByteOrder::kIntel);
                EXPECT_EQ(row, want);
            }
        }
    }
    tif_vector_limit(held);
}

TEST_F(TifConvert, RgbOfAnUnsupportedDepthIsReportedPerRow) {
    for (int i = 0; i < 3; ++i) {
        // One 8-bit sample is not a depth the RGB conversion takes. The row still comes back
        // zeroed rather than left at 0xCC.
        const Row r = convert({1, 2}, 2, {8}, 2, 6);
        EXPECT_EQ(r.bitmap, Bytes(6, 0));
    }
    const auto errs = vorn_test::errors();
    // Three calls must leave three reports; repeats of the same error are not merged.
    ASSERT_EQ(errs.size(), 3u);
    for (const auto& e : errs) {
        EXPECT_EQ(e.code, -2413);
        EXPECT_EQ(e.a, 8);
        EXPECT_STREQ(e.module, "TifLzw");
    }
}

TEST_F(TifConvert, Predictor) {
    struct Case {
        const char* name;
        Bytes row;
        std::int32_t bits;
        std::uint32_t spp;
        std::int32_t order;
        Bytes expected;
    };
    // The 16-bit cases need a carry between bytes: 0x00FF + 0x0002 = 0x0101, where adding byte by
    // byte would lose it. In the wrapping case 250 + 10 = 260 is kept as 4, and the next sum
    // starts from that 4.
    const std::vector<Case> cases = {
        {"rgb 8", {10, 20, 30, 5, 5, 5}, 8, 3, 0, {10, 20, 30, 15, 25, 35}},
        {"wraps modulo 256", {250, 10, 250, 10}, 8, 1, 0, {250, 4, 254, 8}},
        {"one byte short of two pixels", {10, 20, 30, 5, 5}, 8, 3, 0, {10, 20, 30, 5, 5}},
        {"trailing partial pixel untouched", {1, 2, 3, 4, 9}, 8, 2, 0, {1, 2, 4, 6, 9}},
        {"16-bit little-endian", {0xFF, 0x00, 0x02, 0x00}, 16, 1, 0, {0xFF, 0x00, 0x01, 0x01}},
        {"16-bit big-endian", {0x00, 0xFF, 0x00, 0x02}, 16, 1, 1, {0x00, 0xFF, 0x01, 0x01}},
        {"16-bit one pixel: untouched", {1, 2, 3}, 16, 1, 0, {1, 2, 3}},
        {"64-bit: untouched", Bytes(16, 1), 64, 1, 0, Bytes(16, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The undo works in place and the case is const, so it gets a copy.
        Bytes row = c.row;
        tif_predictor_undo(row.data(), static_cast<std::uint32_t>(row.size()), c.bits, c.spp, 2,
                           tif_byte_order(c.order));
        EXPECT_EQ(row, c.expected);
    }
    Bytes row{1, 2, 3, 4};
    tif_predictor_undo(row.data(), 4, 8, 1, 1, TifByteOrder::kIntel);  // predictor 1: nothing
    EXPECT_EQ(row, (Bytes{1, 2, 3, 4}));
    // Checked before the next call provokes an error; it shows that the 64-bit row above was
    // skipped silently.
    EXPECT_TRUE(vorn_test::errors().empty());
    // 4-bit samples with predictor 2 are refused with a report, and the row keeps its bytes.
    tif_predictor_undo(row.data(), 4, 4, 1, 2, TifByteOrder::kIntel);
    EXPECT_EQ(row, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(vorn_test::error_codes(), (std::vector<std::int32_t>{-200}));
}

TEST_F(TifConvert, PlanarRows) {
    // The planes are taken by value because the converter is handed mutable pointers into them.
    auto planar = [](std::vector<Bytes> planes, std::int32_t photometric, std::int16_t bits,
                     std::uint32_t bytes, std::int32_t level = 1) {
        std::vector<std::int16_t> bps(planes.size(), bits);
        // Width, bits per pixel and byte order stay at zero here, so the expected rows must not
        // depend on a width being set.
        TifRowFormat f{};
        f.photometric = photometric;
        f.fill_order = 1;
        f.bits_per_sample = bps.data();
        f.samples_per_pixel = static_cast<std::uint32_t>(planes.size());
        f.color_space_level = level;
        // Seven slots, and the loop below does not check against them, so a new case may pass at
        // most seven planes.
        std::uint8_t* rows[7] = {};
        std::uint32_t lengths[7] = {};
        for (std::size_t p = 0; p < planes.size(); ++p) {
            rows[p] = planes[p].data();
            lengths[p] = static_cast<std::uint32_t>(planes[p].size());
        }
        Bytes out(bytes, 0xCC);
        tif_planes_convert(rows, lengths, static_cast<std::uint32_t>(planes.size()), f, out.data(),
                           bytes);
        return out;
    };
    EXPECT_EQ(planar({{1, 2}, {3, 4}, {5, 6}}, 2, 8, 6), (Bytes{5, 3, 1, 6, 4, 2}));
    // The top two bits of each plane make two pixels: red 1 0, green 0 1, blue 1 1. That is
    // magenta, then cyan, each bit widened to 0 or 255. The 6-byte row cuts off the other six
    // bits.
    EXPECT_EQ(planar({{0x80}, {0x40}, {0xC0}}, 2, 1, 6), (Bytes{255, 0, 255, 255, 255, 0}));
    EXPECT_EQ(planar({{0x1B}}, 1, 2, 2), (Bytes{0x01, 0x23}));
    EXPECT_EQ(planar({{0x00, 0xF0}}, 0, 8, 2), (Bytes{0xFF, 0x0F}));
    EXPECT_EQ(planar({{200}, {0}, {0}, {100}}, 5, 8, 3), (Bytes{155, 155, 0}));
    EXPECT_EQ(planar({{200}, {1}, {2}, {100}}, 5, 8, 4, 2), (Bytes{200, 1, 2, 100}));
    EXPECT_EQ(planar({{255}, {0}, {0}}, 8, 8, 3), (Bytes{255, 254, 255}));
    // With 16-bit samples in little-endian order the second byte of each pair is the high one, and
    // only that byte is kept.
    EXPECT_EQ(planar({{1, 0xAA}, {2, 0xBB}, {3, 0xCC}}, 2, 16, 3), (Bytes{0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(planar({{1, 2}, {3, 4}}, 2, 8, 6), Bytes(6, 0));  // a plane missing: zero row
}

TEST_F(TifConvert, YCbCr) {
    // One context serves all the runs below, so a field set in it stays in force for later runs
    // until it is set again.
    const VornWord ctx = vh_tiff_ctx_new();
    // A unit is hs x vs luma bytes followed by one Cb and one Cr; u units fill vs output rows,
    // whose pointers go into four slots, so vs may not exceed 4.
    auto run = [&](const Bytes& units, std::int16_t hs, std::int16_t vs, std::int32_t u,
                   std::uint32_t bytes) {
        std::vector<Bytes> rows(static_cast<std::size_t>(vs), Bytes(bytes, 0xCC));
        std::uint8_t* ptrs[4] = {};
        for (std::size_t j = 0; j < rows.size(); ++j) ptrs[j] = rows[j].data();
        tif_ycbcr_convert(ctx, units.data(), ptrs, u, hs, vs, bytes);
        return rows;
    };
    // Green is derived from luma, red and blue and then truncated, so neutral grey lands just
    // under 128 and gives 127.
    EXPECT_EQ(run({128, 128, 128}, 1, 1, 1, 3)[0], (Bytes{128, 127, 128}));
    EXPECT_EQ(run({255, 128, 128}, 1, 1, 1, 3)[0], (Bytes{255, 254, 255}));
    EXPECT_EQ(run({0, 128, 128}, 1, 1, 1, 3)[0], (Bytes{0, 0, 0}));
    // Blue is 100 + 1.772 * 72 = 227.6. Red would be 100 - 1.402 * 78, below zero, and is clamped
    // to 0. Green uses that clamped red: (100 - 0.114 * 227) / 0.587 = 126; the unclamped value
    // would give about 131.
    EXPECT_EQ(run({100, 200, 50}, 1, 1, 1, 3)[0], (Bytes{227, 126, 0}));
    // 2x2 subsampling, 3 units: luma bytes 1, 2 to the first row, 3, 4 to the second.
    Bytes units;
    for (int u = 0; u < 3; ++u) units.insert(units.end(), {10, 20, 30, 40, 128, 128});
    const auto rows = run(units, 2, 2, 3, 18);
    EXPECT_EQ(rows[0][0], 10);
    EXPECT_EQ(rows[0][3], 20);
    EXPECT_EQ(rows[1][0], 30);
    EXPECT_EQ(rows[1][3], 40);
    // Byte 15 starts the sixth and last pixel, so this also proves that the third unit was
    // reached.
    EXPECT_EQ(rows[1][15], 40);
    // A row too short for U x Hs pixels is filled as far as it goes.
    const Bytes cut = run(units, 2, 2, 3, 7)[0];
    EXPECT_EQ(cut[0], 10);
    EXPECT_EQ(cut[5], 20);
    // Seven bytes hold two whole pixels; the odd byte is zeroed, not left at 0xCC.
    EXPECT_EQ(cut[6], 0);
    // Coefficients from field 70; a zero denominator falls back to the defaults.
    const std::uint32_t luma[6] = {1, 4, 1, 2, 1, 4};
    vh_tiff_ctx_set(ctx, 70, luma, sizeof luma);
    // The six numbers are three fractions: 1/4, 1/2, 1/4. Blue is 100 + (2 - 2/4) * 10 = 115, red
    // 100 - 1.5 * 10 = 85, and green (100 - 85/4 - 115/4) / (1/2) = 100.
    EXPECT_EQ(run({100, 138, 118}, 1, 1, 1, 3)[0], (Bytes{115, 100, 85}));
    const std::uint32_t bad[6] = {1, 0, 1, 3, 1, 3};
    vh_tiff_ctx_set(ctx, 70, bad, sizeof bad);
    // The same result as the first run, which had no field 70, so the earlier 1/4, 1/2, 1/4 are
    // not kept either.
    EXPECT_EQ(run({128, 128, 128}, 1, 1, 1, 3)[0], (Bytes{128, 127, 128}));
    vh_tiff_ctx_free(ctx);
}

}  // namespace
