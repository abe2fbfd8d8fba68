// Streams: seek semantics, byte order of words, fault switches on reads and writes, handles.
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
// The process id call has a different name on each platform; the file test at the end uses it to
// build a path that parallel runs do not share.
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
    ASSERT_EQ(Hst_IO_seek(s, 3, kSeekStart), 3);
    struct Case {
        std::int32_t offset, origin;
    };
    // All tried from position 3 of a 4-byte stream. Origins 2 and -1 are refused even with offset
    // 0, -1 from the start and -4 from position 3 would both land before the stream, and INT32_MAX
    // from position 3 would overflow a 32-bit position.
    for (const Case c : {Case{0, 2}, Case{-1, 0}, Case{-4, 1}, Case{0, -1}, Case{INT32_MAX, 1}}) {
        EXPECT_EQ(Hst_IO_seek(s, c.offset, c.origin), -1) << c.offset << "," << c.origin;
        EXPECT_EQ(Hst_IO_tell(s), 3);
    }
    // Position 0 is the lowest a relative seek can reach, so -3 from 3 is still accepted.
    EXPECT_EQ(Hst_IO_seek(s, -3, kSeekCurrent), 0);
    expect_no_contract_breach();
}

TEST_F(StreamTest, WritePastTheEndFillsTheGapWithZeros) {
    MemStream s(std::vector<std::uint8_t>{7});
    // Seeking beyond the end is allowed and adds nothing to the stream; it is the write that fills
    // bytes 1 to 3.
    ASSERT_EQ(Hst_IO_seek(s, 4, kSeekStart), 4);
    std::uint8_t b = 9;
    std::uint8_t got = 0;
    EXPECT_EQ(Hst_IO_byte_read(s, &got), 0);  // nothing to read past the end
    EXPECT_EQ(Hst_IO_byte_write(s, &b), 1);
    EXPECT_EQ(s.bytes(), (std::vector<std::uint8_t>{7, 0, 0, 0, 9}));
}

TEST_F(StreamTest, WordsFollowTheStreamByteOrder) {
    MemStream s;
    const std::uint16_t w = 0x1234;
    ASSERT_EQ(Hst_IO_word_write(s, &w), 2);
    ASSERT_EQ(Hst_IO_byte_order_set(s, kByteOrderMotorola), 0);
    ASSERT_EQ(Hst_IO_word_write(s, &w), 2);
    // A new stream writes the low byte first, giving 34 12. After the switch the same value goes
    // out high byte first as 12 34, and the word already written is left alone.
    EXPECT_EQ(s.bytes(), (std::vector<std::uint8_t>{0x34, 0x12, 0x12, 0x34}));
    // A value that is no byte order, so that a call which stores nothing is noticed.
    std::int32_t order = -5;
    EXPECT_EQ(Hst_IO_byte_order_get(s, &order), 0);
    EXPECT_EQ(order, kByteOrderMotorola);
    Hst_IO_seek(s, 0, kSeekStart);
    std::uint16_t r = 0;
    EXPECT_EQ(Hst_IO_word_read(s, &r), 2);
    // Reading follows the current order, not the one used for writing. The first two bytes, 34 12,
    // were written low byte first and now read as 0x3412.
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
        // Arming starts the count anew, so both passes see the second of their own four reads
        // fail.
        vh_fault_arm(VH_FAULT_READ, 2, VH_FAULT_FAIL, persistent ? 1 : 0);
        std::uint8_t buf[4];
        std::vector<std::int32_t> got;
        for (int i = 0; i < 4; ++i) got.push_back(Hst_IO_read(s, buf, 4));
        const std::vector<std::int32_t> want = persistent ? std::vector<std::int32_t>{4, 0, 0, 0}
                                                          : std::vector<std::int32_t>{4, 0, 4, 4};
        EXPECT_EQ(got, want) << "persistent " << persistent;
        EXPECT_EQ(vh_fault_calls(VH_FAULT_READ), 4);
        // Three successful reads of 4 bytes end at 12. With the persistent fault just the first
        // one moved the stream.
        EXPECT_EQ(Hst_IO_tell(s), persistent ? 4 : 12);  // a failed read does not move
    }
}

