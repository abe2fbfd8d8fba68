// Host faults during GIF_write: every write, seek and read failing in turn. A failed write reports
// a block writer's code, returns the stream to its start, frees everything, and a failed append
// leaves the pages already in the stream readable.
#include <gtest/gtest.h>

#include <set>

#include "extension_entry/host.h"
#include "gifwrite/gif_write.h"
#include "gifwrite/gifwrite_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using gifwrite_test::TestImage;

// Sweeps one fault at a time through GIF_write. Each sweep first makes a clean run to learn how
// many host calls of a kind the write needs, then repeats the same write once per call with the
// nth one failing. Every pass resets the host and builds a new stream, and disarms the faults
// before it checks the result, so that the checks themselves run on a working host.
class GifWriteFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
    void TearDown() override { vorn_test::reset_host(); }
};

struct Records {
    Bytes text = Bytes(300, 't');
    GifGraphicControlRecord gce{0xF9, 0x05, 10, 3, {}};
    GifPlainTextRecord plain{0x01, 0, 0, 8, 8, 8, 8, 1, 0, 3, text.data()};
    GifCommentRecord comment{0xFE, 300, text.data()};
    GifApplicationRecord app{
        0xFF, {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E'}, {'2', '.', '0'}, 0, 3, text.data()};
};

// The image and its tags on a stream holding "ab", positioned at 2.
void stream_prepare(VornHandle h, const TestImage& image, const Records& r) {
    Hst_IO_seek(h, 2, 0);
    ASSERT_TRUE(gifwrite_test::image_put(h, image));
    gifwrite_test::TagSet t;
    // Bit 7 announces a colour table and the low three bits give its size: 0x87 means 2 << 7 = 256
    // entries, or 768 bytes. Setting it for the screen and the image brings both tables into the
    // sweep.
    t.screen_flags = 0x87;
    t.image_flags = 0x87;
    t.leading = {&r.app, &r.gce, &r.plain, &r.comment};
    t.trailing = {&r.comment};
    gifwrite_test::tags_put(h, t);
}

// Page 1 starts a new GIF at the stream's position. A higher page appends: page 2 on a stream of
// two pages gives three.
std::int32_t write_page(VornHandle h, std::int32_t page) {
    const GIF_PARAMS params{89, 0, 0};
    return GIF_write(h, &params, page, 0, 0);
}

TEST_F(GifWriteFaults, EveryWriteOfANewStream) {
    const TestImage image = gifwrite_test::image_random(120, 40, 8, 31);
    const Records records;
    std::int32_t writes = 0;
    {
        vorn_test::MemStream s(Bytes{'a', 'b'});
        stream_prepare(s, image, records);
        vh_fault_disarm_all();
        ASSERT_EQ(write_page(s, 1), 0);
        writes = vh_fault_calls(VH_FAULT_WRITE);
        const Bytes out = s.bytes();
        // The summary starts after the "ab" prefix, which is not part of the GIF. Its order is
        // that of the leading tags, the image, then the trailing comment.
        EXPECT_EQ(gifwrite_test::gif_block_summary(Bytes(out.begin() + 2, out.end())),
                  "!FF !F9 !01 !FE I !FE ;");
    }
    ASSERT_GT(writes, 20);
    const std::set<std::int32_t> block_codes{kErrGifShortFixedBlock, kErrGifShortColorTable,
                                             kErrShortDataBlock, kErrGifByteWrite};
    for (std::int32_t mode : {VH_FAULT_FAIL, VH_FAULT_SHORT}) {
        std::set<std::int32_t> seen;
        for (std::int32_t nth = 1; nth <= writes; ++nth) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " write " << nth);
            vorn_test::reset_host();
            vorn_test::MemStream s(Bytes{'a', 'b'});
            stream_prepare(s, image, records);
            vh_fault_arm(VH_FAULT_WRITE, nth, mode, 0);
            const std::int32_t status = write_page(s, 1);
            vh_fault_disarm_all();
            if (status == 0) {
                ADD_FAILURE() << "the write succeeded";
                continue;
            }
            const auto codes = vorn_test::error_codes();
            ASSERT_FALSE(codes.empty());
            // Only the first error has to come from a block writer; callers further up may add
            // their own after it.
            EXPECT_TRUE(block_codes.count(codes[0]) == 1) << codes[0];
            seen.insert(codes[0]);
            // The write began at 2, behind the prefix, so that is the position to return to, not
            // 0.
            EXPECT_EQ(s.tell(), 2);
            EXPECT_EQ(vh_mem_outstanding(vh_mem_last_tag()), 0u);
            EXPECT_EQ(vorn_test::contract_log(), "");
        }
        // Together the failing writes must have reached all four codes, which shows that the sweep
        // touched every kind of block writer.
        EXPECT_EQ(seen, block_codes);
    }
}

// The pages of a stream as the reader sees them: count, then every page decodes.
void expect_readable(VornHandle h, std::int32_t pages) {
    std::int32_t count = -1;
    ASSERT_EQ(Hst_IO_seek(h, 0, 0), 0);
    EXPECT_EQ(GIF_page_count(h, 0, &count), 0);
    EXPECT_EQ(count, pages);
    for (std::int32_t page = 1; page <= pages; ++page) {
        // GIF_read leaves its bitmap and tags on the stream it reads, so each page gets a fresh
        // copy of the bytes and h keeps its own.
        vorn_test::MemStream copy(vh_stream_data(h), vh_stream_size(h));
        GIF_PARAMS params{};
        EXPECT_EQ(GIF_read(copy, &params, page, 0), 0) << "page " << page;
    }
}

