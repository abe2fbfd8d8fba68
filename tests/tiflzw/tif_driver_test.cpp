// TIF_Proc_LZW_Comp through the reference host: strip walks, rows delivered, alpha, YCbCr,
// planar layouts, refusals and host faults.
#include <gtest/gtest.h>

#include <optional>

#include "support/harness.h"
#include "tif_test_util.h"

namespace {

using tif_test::Bytes;

// Encodes a strip's decoded bytes as LZW codes, packed MSB-first because the flag is false.
Bytes strip_of(const Bytes& data) { return tif_test::pack_codes(tif_test::lzw_codes(data), false); }

// One call of the decompressor on an image whose strips are laid out in one memory stream.
struct Image {
    std::int32_t width = 4;
    std::int32_t height = 3;
    std::int32_t bitmap_bits = 24;
    std::int32_t alpha_bits = 0;
    std::int32_t planar = 1;
    std::int32_t photometric = 2;
    std::int32_t fill = 1;
    std::int32_t predictor = 1;
    std::vector<std::int16_t> bits{8, 8, 8};
    std::int32_t extra = 0;
    std::int32_t rows_per_strip = 2;
    std::int32_t strip_count = -1;  // default: strips given
    std::int32_t strips_per_plane = 0;
    std::int32_t entries = -1;  // default: strips given
    bool offsets = true;
    std::int32_t byte_order = 0;
    std::int16_t subsampling[2] = {0, 0};  // field 71 when non-zero
    std::vector<Bytes> strips;             // decoded contents of each strip
    std::uint32_t lead = 0;                // bytes in front of the first strip
    std::int32_t unreachable = -1;  // an entry pointing beyond any position a stream can have

    struct Result {
        std::int32_t result;
        std::int32_t rows_set;
        std::vector<Bytes> rows;
        std::vector<Bytes> alpha;
        std::uint32_t outstanding;
        VornMemTag tag;
    };

    Result run() const {
        Bytes file(lead, 0x77);
        std::vector<std::uint32_t> offs;
        for (const Bytes& s : strips) {
            offs.push_back(static_cast<std::uint32_t>(file.size()));
            const Bytes packed = strip_of(s);
            file.insert(file.end(), packed.begin(), packed.end());
        }
        if (unreachable >= 0) offs[static_cast<std::size_t>(unreachable)] = 0x80000000u;
        vorn_test::MemStream h(file);
        Hst_IO_byte_order_set(h, byte_order);
        if (!offsets) Hst_IO_seek(h, static_cast<std::int32_t>(lead), 0);
        VornDibHeader hdr{}, ahdr{};
        Hst_DIB_init(&hdr, width, height, bitmap_bits, 0, 0, 0);
        EXPECT_EQ(Hst_IO_DIB_create(h, &hdr, nullptr), 0);
        if (alpha_bits != 0) {
            Hst_DIB_init(&ahdr, width, height, alpha_bits, 0, 0, 0);
            vh_alpha_create(h, &ahdr);
        }
        const VornWord ctx = vh_tiff_ctx_new();
        if (subsampling[0] != 0) vh_tiff_ctx_set(ctx, 71, subsampling, 4);
        const VornMemTag tag = Hst_AF_mem_unique_tag_get();
        const std::int32_t count =
            strip_count >= 0 ? strip_count : static_cast<std::int32_t>(strips.size());
        const std::int32_t n = entries >= 0 ? entries : static_cast<std::int32_t>(strips.size());
        Result r{};
        r.tag = tag;
        r.result = TIF_Proc_LZW_Comp(h, ctx, tag, &hdr, &ahdr, 0, planar, photometric, fill,
                                     predictor, bits.data(), static_cast<std::int32_t>(bits.size()),
                                     extra, rows_per_strip, count, strips_per_plane,
                                     offsets ? offs.data() : nullptr, nullptr, n);
        r.rows_set = vh_bitmap_rows_set(h);
        const std::int32_t row_bytes = Hst_DIB_bytes_per_raster_get(&hdr);
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* p = vh_bitmap_row(h, y);
            r.rows.emplace_back(p, p + row_bytes);
            if (alpha_bits != 0) {
                const std::uint8_t* a = vh_alpha_row(h, y);
                const std::int32_t ab = Hst_DIB_bytes_per_raster_get(&ahdr);
                if (a != nullptr) r.alpha.emplace_back(a, a + ab);
            }
        }
        r.outstanding = vh_mem_outstanding(tag);
        vh_tiff_ctx_free(ctx);
        return r;
    }
};