TEST_F(StreamTest, ShortFaultMovesHalfTheBytes) {
    MemStream in(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7});
    vh_fault_arm(VH_FAULT_READ, 1, VH_FAULT_SHORT, 1);
    std::uint8_t buf[7] = {};
    // Halves are rounded down: 7 bytes give 3, a single byte gives 0 and a word gives 1. The
    // position ends at 3 + 0 + 1 = 4.
    EXPECT_EQ(Hst_IO_read(in, buf, 7), 3);
    EXPECT_EQ(Hst_IO_byte_read(in, buf), 0);
    std::uint16_t w = 0;
    EXPECT_EQ(Hst_IO_word_read(in, &w), 1);
    EXPECT_EQ(Hst_IO_tell(in), 4);

    MemStream out;
    vh_fault_arm(VH_FAULT_WRITE, 1, VH_FAULT_SHORT, 0);
    // Half of 5 is 2. The fault is used up after that, so the next write is whole and the stream
    // holds 2 + 5 = 7 bytes.
    EXPECT_EQ(Hst_IO_write(out, buf, 5), 2);
    EXPECT_EQ(Hst_IO_write(out, buf, 5), 5);
    EXPECT_EQ(vh_stream_size(out), 7u);
}

TEST_F(StreamTest, SeekFaultAnswersMinusOneAndStays) {
    MemStream s(std::vector<std::uint8_t>(8, 0));
    vh_fault_arm(VH_FAULT_SEEK, 1, VH_FAULT_FAIL, 0);
    EXPECT_EQ(Hst_IO_seek(s, 5, kSeekStart), -1);
    EXPECT_EQ(Hst_IO_tell(s), 0);
    // The fault was armed for one call, so the same seek now succeeds.
    EXPECT_EQ(Hst_IO_seek(s, 5, kSeekStart), 5);
}

// Takes the behaviour by value so that callers can write it as a braced list, in the order read
// cap, all or nothing, no backward seek, sticky write.
void behave(VornHandle h, VhStreamBehaviour b) { vh_stream_behaviour_set(h, &b); }

// Each behaviour on an 8-byte stream: what every call answers, and where the stream stands.
TEST_F(StreamTest, BehavioursServeCallsAsTheContractAllows) {
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t buf[16] = {};
    std::uint8_t b = 0;
    std::uint16_t w = 0;
    {  // a cap moves at most N bytes per Hst_IO_read; byte and word reads stay whole
        MemStream s(bytes);
        behave(s, {1, 0, 0, 0});
        EXPECT_EQ(Hst_IO_word_read(s, &w), 2);
        behave(s, {3, 0, 0, 0});
        std::vector<std::int32_t> got;
        for (int i = 0; i < 3; ++i) got.push_back(Hst_IO_read(s, buf, 10));
        // The word read has used 2 of the 8 bytes. Six remain, which the cap hands out as 3 and 3
        // before the end is reached, though 10 were asked for each time.
        EXPECT_EQ(got, (std::vector<std::int32_t>{3, 3, 0}));
        EXPECT_EQ(Hst_IO_tell(s), 8);
    }
    {  // all or nothing: a read of more than remains moves nothing, and the stream stays
        MemStream s(bytes);
        behave(s, {0, 1, 0, 0});
        std::vector<std::int32_t> got;
        for (std::int32_t n : {5, 5, 3, 1}) got.push_back(Hst_IO_read(s, buf, n));
        // After the first 5 bytes 3 remain. The second request for 5 gets nothing, the request for
        // exactly 3 succeeds, and the last one finds the stream at its end.
        EXPECT_EQ(got, (std::vector<std::int32_t>{5, 0, 3, 0}));
        EXPECT_EQ(Hst_IO_tell(s), 8);
    }
    {  // relative seeks backwards are refused; forward ones and seeks from the start are not
        MemStream s(bytes);
        behave(s, {0, 0, 1, 0});
        EXPECT_EQ(Hst_IO_seek(s, 6, kSeekStart), 6);
        EXPECT_EQ(Hst_IO_seek(s, -1, kSeekCurrent), -1);
        EXPECT_EQ(Hst_IO_tell(s), 6);
        EXPECT_EQ(Hst_IO_seek(s, 1, kSeekCurrent), 7);
        // Going from 7 back to 2 works because the target is given from the start; the refusal
        // concerns the relative form.
        EXPECT_EQ(Hst_IO_seek(s, 2, kSeekStart), 2);
    }
    for (const std::int32_t sticky : {0, 1}) {  // a failed write, then one of each service
        MemStream s;
        behave(s, {0, 0, 0, sticky});
        vh_fault_arm(VH_FAULT_WRITE, 2, VH_FAULT_SHORT, 0);
        // Elements of a braced list are evaluated from left to right, so the five writes happen in
        // the order shown. As arguments of a plain function call their order would not be fixed.
        std::vector<std::int32_t> got{
            Hst_IO_write(s, bytes.data(), 4), Hst_IO_write(s, bytes.data(), 4),
            Hst_IO_write(s, bytes.data(), 4), Hst_IO_byte_write(s, &b), Hst_IO_word_write(s, &w)};
        // The second write is cut to half, 2 of 4 bytes. A sticky stream then refuses all later
        // writes, including byte and word writes, while the other one carries on with 4, 1 and 2.
        const std::vector<std::int32_t> want = sticky != 0
                                                   ? std::vector<std::int32_t>{4, 2, 0, 0, 0}
                                                   : std::vector<std::int32_t>{4, 2, 4, 1, 2};
        EXPECT_EQ(got, want);
        // Setting the behaviour again forgets the failure.
        behave(s, {0, 0, 0, sticky});
        EXPECT_EQ(Hst_IO_byte_write(s, &b), 1);
    }
    expect_no_contract_breach();
}

