// Extension blocks as records and tags, graphic control values and the image attributes.
#include <cstring>
#include <string>

#include "gifread_fixture.h"

namespace gif_test {
namespace {

// Reads blob i of a tag on h as a Record. A size mismatch only fails the test and the pointer is
// still returned; a missing blob gives null with no failure here, so callers assert the result
// before they read through it.
template <typename Record>
const Record* record_at(VornHandle h, std::int32_t tag, std::int32_t i) {
    std::uint32_t size = 0;
    const auto* r = static_cast<const Record*>(vh_tag_blob(h, tag, i, &size));
    if (r != nullptr) {
        EXPECT_EQ(size, sizeof(Record));
    }
    return r;
}

// Value 0 of a tag. When the tag is absent the expectation fails and 0xDEAD is returned, so the
// caller's own comparison shows a value that no count in these tests has.
std::uint32_t word_tag(VornHandle h, std::int32_t tag) {
    std::uint32_t v = 0xDEAD;
    EXPECT_TRUE(vh_tag_value(h, tag, 0, &v)) << tag;
    return v;
}

// A page carries the blocks that stand between the previous image and its own: two graphic
// controls and a comment for page 1, an empty comment and a plain text block for page 2.
TEST_F(GifReadTest, RecordsBeforeEachImage) {
    Bytes g = screen(4, 4, 0x80, ramp_table(2));
    graphic_control(g, 0x04, 7, 1);
    // A delay of 300 does not fit in one byte, so a reader that took only the low byte would
    // report 44. The second control must also stay a record of its own and not replace the first.
    graphic_control(g, 0x09, 300, 2);
    // 300 characters go out as sub-blocks of 255 and 45, which the record must join into one run.
    comment(g, std::string(300, 'x'), 255);
    image(g, 1, 1, {1}, 2);
    comment(g, "", 255);  // an empty chain: first size byte 0
    // Size byte 12, four 16-bit values 1 to 4 with the low byte first, four single bytes 5 to 8,
    // then one sub-block of two characters and the terminator. Every field has a different value,
    // so swapped fields show.
    const Bytes text = {0x21, 0x01, 12, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 2, 'h', 'i', 0};
    g.insert(g.end(), text.begin(), text.end());
    image(g, 1, 1, {0}, 2);
    g.push_back(0x3B);

    vorn_test::MemStream s1(g);
    ASSERT_EQ(header_read(s1, 1).status, 0);
    EXPECT_EQ(word_tag(s1, TAG_GIF_EXTENSION_COUNT), 3u);
    ASSERT_EQ(vh_tag_count(s1, TAG_GIF_EXTENSION), 3);
    const auto* gc0 = record_at<GifGraphicControlRecord>(s1, TAG_GIF_EXTENSION, 0);
    const auto* gc1 = record_at<GifGraphicControlRecord>(s1, TAG_GIF_EXTENSION, 1);
    ASSERT_TRUE(gc0 && gc1);
    EXPECT_EQ(gc0->label, 0xF9u);
    EXPECT_EQ(gc0->packed, 4u);
    EXPECT_EQ(gc0->delay, 7u);
    EXPECT_EQ(gc1->delay, 300u);
    EXPECT_EQ(gc1->transparent_index, 2);
    const auto* c = record_at<GifCommentRecord>(s1, TAG_GIF_EXTENSION, 2);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, 0xFEu);
    ASSERT_EQ(c->length, 300u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->data), 300), std::string(300, 'x'));

    // A second stream over the same bytes, so that tags left by the page 1 call cannot enter the
    // counts for page 2.
    vorn_test::MemStream s2(g);
    ASSERT_EQ(header_read(s2, 2).status, 0);
    EXPECT_EQ(word_tag(s2, TAG_GIF_EXTENSION_COUNT), 2u);
    const auto* empty = record_at<GifCommentRecord>(s2, TAG_GIF_EXTENSION, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length, 0u);
    EXPECT_EQ(empty->data, nullptr);
    const auto* t = record_at<GifPlainTextRecord>(s2, TAG_GIF_EXTENSION, 1);
    ASSERT_TRUE(t);
    const std::uint32_t fields[] = {t->grid_left,        t->grid_top,        t->grid_width,
                                    t->grid_height,      t->cell_width,      t->cell_height,
                                    t->foreground_index, t->background_index};
    const std::uint32_t expect[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(fields, expect, sizeof expect));
    ASSERT_EQ(t->length, 2u);
    EXPECT_EQ(t->data[0], 'h');
}