// A padded bitmap row from its pixel bytes.
Bytes padded(Bytes b, std::size_t n) {
    // Rows in these bitmaps take a multiple of 4 bytes: two 24-bit pixels are 6 bytes and the row
    // is 8. The added bytes are expected to be zero, so padding is compared too.
    b.resize(n, 0);
    return b;
}

class TifDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
    void TearDown() override {
        EXPECT_TRUE(vorn_test::contract_log().empty()) << vorn_test::contract_log();
    }

    // RGB 4x3 in two strips (2 rows, then 1), pixel values from a counter.
    static Image rgb() {
        Image im;
        Bytes all(36);
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + 1);
        im.strips = {Bytes(all.begin(), all.begin() + 24), Bytes(all.begin() + 24, all.end())};
        return im;
    }
    static Bytes rgb_row(std::int32_t y) {
        Bytes row;
        for (int x = 0; x < 4; ++x) {
            const int i = (y * 4 + x) * 3;
            row.insert(row.end(), {static_cast<std::uint8_t>((i + 2) * 7 + 1),
                                   static_cast<std::uint8_t>((i + 1) * 7 + 1),
                                   static_cast<std::uint8_t>(i * 7 + 1)});
        }
        return row;
    }
};

// The three cases must give the same image, whether strips are found by offset, by reading on from
// the stream position, or by both: with entries 1 the second strip has no usable offset and is
// read from where the first one ended.
TEST_F(TifDriver, ChunkyStripsWithAndWithoutOffsets) {
    struct Case {
        const char* name;
        bool offsets;
        std::int32_t entries;
        std::uint32_t lead;
        std::int32_t rows_per_strip;
    };
    for (const Case& c : {Case{"offsets", true, -1, 5, 2}, Case{"back to back", false, 0, 3, 2},
                          Case{"strips beyond the entries", true, 1, 2, 2}}) {
        SCOPED_TRACE(c.name);
        vorn_test::reset_host();
        Image im = rgb();
        im.offsets = c.offsets;
        im.entries = c.entries;
        im.lead = c.lead;
        const auto r = im.run();
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.rows_set, 3);
        for (std::int32_t y = 0; y < 3; ++y) EXPECT_EQ(r.rows[y], rgb_row(y)) << y;
        EXPECT_EQ(r.outstanding, 0u);
        EXPECT_TRUE(vorn_test::errors().empty());
    }
}

// RowsPerStrip absent (2^32-1 as a signed -1) or larger than the image: one strip, buffers for
// the image's rows only; a strip longer than the image stops at its last row.
TEST_F(TifDriver, RowsPerStripBeyondTheImage) {
    for (std::int32_t rps : {-1, 100}) {
        Image im = rgb();
        Bytes all = im.strips[0];
        all.insert(all.end(), im.strips[1].begin(), im.strips[1].end());
        all.insert(all.end(), 12, 0x42);  // a fourth row the image does not have
        im.strips = {all};
        im.rows_per_strip = rps;
        const auto r = im.run();
        EXPECT_EQ(r.rows_set, 3);
        for (std::int32_t y = 0; y < 3; ++y) EXPECT_EQ(r.rows[y], rgb_row(y));
    }
}

