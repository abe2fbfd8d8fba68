// The strip decoder: both packings, the width switch points, Clear, the table held at 4095,
// capacity, the end of the stream, strips back to back, and a differential check of the fast
// decoder against the literal walk on valid, random and damaged strips.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "tif_test_util.h"

namespace {

using tif_test::Bytes;

class TifStrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Clear, 300 (undefined: its low byte), A, 41 B, Z (which defines 300 = BZ), the codes 301 to 306
// (each the code being defined: Z x2 to Z x7), 258, 307, end.
std::vector<std::uint32_t> tif_stale_first_codes() {
    std::vector<std::uint32_t> codes{256, 300, 'A'};
    codes.insert(codes.end(), 41, 'B');
    codes.push_back('Z');
    for (std::uint32_t c = 301; c <= 306; ++c) codes.push_back(c);
    codes.insert(codes.end(), {258, 307, 257});
    return codes;
}

// The codes packed both ways decode as the literal walk decodes them: the same bytes, the same
// stream position. label names the case in a failure.
void tif_expect_literal(const std::vector<std::uint32_t>& codes, std::uint32_t label) {
    for (bool lsb : {false, true}) {
        const Bytes strip = tif_test::pack_codes(codes, lsb);
        const auto ref = tif_test::ref_decode(strip, 1 << 20);
        const auto got = tif_test::vorn_decode(strip, 1 << 20);
        EXPECT_EQ(got.out, ref.out) << label << " " << lsb;
        EXPECT_EQ(got.position, static_cast<std::int32_t>(ref.consumed)) << label << " " << lsb;
    }
}

struct CodeCase {
    const char* name;
    std::vector<std::uint32_t> codes;
    std::string expected;
};

TEST_F(TifStrip, CodeSequencesInBothPackings) {
    const std::vector<CodeCase> cases = {
        {"single root", {256, 'A', 257}, "A"},
        {"no leading clear", {'A', 'B', 258, 257}, "ABAB"},
        {"string of the code being defined", {256, 'A', 258, 257}, "AAA"},
        {"code above the next free one", {256, 'A', 300, 257}, "AAA"},
        {"clear mid-strip", {256, 'A', 'B', 258, 256, 'C', 'D', 258, 257}, "ABABCDCD"},
        {"first code after clear above 255 writes its low byte", {256, 0x141, 'B', 257}, "AB"},
        {"undefined chain ends the strip", {256, 300, 'A', 258, 'C', 257}, ",A"},
        {"missing end code", {256, 'x', 'y', 258}, "xyxy"},
        // The worked example of the README: strings grow from one to eight bytes (a string of
        // eight stands in the output and is copied from there), then a root and that string again.
        {"strings of eight bytes and more",
         {256, 'A', 258, 259, 260, 261, 262, 263, 264, 'B', 264, 257},
         std::string(36, 'A') + "B" + std::string(8, 'A')},
        // 258 is built on 300 before 300 is defined (as "BZ"), so its string begins with B while
        // the table's first byte of 258 is still 0. The entry defined when 258 follows a string of
        // 7 bytes ends in that 0, not in the B written after those 7 bytes.
        {"an entry after a walked code ends in the table's byte", tif_stale_first_codes(),
         ",A" + std::string(41, 'B') + "Z" + std::string(2 + 3 + 4 + 5 + 6 + 7, 'Z') + "BZA" +
             std::string(7, 'Z') + std::string(1, '\0')},
    };
    for (const CodeCase& c : cases) {
        // Without a leading Clear a strip is always read MSB-first.
        for (bool lsb : {false, c.codes[0] == 256}) {
            SCOPED_TRACE(std::string(c.name) + (lsb ? " LSB" : " MSB"));
            const Bytes strip = tif_test::pack_codes(c.codes, lsb);
            const auto r = tif_test::vorn_decode(strip, 100);
            EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.expected);
            EXPECT_EQ(r.result, 0);
        }
    }
}

TEST_F(TifStrip, PackingIsToldByTheFirstTwoBytes) {
    const Bytes lsb = tif_test::pack_codes({256, 'A', 257}, true);
    const Bytes msb = tif_test::pack_codes({256, 'A', 257}, false);
    EXPECT_EQ(lsb[0], 0x00);
    EXPECT_EQ(lsb[1] & 1, 1);
    EXPECT_EQ(msb[0], 0x80);
    EXPECT_EQ(msb, (Bytes{0x80, 0x10, 0x60, 0x20}));
}

