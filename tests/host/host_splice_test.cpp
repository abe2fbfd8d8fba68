// The host pieces a command-line host needs for linear work over many pages: spliced streams,
// bitmaps that keep no pixels, and images moved between handles without a copy.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_test_util.h"

namespace {

using vorn_test::MemStream;
using SpliceTest = HostTest;

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
}

std::vector<std::uint8_t> read_all(VornHandle h, std::int32_t chunk) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(chunk));
    for (std::int32_t got; (got = Hst_IO_read(h, buf.data(), chunk)) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    return out;
}

// Bytes [0, head) then [rest, end), whatever the read sizes, and seeks anywhere in the joined
// stream; the base keeps its position.
TEST_F(SpliceTest, JoinsTheHeadAndTheRest) {
    MemStream base(counting(100));
    ASSERT_EQ(Hst_IO_seek(base, 42, kSeekStart), 42);
    const VornHandle s = vh_stream_splice(base, 13, 60);
    ASSERT_NE(s, 0u);
    std::vector<std::uint8_t> want = counting(13);
    for (std::uint8_t b = 60; b < 100; ++b) want.push_back(b);
    EXPECT_EQ(vh_stream_size(s), want.size());
    for (std::int32_t chunk : {1, 5, 13, 14, 64, 1000}) {
        SCOPED_TRACE(chunk);
        ASSERT_EQ(Hst_IO_seek(s, 0, kSeekStart), 0);
        EXPECT_EQ(read_all(s, chunk), want);
    }
    ASSERT_EQ(Hst_IO_seek(s, 12, kSeekStart), 12);
    std::uint16_t w = 0;
    EXPECT_EQ(Hst_IO_word_read(s, &w), 2);  // a word across the joint
    EXPECT_EQ(w, 12 | (60 << 8));
    EXPECT_EQ(Hst_IO_tell(s), 14);
    ASSERT_EQ(Hst_IO_seek(s, 20, kSeekStart), 20);
    std::uint8_t b = 0;
    EXPECT_EQ(Hst_IO_byte_read(s, &b), 1);
    EXPECT_EQ(b, 67);
    EXPECT_EQ(Hst_IO_tell(base), 42);
    // Read only: a write is refused and logged.
    EXPECT_EQ(Hst_IO_write(s, &b, 1), 0);
    expect_contract_breach("read only");
    vh_stream_close(s);
    expect_no_contract_breach();
}

// A file stream spliced: the same bytes as the file's ranges, and the read faults of the spliced
// handle apply to its reads.
TEST_F(SpliceTest, FileBaseAndReadFaults) {
    const std::string path = ::testing::TempDir() + "vh_splice_test.bin";
    const std::vector<std::uint8_t> bytes = counting(5000);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const VornHandle base = vh_stream_file(path.c_str(), 0);
    ASSERT_NE(base, 0u);
    const VornHandle s = vh_stream_splice(base, 100, 4000);
    ASSERT_NE(s, 0u);
    std::vector<std::uint8_t> want(bytes.begin(), bytes.begin() + 100);
    want.insert(want.end(), bytes.begin() + 4000, bytes.end());
    EXPECT_EQ(read_all(s, 333), want);
    Hst_IO_seek(s, 0, kSeekStart);
    vh_fault_arm(VH_FAULT_READ, 1, VH_FAULT_SHORT, 0);
    std::uint8_t buf[200];
    EXPECT_EQ(Hst_IO_read(s, buf, 200), 100);  // half of what was asked
    EXPECT_EQ(Hst_IO_read(s, buf, 200), 200);
    EXPECT_EQ(buf[0], want[100]);
    vh_stream_close(s);
    vh_stream_close(base);
    std::remove(path.c_str());
    expect_no_contract_breach();
}

TEST_F(SpliceTest, RefusesRangesBeyondTheBase) {
    MemStream base(counting(10));
    EXPECT_EQ(vh_stream_splice(base, 11, 0), 0u);
    EXPECT_EQ(vh_stream_splice(base, 0, 11), 0u);
    const VornHandle all = vh_stream_splice(base, 10, 10);  // the whole base, nothing after it
    ASSERT_NE(all, 0u);
    EXPECT_EQ(read_all(all, 4), counting(10));
    vh_stream_close(all);
    EXPECT_EQ(vh_stream_splice(0x1234, 0, 0), 0u);
    expect_contract_breach("unknown handle");
}