// A short last row is delivered with zero bytes where nothing was decoded.
TEST_F(TifDriver, PartialRowIsZeroFilled) {
    Image im = rgb();
    // Row 2 keeps 169, 176, 183, 190, 197. Pixel 0 is whole and comes out as 183, 176, 169; pixel
    // 1 lacks only its blue, which becomes 0 in front of 197, 190.
    im.strips[1].resize(5);
    const auto r = im.run();
    EXPECT_EQ(r.rows_set, 3);
    EXPECT_EQ(r.rows[2], (Bytes{183, 176, 169, 0, 197, 190, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TifDriver, AlphaRows) {
    Image im;
    im.bits = {8, 8, 8, 8};
    im.extra = 1;
    im.width = 2;
    im.height = 2;
    im.alpha_bits = 8;
    im.rows_per_strip = 2;
    im.strips = {Bytes{1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 1, 1, 1, 40}};
    auto r = im.run();
    ASSERT_EQ(r.alpha.size(), 2u);
    EXPECT_EQ(r.alpha[0], padded({10, 20}, 4));
    EXPECT_EQ(r.alpha[1], padded({30, 40}, 4));
    EXPECT_EQ(r.rows[0], padded({3, 2, 1, 6, 5, 4}, 8));
    im.alpha_bits = 0;  // no alpha asked for: none delivered
    r = im.run();
    EXPECT_TRUE(r.alpha.empty());
    EXPECT_EQ(r.rows_set, 2);
}

TEST_F(TifDriver, PredictorSixteenBitsInBothByteOrders) {
    for (std::int32_t order : {0, 1}) {
        Image im;
        im.width = 2;
        im.height = 1;
        im.bits = {16, 16, 16};
        im.predictor = 2;
        im.byte_order = order;
        // Pixel 0 = (0x1234, 0x00FF, 0x8000), pixel 1 = +(0x0100, 0x0001, 0x8000) in differences.
        auto w = [order](std::uint16_t v) {
            return order == 0
                       ? Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}
                       : Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        };
        Bytes s;
        for (std::uint16_t v : {0x1234, 0x00FF, 0x8000, 0x0100, 0x0001, 0x8000}) {
            const Bytes b = w(v);
            s.insert(s.end(), b.begin(), b.end());
        }
        im.strips = {s};
        const auto r = im.run();
        EXPECT_EQ(r.rows[0], padded({0x80, 0x00, 0x12, 0x00, 0x01, 0x13}, 8)) << order;
    }
}

TEST_F(TifDriver, YCbCrDeliversVsRowsPerDataUnitRow) {
    Image im;
    im.photometric = 6;
    im.width = 4;
    im.height = 3;
    im.subsampling[0] = 2;
    im.subsampling[1] = 2;
    im.rows_per_strip = 2;  // one data-unit row per strip
    // Each 2x2 unit is four luma bytes, then Cb and Cr. Two units cover the width of 4: row 0 gets
    // luma 10, 20, 50, 60 and row 1 gets 30, 40, 70, 80. Chroma of 128 is neutral, so all three
    // colour bytes equal the luma.
    const Bytes unit_row{10, 20, 30, 40, 128, 128, 50, 60, 70, 80, 128, 128};
    im.strips = {unit_row, unit_row};
    const auto r = im.run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.rows_set, 3);  // the second unit row gives only row 2
    EXPECT_EQ(r.rows[0][0], 10);
    EXPECT_EQ(r.rows[0][3], 20);
    EXPECT_EQ(r.rows[0][6], 50);
    EXPECT_EQ(r.rows[1][0], 30);
    EXPECT_EQ(r.rows[2][9], 60);
}

TEST_F(TifDriver, PlanarLayouts) {
    Image im;
    im.planar = 2;
    im.width = 3;
    im.height = 3;
    im.rows_per_strip = 2;
    im.strips_per_plane = 2;
    im.strip_count = 2;
    // Each plane row is differenced alone: red 1, 1, 1 becomes 1, 2, 3 and blue 5, 5, 5 becomes 5,
    // 10, 15.
    im.predictor = 2;
    // Strip s of plane p at entry s + 2p: planes R, G, B with rows 2 + 1.
    const Bytes red{1, 1, 1, 2, 2, 2}, green{10, 0, 0, 20, 0, 0}, blue{5, 5, 5, 6, 6, 6};
    im.strips = {red, Bytes{3, 0, 0}, green, Bytes{30, 1, 1}, blue, Bytes{7, 7, 7}};
    auto r = im.run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.rows_set, 3);
    EXPECT_EQ(r.rows[0], padded({5, 10, 1, 10, 10, 2, 15, 10, 3}, 12));
    EXPECT_EQ(r.rows[2], padded({7, 30, 3, 14, 31, 3, 21, 32, 3}, 12));
    // No strip offsets: the planes cannot be located, and every row is delivered as zeros.
    im.offsets = false;
    r = im.run();
    EXPECT_EQ(r.rows_set, 3);
    for (const Bytes& row : r.rows) EXPECT_EQ(row, Bytes(12, 0));
    // A short plane strip: the rows it does not cover are zero.
    im.offsets = true;
    im.predictor = 1;
    im.strips[0] = Bytes{9, 9, 9};
    r = im.run();
    // With the predictor off the bytes are taken as stored. Red lacks row 1 and reads 0, while
    // green 20, 0, 0 and blue 6, 6, 6 are still delivered.
    EXPECT_EQ(r.rows[1], padded({6, 20, 0, 6, 0, 0, 6, 0, 0}, 12));
}

