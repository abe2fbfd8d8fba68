// The strip compressor: code vectors, width growth, table-full Clear, 8 KiB output blocks,
// round trips through our decoder, and host faults.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "tif_test_util.h"

namespace {

using tif_test::Bytes;

class TifCompress : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
    void TearDown() override {
        EXPECT_TRUE(vorn_test::contract_log().empty()) << vorn_test::contract_log();
    }
};

TEST_F(TifCompress, Vectors) {
    struct Case {
        Bytes in;
        Bytes out;
    };
    const std::vector<Case> cases = {
        {{0x41}, {0x80, 0x10, 0x60, 0x20}},
        {{0x41, 0x41, 0x41}, {0x80, 0x10, 0x60, 0x50, 0x10}},
        {{0x61, 0x62, 0x63}, {0x80, 0x18, 0x4C, 0x46, 0x38, 0x08}},
        {{}, {0x80, 0x40, 0x40}},  // an empty strip: Clear, EndOfInformation
    };
    for (const Case& c : cases) {
        const auto r = tif_test::vorn_compress(c.in);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.count, static_cast<std::int32_t>(c.out.size()));
        EXPECT_EQ(r.result, 0);
    }
}

// The codes written: width 10 right after code 511 is given out (and 11, 12 after 1023, 2047),
// Clear right after the code written when the next code would be 4095, never entry 4095, and
// EndOfInformation at the width of the code before it.
TEST_F(TifCompress, WidthsAndTableFullClear) {
    const Bytes data = tif_test::noise(40000, 7);
    const auto r = tif_test::vorn_compress(data);
    const std::vector<std::uint32_t> codes = tif_test::unpack_msb(r.out);
    EXPECT_EQ(codes, tif_test::lzw_codes(data));  // same codes as the plain encoder
    int clears = 0;
    for (std::size_t i = 1; i < codes.size(); ++i) {
        if (codes[i] == 256) ++clears;
        EXPECT_NE(codes[i], 4095u);
    }
    EXPECT_GE(clears, 2);
    const auto back = tif_test::vorn_decode(r.out, static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(back.out, data);
}

// Byte for byte the strip of the literal encoder (a map as table, codes packed one by one), on
// random and structured inputs: runs, short periods, few symbols, table resets, 8 KiB blocks,
// strips short enough to go without the direct table, and strips whose last code would widen a
// decoder's codes (EndOfInformation stays at the width of the code before it).
TEST_F(TifCompress, SameBytesAsLiteralEncoder) {
    auto pattern = [](std::size_t n, auto f) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(f(i));
        return b;
    };
    const Bytes r = tif_test::noise(300000, 11);
    // n bytes whose neighbouring pairs are all different give n codes; n = 254, 766, 1790 make the
    // last code take a decoder's next code to 511, 1023, 2047. Block k of 256 bytes steps by
    // 2k + 1: pairs (x, x + 2k + 1), and the step into the next block is the one its block lacks.
    auto widening_end = [](std::size_t n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>((i % 256) * (2 * (i / 256) + 1));
        return b;
    };
    // A short strip whose one-byte strings reach Clear right before a pair seen before it: byte
    // 3838 ends the 3838th string (pairs all different so far), and the pair after it repeats one
    // of block 0, which the Clear has forgotten.
    auto clear_before_known_pair = [&] {
        Bytes b = widening_end(4000);
        b[3839] = static_cast<std::uint8_t>(b[3838] + 1);
        return b;
    };
    const std::vector<Bytes> inputs = {
        Bytes(2, 7),
        Bytes(5000, 0),
        Bytes(300000, 0xFF),
        tif_test::noise(2, 9),
        tif_test::noise(4000, 8),
        tif_test::noise(150000, 10),
        tif_test::photo_like(300000, 12),
        pattern(200000, [](std::size_t i) { return i % 7 == 0 ? 0x0F : 0; }),
        pattern(200000, [&](std::size_t i) { return r[i] & 1; }),
        pattern(200000, [&](std::size_t i) { return (r[i] & 3) * 60; }),
        pattern(300000,
                [&](std::size_t i) {
                    return (i / 128 + i / 4096) % 3 == 0 ? 0xFF : (r[i] % 23 == 0 ? 0x0F : 0);
                }),
        pattern(250000, [&](std::size_t i) { return (i / 3 + r[i] % 2) & 0xFF; }),
        pattern(100000, [](std::size_t i) { return (i * i / 97) & 0xFF; }),
        tif_test::noise(12000, 13),
        pattern(12000, [&](std::size_t i) { return (r[i] & 3) + (i / 500); }),
        widening_end(254),
        widening_end(766),
        widening_end(1790),
        // Strips of the short strips' loop (1 to 4 KiB): a run, whose next direct slot is the one
        // just set; two symbols, whose strings grow through the hash; bits of dithered bytes; both
        // ends of the loop's range and one byte past it.
        Bytes(4096, 0x33),
        pattern(4096, [&](std::size_t i) { return r[i] & 1; }),
        pattern(1024, [&](std::size_t i) { return (r[i] & 0x91) | (i / 64 % 2 == 0 ? 0x20 : 0); }),
        pattern(2500, [&](std::size_t i) { return r[i] % 5 == 0 ? r[i + 1] : r[i] & 0x0C; }),
        tif_test::noise(4097, 14),
        clear_before_known_pair(),
    };
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const auto got = tif_test::vorn_compress(inputs[k]);
        EXPECT_EQ(got.out, tif_test::compressor_strip(inputs[k])) << "input " << k;
        EXPECT_EQ(got.count, static_cast<std::int32_t>(got.out.size()));
    }
}

