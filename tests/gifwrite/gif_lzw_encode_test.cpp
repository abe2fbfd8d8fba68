// The LZW encoder: exact small streams, round trips through a plain decoder, sub-block framing,
// the table-full reset, row order, and host failures.
#include <gtest/gtest.h>

#include <memory>

#include "extension_entry/host.h"
#include "gifwrite/gif_write.h"
#include "gifwrite/gifwrite_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using gifwrite_test::TestImage;

// Holds the stream of the latest encoding, which serves both as source of the bitmap and as target
// of the coded bytes.
class GifLzwEncode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
    void TearDown() override {
        EXPECT_EQ(vorn_test::contract_log(), "");
        vorn_test::reset_host();
    }

    // Puts the image on a fresh stream and encodes it; the stream's bytes are the output.
    std::int32_t encode(const TestImage& image, bool interlaced, Bytes* out) {
        stream_ = std::make_unique<vorn_test::MemStream>();
        EXPECT_TRUE(gifwrite_test::image_put(*stream_, image));
        VornDibHeader dib{};
        Hst_DIB_init(&dib, image.width, image.height, image.bits, 0, 0, 0);
        const GIF_PARAMS params{89, interlaced ? 1u : 0u, 0};
        // A tag of its own lets the check after the call count exactly the memory this encoding
        // took and did not give back.
        const VornMemTag tag = Hst_AF_mem_unique_tag_get();
        const std::int32_t status = gif_lzw_encode(*stream_, tag, &dib, &params);
        EXPECT_EQ(vh_mem_outstanding(tag), 0u);
        *out = stream_->bytes();
        return status;
    }

    std::unique_ptr<vorn_test::MemStream> stream_;
};

// Pixels are one index per byte whatever the depth; a 1-bit image is given as {1}, not as packed
// bits.
TestImage image_of(std::int32_t width, std::int32_t height, std::uint16_t bits,
                   std::vector<std::uint8_t> pixels) {
    TestImage image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.pixels = std::move(pixels);
    gifwrite_test::palette_distinct(image);
    return image;
}