// Data long enough to pass every switch point and a table-full Clear; each packing is read at
// its own switch points, so decoding also shows the widths were taken at the right code.
TEST_F(TifStrip, WidthSwitchPointsAndTableResets) {
    const Bytes data = tif_test::photo_like(60000, 3);
    for (bool lsb : {false, true}) {
        SCOPED_TRACE(lsb ? "LSB" : "MSB");
        const Bytes strip = tif_test::pack_codes(tif_test::lzw_codes(data), lsb);
        const auto r = tif_test::vorn_decode(strip, static_cast<std::int32_t>(data.size()) + 1);
        EXPECT_EQ(r.out, data);
        EXPECT_EQ(r.position, static_cast<std::int32_t>(strip.size()));
    }
}

TEST_F(TifStrip, CapacityStopsTheStripAndGivesUnreadBytesBack) {
    const Bytes data = tif_test::photo_like(20000, 5);
    const Bytes strip = tif_test::pack_codes(tif_test::lzw_codes(data), false);
    for (std::int32_t cap : {0, 1, 2, 1000, 8191, 19999}) {
        SCOPED_TRACE(cap);
        const auto r = tif_test::vorn_decode(strip, cap);
        const auto ref = tif_test::ref_decode(strip, cap);
        EXPECT_EQ(r.out, Bytes(data.begin(), data.begin() + cap));
        EXPECT_EQ(r.position, static_cast<std::int32_t>(ref.consumed));
        EXPECT_TRUE(r.past_capacity_intact);
    }
}

// Strings of many different bytes, long enough to be copied from where they stand in the output:
// a short random block repeated, each copy with one byte changed, so that the table's strings grow
// to dozens of bytes; cut by capacities at every offset of a long string.
TEST_F(TifStrip, LongStringsOfDifferentBytes) {
    const Bytes block = tif_test::noise(37, 4);
    Bytes data;
    for (int copy = 0; copy < 400; ++copy) {
        Bytes b = block;
        b[static_cast<std::size_t>(copy) % b.size()] ^= static_cast<std::uint8_t>(copy);
        data.insert(data.end(), b.begin(), b.end());
    }
    for (bool lsb : {false, true}) {
        SCOPED_TRACE(lsb ? "LSB" : "MSB");
        const Bytes strip = tif_test::pack_codes(tif_test::lzw_codes(data), lsb);
        EXPECT_EQ(tif_test::vorn_decode(strip, static_cast<std::int32_t>(data.size())).out, data);
        for (std::int32_t cap = 9000; cap < 9040; ++cap) {
            const auto r = tif_test::vorn_decode(strip, cap);
            ASSERT_EQ(r.out, Bytes(data.begin(), data.begin() + cap)) << cap;
            ASSERT_TRUE(r.past_capacity_intact) << cap;
            ASSERT_EQ(r.position,
                      static_cast<std::int32_t>(tif_test::ref_decode(strip, cap).consumed))
                << cap;
        }
    }
}

// A long string followed by short ones where the capacity ends: 30 A's (the codes 258 to 286 each
// define the next longer run), B, X, Y, then 286 again and C, D, E, F..., so that the long string
// and three short ones come in one group of the common-code loop. Every capacity around its end
// stops the strip there, and nothing is stored behind it.
TEST_F(TifStrip, CapacityEndingBehindALongString) {
    std::vector<std::uint32_t> codes{256, 'A'};
    for (std::uint32_t c = 258; c <= 286; ++c) codes.push_back(c);
    codes.insert(codes.end(), {'B', 'X', 'Y', 286, 'C', 'D', 'E'});
    codes.insert(codes.end(), 100, 'F');
    codes.push_back(257);
    std::string text(465, 'A');
    text += "BXY" + std::string(30, 'A') + "CDE" + std::string(100, 'F');
    const Bytes data(text.begin(), text.end());
    for (bool lsb : {false, true}) {
        const Bytes strip = tif_test::pack_codes(codes, lsb);
        for (std::int32_t cap = 490; cap < 520; ++cap) {
            SCOPED_TRACE(std::to_string(cap) + (lsb ? " LSB" : " MSB"));
            const auto r = tif_test::vorn_decode(strip, cap);
            EXPECT_EQ(r.out, Bytes(data.begin(), data.begin() + cap));
            EXPECT_TRUE(r.past_capacity_intact);
        }
    }
}

