// Bitmaps: header set-up, row padding, refused rows, the alpha bitmap and the raster faults.
#include <cstring>
#include <vector>

#include "host_test_util.h"

namespace {

using vorn_test::MemStream;
using BitmapTest = HostTest;

// Sizes follow from rounding width times bits up to whole 32-bit words, four bytes each. A width
// of 33 at 1 bit needs 33 bits, so two words and 8 bytes; 5 pixels at 24 bits need 120 bits, so
// four words and 16 bytes.
TEST_F(BitmapTest, RowBytesArePaddedTo32Bits) {
    struct Case {
        std::int32_t width;
        std::uint16_t bits;
        std::int32_t bytes;
    };
    // The last entry is the widest row an int32 width can ask for at 1 bit. Adding 31 to
    // 0x7FFFFFFF for the rounding no longer fits a signed 32-bit value, so the sum needs a wider
    // type to arrive at 0x10000000.
    const Case cases[] = {
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {7, 4, 4},
        {9, 4, 8},
        {1, 8, 4},
        {5, 8, 8},
        {3, 24, 12},
        {5, 24, 16},
        {0, 8, 0},
        {65535, 8, 65536},
        {1, 32, 4},
        {0x7FFFFFFF, 1, 0x10000000},
    };
    for (const Case& c : cases) {
        // Width and depth are the two fields filled in; the rest stay zero, so the answer must not
        // depend on size or planes.
        VornDibHeader h{};
        h.width = c.width;
        h.bit_count = c.bits;
        EXPECT_EQ(Hst_DIB_bytes_per_raster_get(&h), c.bytes) << c.width << "x" << c.bits;
    }
    expect_no_contract_breach();
    // Absurd headers: negative width, no bits, a row that does not fit 31 bits.
    const Case absurd[] = {
        {-1, 8, 0}, {4, 0, 0}, {0x7FFFFFFF, 32, 0}, {0x7FFFFFFF, 16, 0}, {1, 65, 0}};
    // An answer of 0 is ambiguous, because width 0 gives it legitimately in the table above. The
    // logged breach is what marks these headers as refused. The entry of 1 pixel at 65 bits would
    // fit in 12 bytes, so it is turned down for its depth and not for its size.
    for (const Case& c : absurd) {
        VornDibHeader h{};
        h.width = c.width;
        h.bit_count = c.bits;
        EXPECT_EQ(Hst_DIB_bytes_per_raster_get(&h), 0) << c.width << "x" << c.bits;
        expect_contract_breach("absurd");
    }
}

TEST_F(BitmapTest, DibInitFillsTheHeader) {
    VornDibHeader h;
    // The 0x77 filler makes a field that Hst_DIB_init leaves alone show up as a wrong value, which
    // a zeroed header would hide for the fields expected to be 0.
    std::memset(&h, 0x77, sizeof h);
    EXPECT_EQ(Hst_DIB_init(&h, 5, -3, 4, 0, 0, 0), 0);
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, 5);
    EXPECT_EQ(h.height, -3);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bit_count, 4);
    EXPECT_EQ(h.compression, 0u);
    // Five pixels at 4 bits are 20 bits, padded to a 4-byte row. Three rows give 12, so the size
    // is taken from the magnitude of the height while the header keeps its sign.
    EXPECT_EQ(h.size_image, 12u);
    EXPECT_EQ(h.clr_used, 0u);
    EXPECT_EQ(h.x_pels_per_meter, 0);
    EXPECT_EQ(Hst_DIB_init(&h, 65535, 65535, 8, 0, 0, 0), 0);
    // Just under the limit of the field: 4,294,901,760 is 65,536 short of 2^32, so the product has
    // to be formed unsigned or in a wider type.
    EXPECT_EQ(h.size_image, 65536u * 65535u);
    // 12 GiB of pixels do not fit size_image: reported, size_image 0.
    EXPECT_NE(Hst_DIB_init(&h, 65535, 65535, 24, 0, 0, 0), 0);
    EXPECT_EQ(h.size_image, 0u);
    // An image too big for the field is reported through the return value alone and is no breach
    // of contract.
    expect_no_contract_breach();
}