// Appending page 3 to a 2-page stream whose trailer is its last byte, with every call of a kind
// failing in turn: the append either succeeds or leaves a stream that reads as before, its old
// trailer in place. The sticky sweeps are a host whose writes keep failing once one has failed
// (a full disk): nothing written after the failure can repair what came before it.
TEST_F(GifWriteFaults, FailedAppendKeepsTheStream) {
    const TestImage a = gifwrite_test::image_random(30, 20, 8, 32);
    const Bytes two = gifwrite_test::pages_written({a, a}, 89);
    ASSERT_FALSE(two.empty());
    ASSERT_EQ(two.back(), 0x3B);
    const Records records;
    struct Page {
        const char* name;
        TestImage image;
        bool tags;  // with the tag groups and records of stream_prepare, else none
    };
    const Page pages[] = {
        {"4-bit with tags", gifwrite_test::image_random(31, 21, 4, 33), true},
        {"8-bit noise without tags", gifwrite_test::image_random(64, 64, 8, 34), false},
    };
    struct Sweep {
        std::int32_t kind;
        std::int32_t mode;
        std::int32_t sticky;
    };
    const Sweep sweeps[] = {
        {VH_FAULT_WRITE, VH_FAULT_FAIL, 0},     {VH_FAULT_WRITE, VH_FAULT_SHORT, 0},
        {VH_FAULT_WRITE, VH_FAULT_FAIL, 1},     {VH_FAULT_WRITE, VH_FAULT_SHORT, 1},
        {VH_FAULT_SEEK, VH_FAULT_FAIL, 0},      {VH_FAULT_READ, VH_FAULT_FAIL, 0},
        {VH_FAULT_RASTER_GET, VH_FAULT_FAIL, 0}};
    auto prepare = [&](VornHandle h, const Page& page, std::int32_t sticky) {
        if (page.tags) {
            stream_prepare(h, page.image, records);
        } else {
            ASSERT_TRUE(gifwrite_test::image_put(h, page.image));
        }
        Hst_IO_seek(h, 0, 0);
        VhStreamBehaviour b{};
        vh_stream_behaviour_get(h, &b);
        b.sticky_write = b.sticky_write != 0 || sticky != 0 ? 1 : 0;
        vh_stream_behaviour_set(h, &b);
    };
    for (const Page& page : pages) {
        for (const Sweep sweep : sweeps) {
            std::int32_t calls = 0;
            {
                vorn_test::reset_host();
                vorn_test::MemStream s(two);
                prepare(s, page, sweep.sticky);
                vh_fault_disarm_all();
                ASSERT_EQ(write_page(s, 2), 0) << page.name;
                calls = vh_fault_calls(sweep.kind);
                expect_readable(s, 3);
            }
            for (std::int32_t nth = 1; nth <= calls; ++nth) {
                SCOPED_TRACE(testing::Message()
                             << page.name << ", kind " << sweep.kind << " mode " << sweep.mode
                             << " sticky " << sweep.sticky << " call " << nth);
                vorn_test::reset_host();
                vorn_test::MemStream s(two);
                prepare(s, page, sweep.sticky);
                vh_fault_arm(sweep.kind, nth, sweep.mode, 0);
                const std::int32_t status = write_page(s, 2);
                vh_fault_disarm_all();
                EXPECT_EQ(vh_mem_outstanding(vh_mem_last_tag()), 0u);
                EXPECT_EQ(vorn_test::contract_log(), "");
                if (status == 0) {
                    // Faults in the append test's reads can make the stream look like no GIF, and
                    // a new stream is then written in its place.
                    EXPECT_NE(sweep.kind, VH_FAULT_WRITE);
                    continue;
                }
                EXPECT_EQ(s.tell(), 0);
                const Bytes out = s.bytes();
                ASSERT_GE(out.size(), two.size());
                EXPECT_EQ(out[two.size() - 1], 0x3B) << "the old trailer";
                EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(two.size())), two);
                vorn_test::reset_host();
                expect_readable(s, 2);
            }
        }
    }
}

TEST_F(GifWriteFaults, BitmapNotHandedOut) {
    vorn_test::MemStream s(Bytes{'a', 'b'});
    Hst_IO_seek(s, 1, 0);
    ASSERT_TRUE(gifwrite_test::image_put(s, gifwrite_test::image_random(3, 3, 8, 1)));
    vh_fault_arm(VH_FAULT_DIB_GET, 1, VH_FAULT_FAIL, 0);
    EXPECT_NE(write_page(s, 1), 0);
    EXPECT_EQ(vorn_test::error_codes(), std::vector<std::int32_t>{kErrNoBitmap});
    // The bitmap is fetched before anything is written, so the prefix is untouched and the
    // position is still 1.
    EXPECT_EQ(s.bytes(), (Bytes{'a', 'b'}));
    EXPECT_EQ(s.tell(), 1);
    EXPECT_EQ(vh_mem_outstanding(vh_mem_last_tag()), 0u);
}

}  // namespace