TEST_F(StreamTest, NewHandlesTakeTheDefaultBehaviour) {
    MemStream before;
    const VhStreamBehaviour cap{1024, 0, 0, 1};
    vh_stream_behaviour_default_set(&cap);
    vorn_test::reset_host();  // keeps the default
    MemStream after;
    VhStreamBehaviour got{};
    ASSERT_EQ(vh_stream_behaviour_get(after, &got), 1);
    EXPECT_EQ(got.read_cap, 1024);
    EXPECT_EQ(got.sticky_write, 1);
    // A handle takes its behaviour when it is created. The older stream is still known after the
    // reset and keeps a cap of 0.
    ASSERT_EQ(vh_stream_behaviour_get(before, &got), 1);
    EXPECT_EQ(got.read_cap, 0);
    // The default survives a host reset, so it has to be put back here or the streams of later
    // tests would inherit the cap.
    vh_stream_behaviour_default_set(nullptr);
    vh_stream_behaviour_default_get(&got);
    EXPECT_EQ(got.read_cap, 0);
    EXPECT_EQ(got.sticky_write, 0);
}

TEST_F(StreamTest, BehaviourTextsOfTheEnvironmentSwitch) {
    struct Case {
        const char* text;
        // The members default to 0, so a text that must be refused needs no more than its string
        // and an ok of 0.
        std::int32_t ok = 0, cap = 0, all = 0, back = 0, sticky = 0;
    };
    // The cap must be a whole decimal number from 1 to INT32_MAX: 2147483648 is one too many, and
    // trailing characters spoil it. Names are matched exactly, including case, and an empty part
    // before or after a comma is an error, although an entirely empty text means the defaults.
    for (const Case c :
         {Case{"", 1, 0, 0, 0, 0}, Case{"default", 1, 0, 0, 0, 0}, Case{"cap:1", 1, 1, 0, 0, 0},
          Case{"cap:2147483647", 1, INT32_MAX, 0, 0, 0},
          Case{"cap:1024,sticky-write", 1, 1024, 0, 0, 1},
          Case{"all-or-nothing,no-back-seek", 1, 0, 1, 1, 0}, Case{"cap:0", 0}, Case{"cap:", 0},
          Case{"cap:1x", 0}, Case{"cap:2147483648", 0}, Case{"sticky", 0}, Case{"cap:1,", 0},
          Case{",cap:1", 0}, Case{"Cap:1", 0}}) {
        // Starting from -1 shows that the parser sets all four fields on success, including those
        // the text does not mention.
        VhStreamBehaviour b{-1, -1, -1, -1};
        EXPECT_EQ(vh_stream_behaviour_parse(c.text, &b), c.ok) << c.text;
        // What a refused text leaves in the structure is not part of the check.
        if (c.ok == 0) continue;
        EXPECT_EQ(b.read_cap, c.cap) << c.text;
        EXPECT_EQ(b.all_or_nothing, c.all) << c.text;
        EXPECT_EQ(b.no_back_seek, c.back) << c.text;
        EXPECT_EQ(b.sticky_write, c.sticky) << c.text;
    }
}

