// Streams: seek semantics, byte order of words, fault switches on reads and writes, handles.
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
// One name for the process id call on both platforms; the file test puts the id in its file name.
#define vh_test_pid _getpid
#else
#include <unistd.h>
#define vh_test_pid getpid
#endif

#include "host_test_util.h"

namespace {

using vorn_test::MemStream;
using StreamTest = HostTest;

TEST_F(StreamTest, SeekRefusesBadOriginsAndTargetsWithoutMoving) {
    MemStream s(std::vector<std::uint8_t>{1, 2, 3, 4});
    // Starting at 3 rather than 0 makes any unwanted move visible in the tell after each refused
    // seek.
    ASSERT_EQ(Hst_IO_seek(s, 3, kSeekStart), 3);
    struct Case { std::int32_t offset, origin; };
    // Origins 2 and -1 do not exist. The others have bad targets: -1 from the start, 3 - 4 = -1
    // from the current position, and 3 + INT32_MAX, which would overflow a signed 32-bit sum.
    for (const Case c : {Case{0, 2}, Case{-1, 0}, Case{-4, 1}, Case{0, -1}, Case{INT32_MAX, 1}}) {
        EXPECT_EQ(Hst_IO_seek(s, c.offset, c.origin), -1) << c.offset << "," << c.origin;
        EXPECT_EQ(Hst_IO_tell(s), 3);
    }
    // 3 - 3 = 0 is the lowest target allowed, right beside the refused -4.
    EXPECT_EQ(Hst_IO_seek(s, -3, kSeekCurrent), 0);
    expect_no_contract_breach();
}

TEST_F(StreamTest, WritePastTheEndFillsTheGapWithZeros) {
    MemStream s(std::vector<std::uint8_t>{7});
    // Moving beyond the end is allowed and does not lengthen the stream by itself; the later write
    // does.
    ASSERT_EQ(Hst_IO_seek(s, 4, kSeekStart), 4);
    std::uint8_t b = 9;
    std::uint8_t got = 0;
    EXPECT_EQ(Hst_IO_byte_read(s, &got), 0);  // nothing to read past the end
    EXPECT_EQ(Hst_IO_byte_write(s, &b), 1);
    // The 9 landed at offset 4, so the failed read did not move the position.
    EXPECT_EQ(s.bytes(), (std::vector<std::uint8_t>{7, 0, 0, 0, 9}));
}

TEST_F(StreamTest, WordsFollowTheStreamByteOrder) {
    MemStream s;
    const std::uint16_t w = 0x1234;
    // A new stream writes the low byte first, 34 12; after the switch to Motorola order the same
    // word becomes 12 34.
    ASSERT_EQ(Hst_IO_word_write(s, &w), 2);
    ASSERT_EQ(Hst_IO_byte_order_set(s, kByteOrderMotorola), 0);
    ASSERT_EQ(Hst_IO_word_write(s, &w), 2);
    EXPECT_EQ(s.bytes(), (std::vector<std::uint8_t>{0x34, 0x12, 0x12, 0x34}));
    std::int32_t order = -5;
    EXPECT_EQ(Hst_IO_byte_order_get(s, &order), 0);
    EXPECT_EQ(order, kByteOrderMotorola);
    Hst_IO_seek(s, 0, kSeekStart);
    std::uint16_t r = 0;
    EXPECT_EQ(Hst_IO_word_read(s, &r), 2);
    // The order applies to reads as well, whatever was in force when the bytes were written: 34 12
    // from the first write now reads as 0x3412.
    EXPECT_EQ(r, 0x3412);
    // A word cut by the end of the stream moves the one byte there is and keeps the value.
    Hst_IO_seek(s, 3, kSeekStart);
    r = 0xAAAA;
    EXPECT_EQ(Hst_IO_word_read(s, &r), 1);
    EXPECT_EQ(r, 0xAAAA);
    EXPECT_EQ(Hst_IO_tell(s), 4);
}

TEST_F(StreamTest, FaultHitsTheNthCallOnlyUnlessPersistent) {
    const std::vector<std::uint8_t> bytes(16, 0x11);
    for (const bool persistent : {false, true}) {
        MemStream s(bytes);
        vh_fault_arm(VH_FAULT_READ, 2, VH_FAULT_FAIL, persistent ? 1 : 0);
        std::uint8_t buf[4];
        std::vector<std::int32_t> got;
        for (int i = 0; i < 4; ++i) got.push_back(Hst_IO_read(s, buf, 4));
        // Call 2 fails in both runs. A one-time fault lets calls 3 and 4 through, a persistent one
        // stops them too.
        const std::vector<std::int32_t> want =
            persistent ? std::vector<std::int32_t>{4, 0, 0, 0} : std::vector<std::int32_t>{4, 0, 4, 4};
        EXPECT_EQ(got, want) << "persistent " << persistent;
        EXPECT_EQ(vh_fault_calls(VH_FAULT_READ), 4);
        // Three good reads of 4 bytes end at 12, a single one at 4.
        EXPECT_EQ(Hst_IO_tell(s), persistent ? 4 : 12);  // a failed read does not move
    }
}

TEST_F(StreamTest, ShortFaultMovesHalfTheBytes) {
    MemStream in(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7});
    vh_fault_arm(VH_FAULT_READ, 1, VH_FAULT_SHORT, 1);
    std::uint8_t buf[7] = {};
    // Half is rounded down: 7 bytes become 3, a single byte becomes 0 and a word becomes 1. The
    // position moves by what was transferred, 3 + 0 + 1 = 4.
    EXPECT_EQ(Hst_IO_read(in, buf, 7), 3);
    EXPECT_EQ(Hst_IO_byte_read(in, buf), 0);
    std::uint16_t w = 0;
    EXPECT_EQ(Hst_IO_word_read(in, &w), 1);
    EXPECT_EQ(Hst_IO_tell(in), 4);