TEST_F(TifDriver, PlanarYCbCr) {
    Image im;
    im.planar = 2;
    im.photometric = 6;
    im.width = 3;
    im.height = 2;
    im.subsampling[0] = 2;
    im.subsampling[1] = 2;
    im.rows_per_strip = 2;
    im.strips_per_plane = 1;
    // Luma has one byte per pixel, 3 x 2, and each chroma plane is 2 x 1 because the width of 3 is
    // rounded up to two units.
    im.strips = {Bytes{100, 110, 120, 130, 140, 150}, Bytes{128, 138}, Bytes{128, 118}};
    const auto r = im.run();
    EXPECT_EQ(r.rows_set, 2);
    EXPECT_EQ(r.rows[0][0], 100);
    EXPECT_EQ(r.rows[0][2], 100);
    EXPECT_EQ(r.rows[1][0], 130);
    EXPECT_EQ(r.rows[1][6], 167);  // pixel 2 uses the second chroma pair: blue = 150 + 1.772 * 10
    EXPECT_EQ(r.rows[1][8], 135);  // red = 150 - 1.402 * 10
}

TEST_F(TifDriver, ChunkyTwoBitGreyIsWidened) {
    Image im;
    im.photometric = 1;
    im.bitmap_bits = 4;
    im.bits = {2};
    im.width = 4;
    im.height = 1;
    // 0x1B is 00 01 10 11, the pixels 0, 1, 2, 3. Each moves into 4 bits with its value unchanged,
    // giving 0x01, 0x23.
    im.strips = {Bytes{0x1B}};
    const auto r = im.run();
    EXPECT_EQ(r.rows[0], padded({0x01, 0x23}, 4));
}

// Converter reports repeat for every row and never stop the walk; the strip decode after them
// starts with a pending error that is not its own.
TEST_F(TifDriver, ConverterReportsDoNotStopLaterStrips) {
    Image im = rgb();
    // One 8-bit sample does not fit the RGB photometric, so the converter reports -2413 for each
    // of the three rows; they are counted as set all the same and the call returns the code.
    im.bits = {8};
    im.strips = {Bytes(8, 1), Bytes(4, 2)};
    const auto r = im.run();
    EXPECT_EQ(r.rows_set, 3);
    EXPECT_EQ(vorn_test::error_codes(), (std::vector<std::int32_t>{-2413, -2413, -2413}));
    EXPECT_EQ(r.result, -2413);
    vorn_test::reset_host();
    Image grey;
    grey.photometric = 1;
    grey.bitmap_bits = 4;
    grey.bits = {4};
    // Predictor 2 on 4-bit samples is reported as -200 once per row and the bytes stay as stored,
    // so 0x56, 0x78 arrive undifferenced.
    grey.predictor = 2;
    grey.width = 4;
    grey.height = 2;
    grey.rows_per_strip = 1;
    grey.strips = {Bytes{0x12, 0x34}, Bytes{0x56, 0x78}};
    const auto g = grey.run();
    EXPECT_EQ(g.rows_set, 2);
    EXPECT_EQ(g.rows[1], padded({0x56, 0x78}, 4));
    EXPECT_EQ(vorn_test::error_codes(), (std::vector<std::int32_t>{-200, -200}));
}