TEST_F(GifLzwEncode, SmallStreamsExact) {
    struct Case {
        const char* name;
        TestImage image;
        Bytes expected;
    };
    // Codes are packed from the low bit up. In the second case 4 + (1 << 3) + (5 << 6) = 0x14C,
    // stored as 4C 01. A 1-bit image uses code size 2, so clear is 4 and end is 5. In the third,
    // 18 is the first free code after 16 and 17 and stands for the pair "5 5", which the encoder
    // uses as soon as it has been added.
    const Case cases[] = {
        // 9-bit codes 256, 0, 257.
        {"1x1 8-bit index 0", image_of(1, 1, 8, {0}), {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
        // Code size 2, 3-bit codes 4, 1, 5.
        {"1x1 1-bit index 1", image_of(1, 1, 1, {1}), {0x02, 0x02, 0x4C, 0x01, 0x00}},
        // 5-bit codes 16, 5, 18, 5, 17.
        {"4x1 4-bit index 5",
         image_of(4, 1, 4, {5, 5, 5, 5}),
         {0x04, 0x04, 0xB0, 0xC8, 0x12, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_EQ(encode(c.image, false, &out), 0);
        EXPECT_EQ(out, c.expected);
    }
}

// Decodes the output with an independent decoder and compares the indices in the order the rows
// are stored. The sizes range from a single pixel to images that fill the code table and force a
// clear in mid-stream.
TEST_F(GifLzwEncode, RoundTripsThroughPlainDecoder) {
    struct Case {
        std::int32_t width, height;
        std::uint16_t bits;
        bool interlaced;
        std::uint32_t seed;
        bool expect_reset;
    };
    const Case cases[] = {
        {1, 1, 8, false, 1, false},    {5, 5, 4, true, 2, false},    {7, 9, 1, true, 3, false},
        {3, 17, 8, true, 4, false},    {333, 97, 8, false, 5, true}, {640, 480, 1, false, 6, true},
        {1000, 20, 4, false, 7, true}, {255, 255, 8, true, 8, true}, {64, 64, 4, true, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bits << "-bit"
                                        << (c.interlaced ? " interlaced" : ""));
        const TestImage image = gifwrite_test::image_random(c.width, c.height, c.bits, c.seed);
        Bytes out;
        ASSERT_EQ(encode(image, c.interlaced, &out), 0);
        const std::size_t pixels = image.pixels.size();
        const auto decoded = gifwrite_test::lzw_data_decode(out.data(), out.size(), pixels);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.code_size, c.bits == 1 ? 2 : c.bits);
        // The decoder must have used the output to its last byte, so nothing may follow the
        // terminator.
        EXPECT_EQ(decoded.bytes_used, out.size());
        EXPECT_EQ(decoded.full_table_clears > 0, c.expect_reset);
        // A sub-block may be short just at the end of the data. Writing the bound as i + 1 < size
        // keeps an empty list from wrapping below zero.
        for (std::size_t i = 0; i + 1 < decoded.block_sizes.size(); ++i) {
            ASSERT_EQ(decoded.block_sizes[i], 255) << "sub-block " << i;
        }
        ASSERT_FALSE(decoded.block_sizes.empty());
        // Interlaced rows are stored in four passes: every 8th from 0, every 8th from 4, every 4th
        // from 2, then the odd ones. For 5 rows the order is 0, 4, 2, 1, 3.
        const auto order = gifwrite_test::gif_row_order(c.height, c.interlaced);
        Bytes expected;
        for (std::int32_t y : order) {
            for (std::int32_t x = 0; x < c.width; ++x) expected.push_back(image.at(x, y));
        }
        EXPECT_EQ(decoded.indices, expected);
    }
}

// Data that fill their last sub-block exactly are followed by the terminator alone.
TEST_F(GifLzwEncode, DataEndingOnBlockBoundary) {
    bool found = false;
    // No width is known in advance to fill the last sub-block, so widths are tried until one does.
    // The seed is fixed, which keeps the search repeatable.
    for (std::int32_t width = 200; width < 2000 && !found; ++width) {
        const TestImage image = gifwrite_test::image_random(width, 1, 8, 11);
        Bytes out;
        ASSERT_EQ(encode(image, false, &out), 0);
        const auto decoded =
            gifwrite_test::lzw_data_decode(out.data(), out.size(), image.pixels.size());
        ASSERT_EQ(decoded.error, "");
        if (decoded.block_sizes.back() != 255) continue;
        found = true;
        // One code size byte, 256 bytes for each full sub-block with its length, and the
        // terminator: two sub-blocks give 1 + 512 + 1 = 514. An extra empty sub-block would make
        // it one byte longer.
        EXPECT_EQ(out.size(), 1 + decoded.block_sizes.size() * 256 + 1);
        EXPECT_EQ(out.back(), 0x00);
    }
    // Without this the test would pass without having checked anything if no width matched.
    EXPECT_TRUE(found);
}

TEST_F(GifLzwEncode, HostFailures) {
    const TestImage image = gifwrite_test::image_random(300, 5, 8, 12);
    struct Case {
        const char* name;
        std::int32_t kind, nth;
        std::int32_t code, a, b;
        std::size_t rows_coded;  // SIZE_MAX: no data check
    };
    // The second write is the first sub-block, since the first is the code size byte. Its reported
    // 256 is the length byte plus 255 data bytes. For row reads the first value is the row: the
    // third read fails on row 2, with rows 0 and 1 already coded.
    const Case cases[] = {
        {"row buffer allocation", VH_FAULT_ALLOC, 1, kErrNoMemory, 0, 0, SIZE_MAX},
        {"hash table allocation", VH_FAULT_ALLOC, 2, kErrNoMemory, 0, 0, SIZE_MAX},
        {"code size byte", VH_FAULT_WRITE, 1, kErrGifByteWrite, 0, 0, SIZE_MAX},
        {"first sub-block", VH_FAULT_WRITE, 2, kErrShortDataBlock, 0, 256, SIZE_MAX},
        {"row 0 read", VH_FAULT_RASTER_GET, 1, kErrNoBitmap, 0, 0, SIZE_MAX},
        {"row 2 read", VH_FAULT_RASTER_GET, 3, kErrNoBitmap, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::reset_host();
        Bytes out;
        // The bitmap is put before the fault is armed.
        stream_ = std::make_unique<vorn_test::MemStream>();
        ASSERT_TRUE(gifwrite_test::image_put(*stream_, image));
        VornDibHeader dib{};
        Hst_DIB_init(&dib, image.width, image.height, image.bits, 0, 0, 0);
        const GIF_PARAMS params{89, 0, 0};
        const VornMemTag tag = Hst_AF_mem_unique_tag_get();
        vh_fault_arm(c.kind, c.nth, VH_FAULT_FAIL, 0);
        EXPECT_NE(gif_lzw_encode(*stream_, tag, &dib, &params), 0);
        // Disarmed before the checks, so that their own host calls can't be made to fail.
        vh_fault_disarm_all();
        // Both buffers must be released on every failure path, including the one where the second
        // allocation is refused after the first succeeded.
        EXPECT_EQ(vh_mem_outstanding(tag), 0u);
        const auto errors = vorn_test::errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, c.code);
        if (c.code != kErrGifByteWrite) {
            EXPECT_EQ(errors[0].a, c.a);
            EXPECT_EQ(errors[0].b, c.b);
        }
        out = stream_->bytes();
        // Both allocations come before the first write, so a refused one leaves no partial output.
        if (c.kind == VH_FAULT_ALLOC || c.code == kErrGifByteWrite) {
            EXPECT_TRUE(out.empty());
        }
        if (c.nth == 1 && c.kind == VH_FAULT_RASTER_GET) {
            // When the very first row can't be read, the code size byte is out already and nothing
            // follows it, not even a terminator.
            EXPECT_EQ(out, Bytes{0x08});
        }
        if (c.rows_coded != SIZE_MAX) {
            // Closed normally: a well-formed stream holding the rows read before the failure.
            const auto decoded = gifwrite_test::lzw_data_decode(
                out.data(), out.size(), c.rows_coded * static_cast<std::size_t>(image.width));
            EXPECT_EQ(decoded.error, "");
        }
    }
}

}  // namespace