TEST_F(GifReadTest, ApplicationBlockSizes) {
    // The walk stays in step whatever the size byte; at most 3 authentication bytes are kept.
    struct Case {
        std::size_t size;
        const char* identifier;  // expected, 8 bytes
        const char* auth;        // expected, 3 bytes
    } cases[] = {
        {11, "ABCDEFGH", "IJK"},        {14, "ABCDEFGH", "IJK"},
        {9, "ABCDEFGH", "I\0\0"},       {8, "ABCDEFGH", "\0\0\0"},
        {3, "ABC\0\0\0\0\0", "\0\0\0"}, {0, "\0\0\0\0\0\0\0\0", "\0\0\0"},
    };
    const std::string letters = "ABCDEFGHIJKLMN";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        vorn_test::reset_host();
        Bytes g = screen(4, 4, 0x80, ramp_table(2));
        application(g,
                    Bytes(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(c.size)),
                    {3, 1, 0});
        image(g, 1, 1, {1}, 2);
        g.push_back(0x3B);
        vorn_test::MemStream s(g);
        ASSERT_EQ(header_read(s).status, 0) << ::testing::PrintToString(vorn_test::error_codes());
        const auto* a = record_at<GifApplicationRecord>(s, TAG_GIF_EXTENSION, 0);
        ASSERT_TRUE(a);
        EXPECT_EQ(0, std::memcmp(a->identifier, c.identifier, 8));
        EXPECT_EQ(0, std::memcmp(a->auth_code, c.auth, 3));
        ASSERT_EQ(a->length, 3u);
        EXPECT_EQ(a->data[0], 3);
        // Page counting has to pass the same block on a fresh stream; losing step on an odd size
        // byte would miss the image or report an error.
        std::int32_t count = 0;
        vorn_test::MemStream sc(g);
        EXPECT_EQ(GIF_page_count(sc, 0, &count), 0);
        EXPECT_EQ(count, 1);
    }
}

// 70,000 bytes make 274 full sub-blocks and one of 130. A length cut to 16 bits would come out as
// 4,464.
TEST_F(GifReadTest, LongChainKeptWhole) {
    // 70,000 bytes in sub-blocks of 255: more than a 16-bit length holds.
    Bytes data(70000);
    // i * 7 alone repeats every 256 bytes; the slowly growing i / 251 breaks that period, so a
    // piece that is lost, doubled or moved changes the values compared below.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    Bytes g = screen(4, 4, 0x80, ramp_table(2));
    g.push_back(0x21);
    g.push_back(0xFE);
    sub_blocks(g, data);
    image(g, 1, 1, {1}, 2);
    g.push_back(0x3B);
    vorn_test::MemStream s(g);
    ASSERT_EQ(header_read(s).status, 0);
    const auto* c = record_at<GifCommentRecord>(s, TAG_GIF_EXTENSION, 0);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->length, data.size());
    EXPECT_EQ(Bytes(c->data, c->data + c->length), data);
}

// A full read goes past the image: it collects the comment behind it under the trailing tags and
// ends after the trailer, at the end of the stream. The graphic control before the image supplies
// the transparent colour and the delay.
TEST_F(GifReadTest, TrailingBlocksAndAttributes) {
    Bytes g = screen(4, 4, 0x81, ramp_table(4));
    graphic_control(g, 0x01, 25, 3);
    image(g, 2, 1, {3, 2}, 2);
    comment(g, "after");
    g.push_back(0x3B);
    vorn_test::MemStream s(g);
    GIF_PARAMS p{0, 0, 0};
    ASSERT_EQ(GIF_read(s, &p, 1, 0), 0);
    EXPECT_EQ(s.tell(), static_cast<std::int32_t>(g.size()));
    EXPECT_EQ(word_tag(s, TAG_GIF_TRAILING_EXTENSION_COUNT), 1u);
    const auto* c = record_at<GifCommentRecord>(s, TAG_GIF_TRAILING_EXTENSION, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->data), c->length), "after");
    std::uint8_t bgr[3] = {};
    ASSERT_NE(Hst_IO_attribute_get(s, kAttrTransparentColor, bgr), 0);
    EXPECT_EQ(bgr[0], 9);  // table entry 3 is (3, 6, 9)
    EXPECT_EQ(bgr[2], 3);
    VornWord delay = 0;
    ASSERT_NE(Hst_IO_attribute_get(s, kAttrDelay, &delay), 0);
    EXPECT_EQ(delay, 25u);
    std::uint32_t words[5] = {};
    ASSERT_NE(Hst_IO_attribute_get(s, kAttrFrameWords, words), 0);
    const std::uint32_t expect[5] = {0, 1, 0, 1, 2};
    EXPECT_EQ(0, std::memcmp(words, expect, sizeof words));
    EXPECT_EQ(bitmap_row(s, 0, 1), Bytes{0x32});  // 4 bits: 3 then 2
}