// Planar 3 is neither chunky nor separate planes, and it is not treated as an error: the call
// returns 0 with no row delivered and nothing reported.
TEST_F(TifDriver, NothingForOtherPlanarConfigurations) {
    Image im = rgb();
    im.planar = 3;
    const auto r = im.run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.rows_set, 0);
    EXPECT_TRUE(vorn_test::errors().empty());
}

TEST_F(TifDriver, Refusals) {
    struct Case {
        const char* name;
        Image image;
        std::int32_t code;
        std::int32_t rows_set;
    };
    std::vector<Case> cases;
    {
        Image im = rgb();
        im.bits.clear();
        cases.push_back({"no samples", im, -2420, 0});
    }
    {
        Image im = rgb();
        im.planar = 2;
        im.bits = std::vector<std::int16_t>(8, 8);
        cases.push_back({"eight planes", im, -2420, 0});
    }
    {
        Image im = rgb();
        im.bits = {8, 0, 8};
        cases.push_back({"a sample of no bits", im, -2420, 0});
    }
    {
        Image im = rgb();
        im.photometric = 6;
        im.subsampling[0] = 3;
        im.subsampling[1] = 1;
        cases.push_back({"subsampling 3", im, -2421, 0});
    }
    {
        Image im = rgb();
        im.width = 200000;  // 3 samples of 32767 bits: a row of 2.4 GB
        im.height = 1;
        // One bit per pixel keeps the bitmap row near 25,000 bytes, so only the source row is too
        // long.
        im.bitmap_bits = 1;
        im.bits = {32767, 32767, 32767};
        cases.push_back({"rows beyond 31 bits", im, -2422, 0});
    }
    {
        Image im;
        im.planar = 2;
        im.width = 2;
        im.height = 2;
        im.rows_per_strip = 1;
        im.strips_per_plane = 2;
        // Strip 1 of the third plane would be entry 1 + 2 * 2 = 5, but only entries 0 to 4 exist.
        // Strip 0 is complete in all planes, so row 0 is delivered before the refusal.
        im.strips = {Bytes{1, 1}, Bytes{1, 1}, Bytes{2, 2}, Bytes{2, 2}, Bytes{3, 3}};
        cases.push_back({"planar entry beyond the arrays", im, -2423, 1});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::reset_host();
        const auto r = c.image.run();
        EXPECT_EQ(r.result, c.code);
        EXPECT_EQ(r.rows_set, c.rows_set);
        EXPECT_EQ(r.outstanding, 0u);
        EXPECT_EQ(vorn_test::error_codes(), (std::vector<std::int32_t>{c.code}));
    }
}

