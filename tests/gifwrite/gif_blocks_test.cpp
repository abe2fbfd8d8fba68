// Byte layouts of the block writers and their short-write reports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "extension_entry/host.h"
#include "gifwrite/gif_write.h"
#include "support/harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Attaches the extension and clears the host before each test. Afterwards the host's contract log
// must be empty, so a writer that produces the right bytes but breaks a host rule still fails.
class GifBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running, so no test goes on without the
        // extension.
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
        Hst_IO_byte_order_set(stream, 0);
    }
    void TearDown() override {
        EXPECT_EQ(vorn_test::contract_log(), "");
        vorn_test::reset_host();
    }
    vorn_test::MemStream stream;
};

// Builds the reference framing: a length byte before each piece of up to 255 bytes, then a 0.
// Length 0 gives the terminator alone, 255 gives one piece with no empty one after it, and 256
// gives pieces of 255 and 1, or 259 bytes in all.
Bytes sub_blocks_expected(std::uint32_t length, const Bytes& data) {
    Bytes out;
    for (std::uint32_t offset = 0; offset < length; offset += 255) {
        const std::uint32_t n = std::min<std::uint32_t>(255, length - offset);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + offset, data.begin() + offset + n);
    }
    out.push_back(0);
    return out;
}

// The lengths sit on both sides of one and two full sub-blocks. 65536 is 257 * 255 + 1, so it also
// needs a length held in more than 16 bits.
TEST_F(GifBlocks, SubBlocksSplitAt255) {
    for (std::uint32_t length : {0u, 1u, 254u, 255u, 256u, 510u, 511u, 65536u}) {
        SCOPED_TRACE(length);
        vorn_test::MemStream s;
        Bytes data(length);
        // As 31 is odd, 256 successive values are all different, so a piece taken from a shifted
        // offset can't match by accident.
        for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
        gif_sub_blocks_write(s, length, data.data());
        EXPECT_EQ(Hst_AF_error_check(), 0);
        EXPECT_EQ(s.bytes(), sub_blocks_expected(length, data));
    }
}

// The two bytes of every 16-bit field differ, so swapped bytes or exchanged fields show up in the
// output. The tables run in opposite directions and differ at every index, because i and 255 - i
// never have the same parity.
GIF_HEADER header_sample() {
    GIF_HEADER h{};
    std::memcpy(h.signature, "GIF", 3);
    std::memcpy(h.version, "89a", 3);
    h.screen_width = 0x1234;
    h.screen_height = 0x0102;
    h.background_index = 9;
    h.aspect_ratio = 49;
    h.image_left = 0x0304;
    h.image_top = 0x0506;
    h.image_width = 0x0708;
    h.image_height = 0x090A;
    for (std::uint32_t i = 0; i < kGifColorTableBytes; ++i) {
        h.global_table[i] = static_cast<std::uint8_t>(i);
        h.local_table[i] = static_cast<std::uint8_t>(255 - i);
    }
    return h;
}

TEST_F(GifBlocks, HeaderScreenAndDescriptorLayouts) {
    GIF_HEADER h = header_sample();
    auto descriptor_write = [](VornHandle s, const GIF_HEADER* hd) {
        return gif_image_descriptor_write(s, hd);
    };
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::function<std::int32_t(VornHandle, const GIF_HEADER*)> write;
        Bytes fixed;
        std::size_t table_bytes;
        // Points into h, so h has to outlive the cases and its tables must not change. The loop
        // alters just the flags.
        const std::uint8_t* table;
    };
    // The table length follows from the flags: 0x87 has size bits 7, giving 3 * 2^8 = 768 bytes,
    // and 0xC5 has 5, giving 3 * 2^6 = 192. 0x7F has size bits 7 as well, but with bit 7 clear no
    // table may follow.
    const Case cases[] = {
        {"header", 0, gif_header_write, {'G', 'I', 'F', '8', '9', 'a'}, 0, nullptr},
        {"screen without table",
         0x00,
         gif_screen_write,
         {0x34, 0x12, 0x02, 0x01, 0x00, 9, 49},
         0,
         nullptr},
        {"screen 0x87",
         0x87,
         gif_screen_write,
         {0x34, 0x12, 0x02, 0x01, 0x87, 9, 49},
         768,
         h.global_table},
        {"screen 0x7F, no table flag",
         0x7F,
         gif_screen_write,
         {0x34, 0x12, 0x02, 0x01, 0x7F, 9, 49},
         0,
         nullptr},
        {"descriptor 0x40",
         0x40,
         descriptor_write,
         {0x2C, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0x40},
         0,
         nullptr},
        {"descriptor 0xC5",
         0xC5,
         descriptor_write,
         {0x2C, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0xC5},
         192,
         h.local_table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::MemStream s;
        // With byte order 0 words go out low byte first, so width 0x1234 becomes 34 12.
        Hst_IO_byte_order_set(s, 0);
        // Both flag fields get the same value so that one loop can serve the screen and the
        // descriptor writer.
        h.screen_flags = c.flags;
        h.image_flags = c.flags;
        EXPECT_EQ(c.write(s, &h), 0);
        Bytes expected = c.fixed;
        if (c.table != nullptr) expected.insert(expected.end(), c.table, c.table + c.table_bytes);
        EXPECT_EQ(s.bytes(), expected);
    }
}