TEST_F(BitmapTest, BadRowsAreRefusedWithoutWriting) {
    MemStream s;
    VornDibHeader h{};
    Hst_DIB_init(&h, 6, 3, 8, 0, 0, 0);  // rows of 8 bytes
    ASSERT_EQ(Hst_IO_DIB_create(s, &h, nullptr), 0);
    std::vector<std::uint8_t> row(64, 0x11);
    struct Case {
        const std::uint8_t* buf;
        std::int32_t row, bytes;
        const char* why;
    };
    // Valid rows are 0 to 2 and valid lengths 0 to 8. Each entry breaks one of the rules and
    // carries a piece of the text that the logged breach must contain.
    const Case cases[] = {
        {row.data(), -1, 8, "outside"},        {row.data(), 3, 8, "outside"},
        {row.data(), 0, 9, "bytes for a row"}, {row.data(), 0, -1, "bytes for a row"},
        {nullptr, 0, 8, "null row"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(Hst_IO_raster_set(s, c.buf, c.row, c.bytes), 0) << c.why;
        expect_contract_breach(c.why);
        std::vector<std::uint8_t> out(64, 0);
        // The null case has to pass null here too; the other cases pass a real buffer so that the
        // row number or the length is what gets refused.
        EXPECT_NE(Hst_IO_raster_get(s, c.buf == nullptr ? nullptr : out.data(), c.row, c.bytes), 0);
        expect_contract_breach(c.why);
    }
    for (int r = 0; r < 3; ++r) {
        const std::uint8_t* got = vh_bitmap_row(s, r);
        // A new bitmap is filled with 0xCD, so finding it in all 24 bytes shows that no refused
        // call wrote part of a row.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], 0xCD) << r << "," << i;
    }
    EXPECT_EQ(vh_bitmap_rows_set(s), 0);
    EXPECT_EQ(Hst_IO_raster_set(s, row.data(), 2, 8), 0);
    EXPECT_EQ(Hst_IO_raster_set(s, row.data(), 1, 0), 0);  // an empty row is allowed
    EXPECT_EQ(vh_bitmap_row(s, 2)[7], 0x11);
    // The empty row counts as well: row 2 with 8 bytes and row 1 with none make two.
    EXPECT_EQ(vh_bitmap_rows_set(s), 2);
    std::uint8_t back[8] = {};
    EXPECT_EQ(Hst_IO_raster_get(s, back, 2, 5), 0);
    EXPECT_EQ(back[4], 0x11);
    // A length below the row size reads just the start of the row: bytes 0 to 4 arrive, and byte 5
    // of the buffer keeps its zero.
    EXPECT_EQ(back[5], 0);
    expect_no_contract_breach();
}

// A bitmap of width 0 (a GIF may declare one) has rows of 0 bytes and no pixel storage.
TEST_F(BitmapTest, ZeroWidthBitmapTakesEmptyRows) {
    MemStream s;
    VornDibHeader h{};
    Hst_DIB_init(&h, 0, 2, 8, 0, 0, 0);
    ASSERT_EQ(Hst_IO_DIB_create(s, &h, nullptr), 0);
    const std::uint8_t row[4] = {};
    std::uint8_t out[4] = {};
    EXPECT_EQ(Hst_IO_raster_set(s, row, 1, 0), 0);
    EXPECT_EQ(Hst_IO_raster_get(s, out, 1, 0), 0);
    // The counter goes by accepted calls and not by bytes, so a row of no bytes still moves it.
    EXPECT_EQ(vh_bitmap_rows_set(s), 1);
    expect_no_contract_breach();
    EXPECT_NE(Hst_IO_raster_set(s, row, 0, 1), 0);
    expect_contract_breach("1 bytes for a row of 0");
}

TEST_F(BitmapTest, CreateAndGetCopyHeaderAndPalette) {
    MemStream s;
    VornDibHeader h{};
    Hst_DIB_init(&h, 2, 2, 1, 0, 0, 0);
    VornRgbQuad pal[256];
    // The first member of the quad is blue, so entry i can be told by its blue value. All 256
    // entries are filled, more than a 1-bit bitmap uses.
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<std::uint8_t>(i), 0, 0, 0};
    ASSERT_EQ(Hst_IO_DIB_create(s, &h, pal), 0);
    VornDibHeader got{};
    VornRgbQuad out[256];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(Hst_IO_DIB_get(s, &got, out), 0);
    EXPECT_EQ(std::memcmp(&got, &h, sizeof h), 0);
    EXPECT_EQ(out[1].blue, 1);
    EXPECT_EQ(out[2].blue, 0xEE);  // a 1-bit bitmap has two entries
    // The caller's entry 2 had blue 2. The host stored two entries for this depth and kept zero
    // beyond them.
    EXPECT_EQ(vh_bitmap_palette(s)[2].blue, 0);

    // Too big for the host or its limit, or faulted: refused, nothing replaced.
    VornDibHeader huge{};
    // The result is ignored on purpose of the next check: rows of 120,000 bytes times 40,000 make
    // 4.8 billion, more than 32 bits hold, and the create call has to refuse such a header by
    // itself.
    Hst_DIB_init(&huge, 40000, 40000, 24, 0, 0, 0);
    EXPECT_NE(Hst_IO_DIB_create(s, &huge, pal), 0);
    VornDibHeader small{};
    Hst_DIB_init(&small, 100, 100, 8, 0, 0, 0);  // 10,000 bytes
    vh_bitmap_limit_set(9999);
    EXPECT_NE(Hst_IO_DIB_create(s, &small, pal), 0);
    // The limit is inclusive: 10,000 bytes are refused under 9,999 and accepted under 10,000.
    vh_bitmap_limit_set(10000);
    EXPECT_EQ(Hst_IO_DIB_create(s, &small, pal), 0);
    vh_bitmap_limit_set(0);
    // Puts the 2 by 2 bitmap back, because the accepted 100 by 100 one has replaced it and the
    // last check expects width 2.
    ASSERT_EQ(Hst_IO_DIB_create(s, &h, pal), 0);
    // Calls are counted from the arming, so call 1 is the next create, whatever came before.
    vh_fault_arm(VH_FAULT_DIB_CREATE, 1, VH_FAULT_FAIL, 0);
    EXPECT_NE(Hst_IO_DIB_create(s, &h, pal), 0);
    vh_fault_arm(VH_FAULT_DIB_GET, 1, VH_FAULT_FAIL, 0);
    EXPECT_NE(Hst_IO_DIB_get(s, &got, out), 0);
    EXPECT_EQ(vh_bitmap_header(s)->width, 2);
    expect_no_contract_breach();
}