// Every allocation failing in turn: reported as -1000 (work areas with size then tag, other
// buffers with tag then size), nothing delivered, nothing left allocated.
TEST_F(TifDriver, EachAllocationFailure) {
    for (const bool ycc : {false, true}) {
        Image im = rgb();
        im.alpha_bits = 8;
        if (ycc) {
            im.photometric = 6;
            im.subsampling[0] = 1;
            im.subsampling[1] = 2;
        }
        // This run fails no allocation and only counts them; the count sets the range of the loop
        // below.
        vh_fault_arm(VH_FAULT_ALLOC, 0, VH_FAULT_FAIL, 0);
        im.run();
        const std::int32_t allocations = vh_fault_calls(VH_FAULT_ALLOC);
        EXPECT_EQ(allocations, ycc ? 10 : 8);
        // Sizes of the first five allocations, in the order they are made; nth counts from 1, so
        // allocation nth is at index nth - 1.
        const std::int32_t sizes[5] = {4096, 8192, 4096, 4096, 8192};
        for (std::int32_t nth = 1; nth <= allocations; ++nth) {
            SCOPED_TRACE(nth);
            vorn_test::reset_host();
            vh_fault_arm(VH_FAULT_ALLOC, nth, VH_FAULT_FAIL, 0);
            const auto r = im.run();
            EXPECT_EQ(r.result, -1000);
            EXPECT_EQ(r.rows_set, 0);
            EXPECT_EQ(r.outstanding, 0u);
            const auto errs = vorn_test::errors();
            ASSERT_EQ(errs.size(), 1u);
            EXPECT_EQ(errs[0].code, -1000);
            if (nth <= 5) {
                EXPECT_EQ(errs[0].a, sizes[nth - 1]);
                EXPECT_EQ(errs[0].b, static_cast<std::int32_t>(r.tag));
            } else {
                EXPECT_EQ(errs[0].a, static_cast<std::int32_t>(r.tag));
            }
        }
    }
}

// A failed row delivery stops the chunky walk after that row.
TEST_F(TifDriver, FailedDeliveryStopsTheWalk) {
    Image im = rgb();
    // The second delivery is row 1, still inside the first strip. Two calls in total show that row
    // 2 was not tried.
    vh_fault_arm(VH_FAULT_RASTER_SET, 2, VH_FAULT_FAIL, 0);
    const auto r = im.run();
    EXPECT_EQ(r.rows_set, 1);
    EXPECT_EQ(vh_fault_calls(VH_FAULT_RASTER_SET), 2);
    EXPECT_EQ(r.outstanding, 0u);
}

// A strip the host cannot seek to is reported (-2453, a: its offset) and stops the walk, rather
// than decoded from wherever the stream stands: the chunky walk delivers none of its rows; the
// planar walk leaves that plane zero, still decodes the others, and delivers the strip's rows.
TEST_F(TifDriver, StripSeekRefusedIsReported) {
    struct Case {
        const char* name;
        bool planar;
        std::int32_t unreachable;
        std::int32_t rows_set;
    };
    for (const Case& c :
         {Case{"chunky, first strip", false, 0, 0}, Case{"chunky, second strip", false, 1, 2},
          Case{"planar, green plane", true, 2, 2}}) {
        SCOPED_TRACE(c.name);
        vorn_test::reset_host();
        Image im = rgb();
        if (c.planar) {
            im.planar = 2;
            im.width = 3;
            im.rows_per_strip = 2;
            im.strips_per_plane = 2;
            im.strip_count = 2;
            im.strips = {Bytes{1, 1, 1, 2, 2, 2},       Bytes{3, 3, 3},
                         Bytes{10, 10, 10, 20, 20, 20}, Bytes{30, 30, 30},
                         Bytes{5, 5, 5, 6, 6, 6},       Bytes{7, 7, 7}};
        }
        im.unreachable = c.unreachable;
        const auto r = im.run();
        EXPECT_NE(r.result, 0);
        EXPECT_EQ(r.rows_set, c.rows_set);
        const auto errs = vorn_test::errors();
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].code, -2453);
        EXPECT_EQ(static_cast<std::uint32_t>(errs[0].a), 0x80000000u);
        if (c.planar) {
            EXPECT_EQ(r.rows[0], padded({5, 0, 1, 5, 0, 1, 5, 0, 1}, 12));
        } else if (c.rows_set > 0) {
            EXPECT_EQ(r.rows[1], rgb_row(1));
        }
        EXPECT_EQ(r.outstanding, 0u);
    }
}

}  // namespace