TEST_F(GifBlocks, ExtensionLayouts) {
    // Packed 0x109 keeps its low byte; delay 300 is 2C 01.
    const GifGraphicControlRecord gce{0xF9, 0x109, 300, 7, {}};
    Bytes text_data{'h', 'i'};
    // Several values are wider than their fields and must be cut to the low bytes: 0x10203 is
    // written as 03 02, 0x106 as 06, 0x1FF as FF and 0x100 as 00.
    const GifPlainTextRecord text{0x01, 0x10203, 2,     3, 0x0405,          0x106,
                                  7,    0x1FF,   0x100, 2, text_data.data()};
    Bytes comment_data(256, 'c');
    const GifCommentRecord comment{0xFE, 256, comment_data.data()};
    Bytes app_data{1, 2, 3};
    // Zero bytes inside the identifier and the code must be written like any others. A writer that
    // treated them as strings would stop at the first one and shift the rest.
    GifApplicationRecord app{
        0xFF, {'N', 0, 'T', 'S', 0, 'A', 'P', 0}, {'2', 0, '0'}, 0, 3, app_data.data()};
    // No data and a null pointer still give a well-formed block of introducer, label and
    // terminator.
    const GifCommentRecord empty_comment{0xFE, 0, nullptr};

    struct Case {
        const char* name;
        std::function<std::int32_t(VornHandle)> write;
        Bytes expected;
    };
    Bytes comment_expected{0x21, 0xFE};
    const Bytes comment_blocks = sub_blocks_expected(256, comment_data);
    comment_expected.insert(comment_expected.end(), comment_blocks.begin(), comment_blocks.end());
    const Case cases[] = {
        {"graphic control",
         [&](VornHandle s) { return gif_control_ext_write(s, &gce); },
         {0x21, 0xF9, 0x04, 0x09, 0x2C, 0x01, 0x07, 0x00}},
        {"plain text",
         [&](VornHandle s) { return gif_text_ext_write(s, &text); },
         {0x21, 0x01, 0x0C, 0x03, 0x02, 0x02, 0x00, 0x03, 0x00, 0x05, 0x04, 0x06, 0x07, 0xFF, 0x00,
          0x02, 'h', 'i', 0x00}},
        {"comment of 256", [&](VornHandle s) { return gif_comment_ext_write(s, &comment); },
         comment_expected},
        {"empty comment",
         [&](VornHandle s) { return gif_comment_ext_write(s, &empty_comment); },
         {0x21, 0xFE, 0x00}},
        {"application with zero bytes",
         [&](VornHandle s) { return gif_app_ext_write(s, &app); },
         {0x21, 0xFF, 0x0B, 'N', 0, 'T', 'S', 0, 'A', 'P', 0, '2', 0, '0', 0x03, 1, 2, 3, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::MemStream s;
        Hst_IO_byte_order_set(s, 0);
        EXPECT_EQ(c.write(s), 0);
        EXPECT_EQ(s.bytes(), c.expected);
    }
}

// Every write of a block failing in turn: the fixed part is still issued whole, the report
// carries the block's values, and nothing follows a short fixed part.
TEST_F(GifBlocks, ShortWritesReported) {
    GIF_HEADER h = header_sample();
    // Tables of 4 and 2 entries; each goes out in a single write, hence the one tail write in the
    // cases below.
    h.screen_flags = 0x81;
    h.image_flags = 0x80;
    const GifGraphicControlRecord gce{0xF9, 0, 0, 0, {}};
    // 300 bytes make sub-blocks of 255 and 45. Each takes a write for the length and one for the
    // data, which gives the 4 tail writes.
    Bytes data(300, 'd');
    const GifPlainTextRecord text{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 300, data.data()};
    const GifCommentRecord comment{0xFE, 300, data.data()};
    const GifApplicationRecord app{0xFF, {}, {}, 0, 300, data.data()};

    struct Case {
        const char* name;
        std::function<std::int32_t(VornHandle)> write;
        std::int32_t fixed_writes;  // writes of the fixed part
        std::int32_t fixed_bytes;
        std::int32_t tail_writes;  // colour table or sub-block writes after it
        std::int32_t tail_code;
        std::int32_t b;  // second value of the -2072 report
        bool a_is_sum;
    };
    // The fixed counts are one write per field. The application block, for example, takes 5 writes
    // for 1 + 1 + 1 + 8 + 3 = 14 bytes. A change in how a writer groups its fields means changing
    // these numbers, even if the bytes stay the same.
    const Case cases[] = {
        {"header", [&](VornHandle s) { return gif_header_write(s, &h); }, 2, 6, 0, 0, 0, false},
        {"screen", [&](VornHandle s) { return gif_screen_write(s, &h); }, 5, 7, 1,
         kErrGifShortColorTable, 0, false},
        {"descriptor", [&](VornHandle s) { return gif_image_descriptor_write(s, &h); }, 6, 10, 1,
         kErrGifShortColorTable, 0, false},
        {"graphic control", [&](VornHandle s) { return gif_control_ext_write(s, &gce); }, 7, 8, 0,
         0, 249, false},
        {"plain text", [&](VornHandle s) { return gif_text_ext_write(s, &text); }, 11, 15, 4,
         kErrShortDataBlock, 0, true},
        {"comment", [&](VornHandle s) { return gif_comment_ext_write(s, &comment); }, 2, 2, 4,
         kErrShortDataBlock, 254, false},
        {"application", [&](VornHandle s) { return gif_app_ext_write(s, &app); }, 5, 14, 4,
         kErrShortDataBlock, 255, true},
    };
    for (const Case& c : cases) {
        for (std::int32_t nth = 1; nth <= c.fixed_writes + c.tail_writes; ++nth) {
            SCOPED_TRACE(std::string(c.name) + " write " + std::to_string(nth));
            vorn_test::reset_host();
            vorn_test::MemStream s;
            Hst_IO_byte_order_set(s, 0);
            vh_fault_arm(VH_FAULT_WRITE, nth, VH_FAULT_FAIL, 0);
            const std::int32_t status = c.write(s);
            EXPECT_NE(status, 0);
            const auto errors = vorn_test::errors();
            // Exactly one report per failure: a short fixed part must not bring a second error
            // from the tail.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_STREQ(errors[0].module, "Gifwrite");
            const std::int32_t calls = vh_fault_calls(VH_FAULT_WRITE);
            if (nth <= c.fixed_writes) {
                EXPECT_EQ(errors[0].code, kErrGifShortFixedBlock);
                // Fields after the failing one are still issued, but a table or sub-block write
                // would raise the count above fixed_writes.
                EXPECT_EQ(calls, c.fixed_writes) << "the fixed part is issued whole";
                EXPECT_EQ(errors[0].b, c.b);
                if (c.a_is_sum) {
                    // For these blocks the first value is the number of bytes that reached the
                    // stream. If just the 8-byte identifier of the application block is refused,
                    // it is 14 - 8 = 6.
                    EXPECT_EQ(errors[0].a, static_cast<std::int32_t>(s.bytes().size()));
                    EXPECT_LT(errors[0].a, c.fixed_bytes);
                }
            } else {
                EXPECT_EQ(errors[0].code, c.tail_code);
                if (c.tail_code == kErrShortDataBlock) {
                    // The failing sub-block is the last one written; the terminator follows.
                    EXPECT_EQ(calls, nth + ((nth - c.fixed_writes) % 2 == 1 ? 2 : 1));
                    // A host whose writes keep failing once one failed refuses it too.
                    VhStreamBehaviour b{};
                    vh_stream_behaviour_get(s, &b);
                    if (b.sticky_write == 0) {
                        EXPECT_EQ(s.bytes().back(), 0x00);
                    }
                }
            }
        }
    }
}

}  // namespace