TEST_F(TifCompress, RoundTrips) {
    const std::vector<Bytes> inputs = {
        Bytes(1, 0),
        Bytes(100000, 0x55),
        tif_test::noise(1, 1),
        tif_test::noise(8191, 2),
        tif_test::noise(70000, 3),
        tif_test::photo_like(200000, 4),
    };
    for (const Bytes& in : inputs) {
        const auto a = tif_test::vorn_compress(in);
        const auto b = tif_test::vorn_compress(in);
        EXPECT_EQ(a.out, b.out);  // calls are independent
        EXPECT_EQ(a.count, static_cast<std::int32_t>(a.out.size()));
        const auto back = tif_test::vorn_decode(a.out, static_cast<std::int32_t>(in.size()));
        EXPECT_EQ(back.out, in);
    }
}

// Output goes out in full 8 KiB writes plus one last write. (No strip can come out at exactly
// 8192 bytes: the widths of the codes depend only on their number, and that size falls between
// two lengths the code widths allow; the probe below checks both neighbours.)
TEST_F(TifCompress, OutputAroundOneBlock) {
    struct Case {
        std::size_t input;
        std::int32_t size;
        std::int32_t writes;
    };
    for (const Case& c : {Case{6089, 8191, 1}, Case{6090, 8193, 2}}) {
        const Bytes in = tif_test::noise(c.input, 1);
        vh_fault_arm(VH_FAULT_WRITE, 0, VH_FAULT_FAIL, 0);  // resets the call counter
        const auto r = tif_test::vorn_compress(in);
        EXPECT_EQ(r.count, c.size);
        EXPECT_EQ(vh_fault_calls(VH_FAULT_WRITE), c.writes);
        EXPECT_EQ(tif_test::vorn_decode(r.out, 1 << 16).out, in);
    }
}

TEST_F(TifCompress, AllocationFailures) {
    for (int nth : {1, 2}) {
        vorn_test::reset_host();
        vh_fault_arm(VH_FAULT_ALLOC, nth, VH_FAULT_FAIL, 0);
        vorn_test::MemStream s;
        const VornMemTag tag = Hst_AF_mem_unique_tag_get();
        const Bytes in = tif_test::noise(100, 1);
        std::int32_t count = 100;
        EXPECT_EQ(tif_lzw_strip_compress(s, tag, in.data(), &count), -1000);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(vh_mem_outstanding(tag), 0u);
        EXPECT_EQ(vh_stream_size(s), 0u);
        const auto errs = vorn_test::errors();
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].code, -1000);
        EXPECT_EQ(errs[0].a, 0);
        EXPECT_EQ(errs[0].b, 0);
        EXPECT_STREQ(errs[0].module, "TifLzw");
    }
}

// A short write of a full buffer is reported once (-2071, 0, 8192) and nothing more is written;
// the count holds the full writes that succeeded. A short last write is reported too.
TEST_F(TifCompress, ShortWrites) {
    const Bytes in = tif_test::noise(30000, 5);  // about 40 KiB of output
    struct Case {
        std::int32_t nth;
        std::int32_t count;
        std::int32_t b;
    };
    const auto whole = tif_test::vorn_compress(in);
    const std::int32_t last = whole.count % 8192;
    const std::int32_t last_call = whole.count / 8192 + 1;
    for (const Case& c :
         {Case{1, 0, 8192}, Case{3, 16384, 8192}, Case{last_call, whole.count - last, last}}) {
        for (std::int32_t mode : {VH_FAULT_FAIL, VH_FAULT_SHORT}) {
            vorn_test::reset_host();
            vh_fault_arm(VH_FAULT_WRITE, c.nth, mode, 0);
            vorn_test::MemStream s;
            const VornMemTag tag = Hst_AF_mem_unique_tag_get();
            std::int32_t count = static_cast<std::int32_t>(in.size());
            EXPECT_EQ(tif_lzw_strip_compress(s, tag, in.data(), &count), -2071);
            const std::int32_t short_part =
                mode == VH_FAULT_SHORT && c.nth == last_call ? last / 2 : 0;
            EXPECT_EQ(count, c.count + short_part) << c.nth;
            EXPECT_EQ(vh_mem_outstanding(tag), 0u);
            const auto errs = vorn_test::errors();
            ASSERT_EQ(errs.size(), 1u);
            EXPECT_EQ(errs[0].code, -2071);
            EXPECT_EQ(errs[0].b, c.b);
            EXPECT_LE(vh_fault_calls(VH_FAULT_WRITE), c.nth);  // nothing after the failure
        }
    }
}

}  // namespace