    MemStream out;
    vh_fault_arm(VH_FAULT_WRITE, 1, VH_FAULT_SHORT, 0);
    EXPECT_EQ(Hst_IO_write(out, buf, 5), 2);
    EXPECT_EQ(Hst_IO_write(out, buf, 5), 5);
    // The short write stored 2 of 5 bytes and the next one all 5, as this fault was not
    // persistent.
    EXPECT_EQ(vh_stream_size(out), 7u);
}

TEST_F(StreamTest, SeekFaultAnswersMinusOneAndStays) {
    MemStream s(std::vector<std::uint8_t>(8, 0));
    vh_fault_arm(VH_FAULT_SEEK, 1, VH_FAULT_FAIL, 0);
    EXPECT_EQ(Hst_IO_seek(s, 5, kSeekStart), -1);
    EXPECT_EQ(Hst_IO_tell(s), 0);
    EXPECT_EQ(Hst_IO_seek(s, 5, kSeekStart), 5);
}

TEST_F(StreamTest, HandlesCarryHighBitsAndTruncatedOnesAreUnknown) {
    MemStream s(std::vector<std::uint8_t>{1});
#if !VORN_32BIT
    // Real handles use the upper 32 bits, so code that passes one through a 32-bit variable ends
    // up with a handle the host does not know.
    EXPECT_NE(s.handle() >> 32, 0u);
    const VornHandle truncated = static_cast<std::uint32_t>(s.handle());
#else
    // A 32-bit build has no upper half to cut off, so a handle far from the real one stands in for
    // a wrong one.
    const VornHandle truncated = s.handle() + 1000000;
#endif
    std::uint8_t b = 0;
    EXPECT_EQ(Hst_IO_byte_read(truncated, &b), 0);
    expect_contract_breach("Hst_IO_byte_read: unknown handle");
    EXPECT_EQ(Hst_IO_tell(truncated), -1);
    expect_contract_breach("unknown handle");
    // The refused calls leave the real stream usable and its position at the first byte.
    EXPECT_EQ(Hst_IO_byte_read(s, &b), 1);
    EXPECT_EQ(b, 1);
    expect_no_contract_breach();
}

TEST_F(StreamTest, FileStreamReadsWhatItWrote) {
    // Builds of several presets may run this test at the same time.
    const std::string path =
        ::testing::TempDir() + "vornhost_stream_test_" + std::to_string(vh_test_pid()) + ".bin";
    // The second argument picks the mode: 1 writes a new file, 0 reads, 2 reads and writes an
    // existing one.
    const VornHandle w = vh_stream_file(path.c_str(), 1);
    ASSERT_NE(w, 0u);
    const char text[] = "GIF89a";
    EXPECT_EQ(Hst_IO_write(w, text, 6), 6);
    // Two bytes past the end of the 6 written, so the file gets a gap of two zeros and then the G
    // at offset 8, 9 bytes in all.
    EXPECT_EQ(Hst_IO_seek(w, 8, kSeekStart), 8);
    EXPECT_EQ(Hst_IO_write(w, text, 1), 1);
    EXPECT_EQ(vh_stream_size(w), 9u);
    vh_stream_close(w);

    const VornHandle r = vh_stream_file(path.c_str(), 0);
    ASSERT_NE(r, 0u);
    char buf[16] = {};
    EXPECT_EQ(Hst_IO_read(r, buf, 16), 9);
    EXPECT_EQ(std::memcmp(buf, "GIF89a\0\0G", 9), 0);
    // A write to a stream opened for reading moves 0 bytes and is logged as a breach.
    EXPECT_EQ(Hst_IO_write(r, text, 1), 0);  // read only
    expect_contract_breach("read only");
    vh_stream_close(r);

    // Read and write an existing file, switching direction without an explicit seek.
    const VornHandle rw = vh_stream_file(path.c_str(), 2);
    ASSERT_NE(rw, 0u);
    // Reads and writes share one position: GI is read, XY replaces the bytes at offsets 2 and 3,
    // and the next read gets the 9 at offset 4.
    EXPECT_EQ(Hst_IO_read(rw, buf, 2), 2);
    EXPECT_EQ(Hst_IO_write(rw, "XY", 2), 2);
    EXPECT_EQ(Hst_IO_read(rw, buf, 1), 1);
    EXPECT_EQ(buf[0], '9');
    EXPECT_EQ(Hst_IO_seek(rw, 0, kSeekStart), 0);
    EXPECT_EQ(Hst_IO_read(rw, buf, 16), 9);
    EXPECT_EQ(std::memcmp(buf, "GIXY9a\0\0G", 9), 0);
    vh_stream_close(rw);
    std::remove(path.c_str());
    // Opening a file that does not exist for reading answers handle 0, the value to test before
    // any use.
    EXPECT_EQ(vh_stream_file((path + ".missing").c_str(), 0), 0u);
}

}  // namespace