TEST_F(TifStrip, StreamEndingEarlyKeepsWhatWasDecoded) {
    const Bytes data = tif_test::photo_like(5000, 9);
    Bytes strip = tif_test::pack_codes(tif_test::lzw_codes(data), false);
    strip.resize(strip.size() / 2);
    const auto r = tif_test::vorn_decode(strip, 5000);
    const auto ref = tif_test::ref_decode(strip, 5000);
    EXPECT_EQ(r.out, ref.out);
    EXPECT_EQ(r.position, static_cast<std::int32_t>(strip.size()));  // every byte was taken
    EXPECT_EQ(r.position, static_cast<std::int32_t>(ref.consumed));
    EXPECT_GT(r.out.size(), 0u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + static_cast<long>(r.out.size())), r.out);
    EXPECT_TRUE(vorn_test::error_codes().empty());
}

// A strip that ends the stream, on hosts that read in pieces or move nothing when asked for more
// than remains (one built on fread(buffer, n, 1, file)): the last block read asks for more than
// remains, and every byte the stream holds must still be decoded, the stream standing where it
// does under the default host; and on hosts that refuse relative seeks backwards, where the bytes
// read ahead of a strip that ends early are still given back.
TEST_F(TifStrip, StripEndingTheStreamUnderEveryHost) {
    struct Host {
        const char* name;
        VhStreamBehaviour b;
    };
    const Host hosts[] = {{"reads of 1 byte", {1, 0, 0, 0}},
                          {"reads of 1024 bytes", {1024, 0, 0, 0}},
                          {"all-or-nothing reads", {0, 1, 0, 0}},
                          {"relative seeks backwards refused", {0, 0, 1, 0}}};
    for (const std::size_t n : {60u, 5000u, 8192u * 3 / 2, 40000u}) {
        const Bytes data = tif_test::noise(n, static_cast<std::uint32_t>(n));
        for (const bool lsb : {false, true}) {
            const Bytes strip = tif_test::pack_codes(tif_test::lzw_codes(data), lsb);
            for (const bool cut : {false, true}) {  // with its end code, or the stream cut short
                const Bytes bytes = cut ? Bytes(strip.begin(), strip.end() - 7) : strip;
                const auto want = tif_test::vorn_decode(bytes, static_cast<std::int32_t>(n) + 1);
                if (!cut) {
                    ASSERT_EQ(want.out, data);
                }
                for (const Host& host : hosts) {
                    SCOPED_TRACE(std::string(host.name) + ", " + std::to_string(bytes.size()) +
                                 (lsb ? " bytes LSB" : " bytes MSB") + (cut ? ", cut" : ""));
                    const auto r = tif_test::vorn_decode(bytes, static_cast<std::int32_t>(n) + 1,
                                                         nullptr, &host.b);
                    EXPECT_EQ(r.out, want.out);
                    EXPECT_EQ(r.position, want.position);
                    EXPECT_EQ(r.result, 0);
                }
            }
        }
    }
}

// A strip followed by other bytes: the bytes of the block behind the end code are given back, by
// one relative seek on a host that allows it, and all the same on a host that refuses relative
// seeks backwards, so that the stream stands just behind the strip; a host that refuses every
// seek leaves the stream elsewhere, which is reported.
TEST_F(TifStrip, BytesReadAheadAreGivenBack) {
    const Bytes data = tif_test::photo_like(3000, 4);
    for (const bool lsb : {false, true}) {
        Bytes strip = tif_test::pack_codes(tif_test::lzw_codes(data), lsb);
        const std::int32_t length = static_cast<std::int32_t>(strip.size());
        strip.resize(strip.size() + 9000, 0x5A);  // the next strips: the first block is full
        SCOPED_TRACE(lsb ? "LSB" : "MSB");
        // Whatever the variant the suite runs under, a host that allows every seek: one seek back
        // over the two bytes that tell the packing (two byte reads), one block read, and the
        // give-back as one relative seek.
        const VhStreamBehaviour plain_host{0, 0, 0, 0};
        vh_fault_disarm_all();
        const auto plain = tif_test::vorn_decode(strip, 4000, nullptr, &plain_host);
        EXPECT_EQ(plain.out, data);
        EXPECT_EQ(plain.position, length);
        EXPECT_EQ(vh_fault_calls(VH_FAULT_READ), 3);
        EXPECT_EQ(vh_fault_calls(VH_FAULT_SEEK), 2);

        const VhStreamBehaviour no_back{0, 0, 1, 0};
        const auto r = tif_test::vorn_decode(strip, 4000, nullptr, &no_back);
        EXPECT_EQ(r.out, data);
        EXPECT_EQ(r.position, length);
        EXPECT_EQ(r.result, 0);

        vorn_test::reset_host();
        vh_fault_arm(VH_FAULT_SEEK, 1, VH_FAULT_FAIL, 1);
        const auto refused = tif_test::vorn_decode(strip, 4000);
        vh_fault_disarm_all();
        EXPECT_EQ(refused.out, data);  // the rows are right; the position after them is not
        EXPECT_NE(refused.result, 0);
        EXPECT_EQ(vorn_test::error_codes(), std::vector<std::int32_t>{-2453});
        vorn_test::reset_host();
    }
}