TEST_F(BitmapTest, RasterFaultsAndAlphaRows) {
    MemStream s;
    VornDibHeader h{};
    Hst_DIB_init(&h, 4, 2, 24, 0, 0, 0);
    ASSERT_EQ(Hst_IO_DIB_create(s, &h, nullptr), 0);
    const std::uint8_t row[12] = {1, 2, 3};
    EXPECT_NE(Hst_IO_alpha_raster_set(s, row, 0, 4), 0);  // no alpha bitmap yet
    expect_contract_breach("no bitmap");
    VornDibHeader ah{};
    Hst_DIB_init(&ah, 4, 2, 8, 0, 0, 0);
    ASSERT_EQ(vh_alpha_create(s, &ah), 0);
    EXPECT_EQ(Hst_IO_alpha_raster_set(s, row, 1, 4), 0);
    EXPECT_NE(Hst_IO_alpha_raster_set(s, row, 1, 5), 0);
    expect_contract_breach("5 bytes for a row of 4");
    EXPECT_EQ(vh_alpha_row(s, 1)[1], 2);
    EXPECT_EQ(vh_alpha_row(s, 0)[1], 0xCD);

    // The two raster setters share one counter. The colour row is call 1, the alpha row is call 2
    // and fails, and the third call passes because the fault is not persistent.
    vh_fault_arm(VH_FAULT_RASTER_SET, 2, VH_FAULT_FAIL, 0);
    EXPECT_EQ(Hst_IO_raster_set(s, row, 0, 12), 0);
    EXPECT_EQ(Hst_IO_alpha_raster_set(s, row, 0, 4), 1);  // the alpha call counts too
    EXPECT_EQ(Hst_IO_raster_set(s, row, 1, 12), 0);
    vh_fault_arm(VH_FAULT_RASTER_GET, 1, VH_FAULT_FAIL, 1);
    std::uint8_t out[12];
    EXPECT_EQ(Hst_IO_raster_get(s, out, 0, 12), 1);
    EXPECT_EQ(Hst_IO_raster_get(s, out, 1, 12), 1);
    // Calls that the fault made fail are counted like the others.
    EXPECT_EQ(vh_fault_calls(VH_FAULT_RASTER_GET), 2);
    expect_no_contract_breach();
}

}  // namespace