TEST_F(GifReadTest, TransparencyCases) {
    // The low three bits n of screen_flags stand for 2^(n+1) entries: 0x81 has 4, so index 3 is
    // the last valid one and 4 is out. Without bit 0x80 no table is sent, and the limit is that of
    // the default table, 2 entries for 0x00 and 16 for 0x03. For 0x01 no table is active, so even
    // index 0 gives no colour.
    struct Case {
        const char* name;
        std::uint8_t screen_flags;
        std::uint8_t packed;
        std::uint8_t index;
        bool transparent;  // attribute 1 expected
    } cases[] = {
        {"flag clear", 0x81, 0x00, 1, false},
        {"index in table", 0x81, 0x01, 3, true},
        {"index beyond global table", 0x81, 0x01, 4, false},
        {"index beyond 2-entry default", 0x00, 0x01, 2, false},
        {"index in 16-entry default", 0x03, 0x01, 9, true},
        {"no active table", 0x01, 0x01, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::reset_host();
        // Table bytes may be added only when bit 0x80 announces them; otherwise the reader would
        // take them for blocks.
        Bytes g =
            screen(4, 4, c.screen_flags, (c.screen_flags & 0x80) != 0 ? ramp_table(4) : Bytes{});
        graphic_control(g, c.packed, 5, c.index);
        image(g, 1, 1, {0}, 2);
        g.push_back(0x3B);
        vorn_test::MemStream s(g);
        GIF_PARAMS p{0, 0, 0};
        ASSERT_EQ(GIF_read(s, &p, 1, 0), 0);
        std::uint8_t bgr[3] = {};
        EXPECT_EQ(Hst_IO_attribute_get(s, kAttrTransparentColor, bgr) != 0, c.transparent);
        VornWord delay = 0;
        // The delay is set in every case, also when the transparent index is rejected.
        EXPECT_NE(Hst_IO_attribute_get(s, kAttrDelay, &delay), 0);
        EXPECT_EQ(delay, 5u);
    }
}

TEST_F(GifReadTest, TrailingWalkEnds) {
    // Each tail follows a complete image. The next image's descriptor is cut short on purpose: its
    // first byte ends the walk, so the rest is not needed. In the stray byte case a valid empty
    // comment comes first, and its record is still not published once the walk fails.
    struct Case {
        const char* name;
        Bytes tail;
        std::vector<std::int32_t> codes;
        std::int32_t records;  // -1: tag 1513 not published
    } cases[] = {
        {"trailer", {0x3B}, {}, 0},
        {"next image", {0x2C, 0, 0}, {}, 0},
        {"no trailer", {}, {kErrGifUnreadableIntroducer}, -1},
        {"stray byte", {0x21, 0xFE, 0, 0x00}, {kErrGifMalformedBlock}, -1},
        {"bad label", {0x21, 0x07}, {kErrGifMalformedBlock}, -1},
        {"comment then trailer", {0x21, 0xFE, 1, 'a', 0, 0x3B}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::reset_host();
        Bytes g = screen(4, 4, 0x80, ramp_table(2));
        image(g, 1, 2, {1, 1}, 2);
        g.insert(g.end(), c.tail.begin(), c.tail.end());
        vorn_test::MemStream s(g);
        GIF_PARAMS p{0, 0, 0};
        const std::int32_t status = GIF_read(s, &p, 1, 0);
        EXPECT_EQ(status != 0, !c.codes.empty());
        EXPECT_EQ(vorn_test::error_codes(), c.codes);
        EXPECT_EQ(vh_bitmap_rows_set(s), 2);  // the rows came before the failure
        // The count is published only when the walk ends properly, and then even if it is 0; a
        // failed walk leaves no tag at all.
        EXPECT_EQ(vh_tag_count(s, TAG_GIF_TRAILING_EXTENSION_COUNT), c.records < 0 ? 0 : 1);
        if (c.records >= 0) {
            EXPECT_EQ(word_tag(s, TAG_GIF_TRAILING_EXTENSION_COUNT), std::uint32_t(c.records));
        }
        if (status != 0) {
            // A failure puts the stream back where the call began, although the rows have already
            // been delivered.
            EXPECT_EQ(s.tell(), 0);
        }
    }
}

TEST_F(GifReadTest, HostWithoutTags) {
    Bytes g = screen(4, 4, 0x80, ramp_table(2));
    graphic_control(g, 0x01, 9, 1);
    image(g, 1, 1, {1}, 2);
    comment(g, "never read");
    g.push_back(0x3B);
    vorn_test::MemStream s(g);
    // Switches tag support off for this handle before the call.
    vh_tags_switches(s, 0, -1);
    GIF_PARAMS p{0, 0, 0};
    ASSERT_EQ(GIF_read(s, &p, 1, 0), 0);
    for (std::int32_t tag = TAG_GIF_ASPECT_RATIO; tag <= TAG_GIF_TRAILING_EXTENSION; ++tag) {
        EXPECT_EQ(vh_tag_count(s, tag), 0) << tag;
    }
    // The collected graphic control still sets the attributes; the stream stops after the data.
    std::uint8_t bgr[3] = {};
    EXPECT_NE(Hst_IO_attribute_get(s, kAttrTransparentColor, bgr), 0);
    // The trailing comment takes 14 bytes: introducer, label, size byte, 10 characters and
    // terminator. Less these and the trailer, the position is just behind the image data, so the
    // trailing blocks were not walked.
    EXPECT_EQ(s.tell(), static_cast<std::int32_t>(g.size()) - 1 - 14);
}

}  // namespace
}  // namespace gif_test