TEST_F(TifStrip, StripsOfFewerThanTwoBytes) {
    // Nothing is decoded; a lone byte holds the start of a code that never completes, and counts
    // as taken, as the literal walk takes it.
    for (const Bytes& strip : {Bytes{}, Bytes{0x80}, Bytes{0x00}}) {
        const auto r = tif_test::vorn_decode(strip, 10);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.position, static_cast<std::int32_t>(strip.size()));
        EXPECT_EQ(r.position, static_cast<std::int32_t>(tif_test::ref_decode(strip, 10).consumed));
    }
}

TEST_F(TifStrip, StripsBackToBack) {
    const Bytes a = text("first strip, first strip, first strip");
    const Bytes b = text("second one");
    const Bytes sa = tif_test::pack_codes(tif_test::lzw_codes(a), false);
    const Bytes sb = tif_test::pack_codes(tif_test::lzw_codes(b), true);  // its own packing
    Bytes both = sa;
    both.insert(both.end(), sb.begin(), sb.end());
    vorn_test::MemStream s(both);
    tif_test::Work work;
    Bytes out(100);
    std::int32_t produced = 0;
    // The first strip fills its buffer exactly: its end code is still taken.
    ASSERT_EQ(tif_lzw_strip_decode(s, out.data(), static_cast<std::int32_t>(a.size()), work.areas(),
                                   &produced),
              0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), a);
    EXPECT_EQ(s.tell(), static_cast<std::int32_t>(sa.size()));
    ASSERT_EQ(tif_lzw_strip_decode(s, out.data(), 100, work.areas(), &produced), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), b);
    EXPECT_EQ(s.tell(), static_cast<std::int32_t>(both.size()));
}

// The table held at 4095: no Clear comes, and every further code redefines entry 4095, including
// with itself as prefix (a chain the stack guard ends).
TEST_F(TifStrip, TableHeldAtEntry4095) {
    const Bytes data = tif_test::noise(30000, 11);
    tif_test::EncodeOptions hold;
    hold.hold = true;
    std::vector<std::uint32_t> codes = tif_test::lzw_codes(data, hold);
    codes.insert(codes.end() - 1, {4095, 4095, 4095, 'Q', 4095});
    for (bool lsb : {false, true}) {
        const Bytes strip = tif_test::pack_codes(codes, lsb);
        const auto r = tif_test::vorn_decode(strip, 1 << 20);
        const auto ref = tif_test::ref_decode(strip, 1 << 20);
        EXPECT_EQ(r.out, ref.out);
        EXPECT_EQ(r.position, static_cast<std::int32_t>(ref.consumed));
        ASSERT_GE(r.out.size(), data.size());
        EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + static_cast<long>(data.size())), data);
    }
}

// A code read right after a Clear takes the first byte its entry got in an earlier table, also
// where the codes before the Clear are nearly all roots and the decoder takes them in groups: a
// group that holds a string code defines the entries up to it and leaves those behind it alone.
// Table 1 defines the entries up to about 3200 (the code above the next free one ends a call of
// the common-code loop, and the next call finds the table nearly all roots). Table 2 has a string
// code at each place of a group of sixteen, then Clear. Table 3 begins with the entry behind that
// code's entry, e, so that 258 takes e's first byte from table 1; e is defined again by roots,
// then 258 defines an entry that ends in that byte, which the last code writes.
TEST_F(TifStrip, GroupsOfRootsLeaveTheEntriesAboveNextAsTheyWere) {
    const Bytes r = tif_test::noise(8000, 5);
    for (std::uint32_t place = 0; place < 16; ++place) {
        std::vector<std::uint32_t> codes{256};
        std::size_t k = 0;
        auto roots = [&](std::size_t n) {
            for (; n > 0; --n) codes.push_back(r[k++]);
        };
        roots(1100);
        codes.push_back(1500);
        roots(1900);
        codes.push_back(256);
        roots(1 + 20 + place);
        const std::uint32_t e = kTifCodeFirst + 20 + place + 1;  // behind the entry 258 defines
        codes.insert(codes.end(), {258, 256, e});
        roots(1 + e - kTifCodeFirst);
        codes.insert(codes.end(), {258, e + 1, 257});
        tif_expect_literal(codes, place);
    }
}