TEST_F(StreamTest, HandlesCarryHighBitsAndTruncatedOnesAreUnknown) {
    MemStream s(std::vector<std::uint8_t>{1});
#if !VORN_32BIT
    EXPECT_NE(s.handle() >> 32, 0u);
    // Drops the upper half, as code would that keeps a handle in a 32-bit variable. The check
    // above makes sure that something is lost by it.
    const VornHandle truncated = static_cast<std::uint32_t>(s.handle());
#else
    // Handles have no upper half to lose in a 32-bit build, so a value far from the real one
    // stands in as the unknown handle.
    const VornHandle truncated = s.handle() + 1000000;
#endif
    std::uint8_t b = 0;
    EXPECT_EQ(Hst_IO_byte_read(truncated, &b), 0);
    expect_contract_breach("Hst_IO_byte_read: unknown handle");
    EXPECT_EQ(Hst_IO_tell(truncated), -1);
    expect_contract_breach("unknown handle");
    EXPECT_EQ(Hst_IO_byte_read(s, &b), 1);
    EXPECT_EQ(b, 1);
    expect_no_contract_breach();
}

TEST_F(StreamTest, FileStreamReadsWhatItWrote) {
    // Builds of several presets may run this test at the same time.
    const std::string path =
        ::testing::TempDir() + "vornhost_stream_test_" + std::to_string(vh_test_pid()) + ".bin";
    const VornHandle w = vh_stream_file(path.c_str(), 1);
    ASSERT_NE(w, 0u);
    const char text[] = "GIF89a";
    EXPECT_EQ(Hst_IO_write(w, text, 6), 6);
    EXPECT_EQ(Hst_IO_seek(w, 8, kSeekStart), 8);
    EXPECT_EQ(Hst_IO_write(w, text, 1), 1);
    // The size includes the gap: six text bytes, two skipped at 6 and 7, and one written at 8.
    EXPECT_EQ(vh_stream_size(w), 9u);
    vh_stream_close(w);

    const VornHandle r = vh_stream_file(path.c_str(), 0);
    ASSERT_NE(r, 0u);
    char buf[16] = {};
    EXPECT_EQ(Hst_IO_read(r, buf, 16), 9);
    // The skipped bytes read back as zeros, so the comparison needs an explicit length; a string
    // comparison would stop at the first of them.
    EXPECT_EQ(std::memcmp(buf, "GIF89a\0\0G", 9), 0);
    EXPECT_EQ(Hst_IO_write(r, text, 1), 0);  // read only
    expect_contract_breach("read only");
    vh_stream_close(r);

    // Read and write an existing file, switching direction without an explicit seek.
    const VornHandle rw = vh_stream_file(path.c_str(), 2);
    ASSERT_NE(rw, 0u);
    // Reads and writes share one position. Two bytes are read, XY replaces bytes 2 and 3, and the
    // next read must deliver byte 4, the '9'.
    EXPECT_EQ(Hst_IO_read(rw, buf, 2), 2);
    EXPECT_EQ(Hst_IO_write(rw, "XY", 2), 2);
    EXPECT_EQ(Hst_IO_read(rw, buf, 1), 1);
    EXPECT_EQ(buf[0], '9');
    EXPECT_EQ(Hst_IO_seek(rw, 0, kSeekStart), 0);
    // Overwriting in the middle does not change the length, so there are still 9 bytes.
    EXPECT_EQ(Hst_IO_read(rw, buf, 16), 9);
    EXPECT_EQ(std::memcmp(buf, "GIXY9a\0\0G", 9), 0);
    vh_stream_close(rw);
    std::remove(path.c_str());
    // Opening a missing file for reading answers handle 0, the value that the checks above treat
    // as failure.
    EXPECT_EQ(vh_stream_file((path + ".missing").c_str(), 0), 0u);
}

}  // namespace