// A discarding bitmap takes its header and palette and counts rows, but holds no pixels, so
// even a bitmap far above the host's size limit can be described.
TEST_F(SpliceTest, DiscardingBitmapKeepsNoPixels) {
    MemStream s;
    vh_bitmap_discard(s, 1);
    VornDibHeader h{};
    Hst_DIB_init(&h, 65535, 65535, 8, 0, 0, 0);  // 4 GiB of pixels
    VornRgbQuad pal[256] = {};
    pal[3] = {1, 2, 3, 0};
    ASSERT_EQ(Hst_IO_DIB_create(s, &h, pal), 0);
    EXPECT_EQ(vh_bitmap_header(s)->width, 65535);
    EXPECT_EQ(vh_bitmap_palette(s)[3].red, 3);
    std::vector<std::uint8_t> row(65536, 7);
    EXPECT_EQ(Hst_IO_raster_set(s, row.data(), 65534, 65535), 0);
    EXPECT_EQ(vh_bitmap_rows_set(s), 1);
    EXPECT_EQ(vh_bitmap_row(s, 65534), nullptr);
    EXPECT_NE(Hst_IO_raster_set(s, row.data(), 65535, 65535), 0);  // still checked
    expect_contract_breach("outside the bitmap");
    EXPECT_NE(Hst_IO_raster_get(s, row.data(), 0, 16), 0);
    expect_contract_breach("keeps no pixels");
    // The switch outlives the image; turned off, bitmaps hold their rows again.
    vh_image_clear(s);
    Hst_DIB_init(&h, 4, 2, 8, 0, 0, 0);
    ASSERT_EQ(Hst_IO_DIB_create(s, &h, nullptr), 0);
    EXPECT_EQ(vh_bitmap_row(s, 0), nullptr);
    vh_bitmap_discard(s, 0);
    ASSERT_EQ(Hst_IO_DIB_create(s, &h, nullptr), 0);
    EXPECT_EQ(vh_bitmap_row(s, 1)[0], 0xCD);
    expect_no_contract_breach();
}

// A move hands bitmap, palette, attributes and tags over; the source has no image afterwards.
TEST_F(SpliceTest, ImageMoveLeavesTheSourceEmpty) {
    MemStream a;
    MemStream b;
    vh_tags_switches(b, 0, -1);  // b keeps its own switch
    VornDibHeader h{};
    Hst_DIB_init(&h, 3, 2, 8, 0, 0, 0);
    ASSERT_EQ(Hst_IO_DIB_create(a, &h, nullptr), 0);
    const std::uint8_t row[4] = {9, 8, 7, 0};
    ASSERT_EQ(Hst_IO_raster_set(a, row, 1, 3), 0);
    const std::uint8_t* pixels = vh_bitmap_row(a, 1);
    const std::uint16_t w = 77;
    ASSERT_EQ(Hst_IO_tag_word_set(a, 1505, &w), 1);
    Hst_IO_attribute_set(a, 2, 5);
    ASSERT_EQ(vh_image_move(a, b), 0);
    EXPECT_EQ(vh_bitmap_header(a), nullptr);
    EXPECT_EQ(vh_tag_count(a, 1505), 0);
    EXPECT_EQ(vh_bitmap_row(b, 1), pixels);  // the same rows, not a copy
    EXPECT_EQ(vh_bitmap_row(b, 1)[2], 7);
    std::uint32_t v = 0;
    EXPECT_EQ(vh_tag_value(b, 1505, 0, &v), 1);
    EXPECT_EQ(v, 77u);
    VornWord delay = 0;
    EXPECT_NE(Hst_IO_attribute_get(b, 2, &delay), 0);
    EXPECT_EQ(delay, 5u);
    EXPECT_EQ(Hst_IO_tag_set_exists(b), 0);
    EXPECT_EQ(Hst_IO_tag_set_exists(a), 1);
    expect_no_contract_breach();
}

}  // namespace