// In a table of roots, a string code right after prev grew to 6, 7, 8 or 9 bytes (by codes being
// defined, each prev and its first byte): the entry it defines extends that long prev.
TEST_F(TifStrip, StringAfterALongPrevInATableOfRoots) {
    const Bytes r = tif_test::noise(3000, 9);
    for (std::uint32_t grow : {5u, 6u, 7u, 8u}) {
        std::vector<std::uint32_t> codes{256};
        codes.insert(codes.end(), r.begin(), r.begin() + 2000);
        std::uint32_t next = kTifCodeFirst + 2000 - 1;
        for (std::uint32_t i = 0; i < grow; ++i) codes.push_back(next++);
        codes.push_back(1000);  // a pair of roots
        const std::uint32_t extended = next++;
        codes.insert(codes.end(), r.begin() + 2000, r.begin() + 2100);
        codes.insert(codes.end(), {extended, 257});
        tif_expect_literal(codes, grow);
    }
}

// Input buffer boundaries: strips around 8192 bytes, preceded by lead bytes so that the
// refills fall at every offset of a code.
TEST_F(TifStrip, InputBlockBoundaries) {
    for (std::size_t n : {8190u, 8191u, 8192u, 8193u, 16384u, 16390u}) {
        const Bytes data = tif_test::noise(n * 3 / 2, static_cast<std::uint32_t>(n));
        Bytes strip = tif_test::pack_codes(tif_test::lzw_codes(data), false);
        const auto r = tif_test::vorn_decode(strip, static_cast<std::int32_t>(data.size()) + 1);
        EXPECT_EQ(r.out, data) << n;
        EXPECT_EQ(r.position, static_cast<std::int32_t>(strip.size()));
    }
}

// The decoder against the literal walk: identical bytes and stream position on valid strips,
// random code sequences at the right widths, random bytes and damaged strips; the work areas
// keep what an earlier strip left in them.
TEST_F(TifStrip, DifferentialAgainstTheLiteralWalk) {
    tif_test::Work work;
    std::uint32_t seed = 1;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int cases = 0;
    for (int i = 0; i < 600; ++i) {
        Bytes strip;
        const int kind = i % 4;
        if (kind == 0) {
            std::vector<std::uint32_t> codes{256};
            const std::uint32_t n = rnd() % 6000;
            std::uint32_t hi = 258;
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint32_t r = rnd() % 100;
                codes.push_back(r < 1 ? 256 : (r < 40 ? rnd() % 256 : rnd() % (hi + 3)));
                if (hi < 4095) ++hi;
                if (codes.back() == 256) hi = 258;
            }
            strip = tif_test::pack_codes(codes, (i / 4) % 2 == 1);
        } else if (kind == 1) {
            strip = tif_test::noise(rnd() % 9000, rnd());
            if (i % 8 == 1) strip.insert(strip.begin(), {0x00, 0x01});
        } else {
            const Bytes data = kind == 2 ? tif_test::photo_like(rnd() % 40000, rnd())
                                         : tif_test::noise(rnd() % 30000, rnd());
            strip = tif_test::pack_codes(tif_test::lzw_codes(data), (i / 4) % 2 == 1);
            for (int m = rnd() % 6; m > 0 && !strip.empty(); --m)
                strip[rnd() % strip.size()] ^= static_cast<std::uint8_t>(1u << (rnd() % 8));
        }
        const std::int32_t cap =
            (i % 5 == 0) ? static_cast<std::int32_t>(rnd() % 20000) : (1 << 20);
        const auto ref = tif_test::ref_decode(strip, cap);
        const auto r = tif_test::vorn_decode(strip, cap, &work);
        ASSERT_EQ(r.out, ref.out) << "case " << i;
        ASSERT_EQ(r.position, static_cast<std::int32_t>(ref.consumed)) << "case " << i;
        ASSERT_TRUE(r.past_capacity_intact) << "case " << i;
        ++cases;
    }
    EXPECT_EQ(cases, 600);
    EXPECT_TRUE(vorn_test::contract_log().empty()) << vorn_test::contract_log();
}

}  // namespace
