// Tags: record copies with their data, repeated tags handed out in order, cursors, switches.
#include <cstring>
#include <memory>
#include <vector>

#include "host_test_util.h"
#include "vornlzw/gif_types.h"

namespace {

using vorn_test::MemStream;
using TagTest = HostTest;

// The address of the next record under a number, or null when the host answers 0.
const void* next_record(VornHandle h, std::int32_t number) {
    // Each call that finds a record also moves the host's cursor for that number, so calling twice
    // gives two different records. The last argument is 0 because only an address is fetched; the
    // colour table test passes a 768-byte buffer and its size instead.
    const void* rec = nullptr;
    std::int32_t type = 0;
    if (Hst_IO_tag_get(h, number, &type, &rec, 0) == 0) return nullptr;
    EXPECT_EQ(type, kTagTypeBlob);
    return rec;
}

// Proves that the host keeps its own copy of both the record and the bytes its data pointer leads
// to, so a caller may reuse or free either as soon as the set call returns.
TEST_F(TagTest, RecordDataSurvivesTheCallerFreeingIt) {
    MemStream s;
    auto text = std::make_unique<std::uint8_t[]>(5);
    std::memcpy(text.get(), "hello", 5);
    GifCommentRecord comment{GIF_LABEL_COMMENT, 5, text.get()};
    ASSERT_EQ(Hst_IO_tag_set(s, TAG_GIF_EXTENSION, kTagTypeBlob, &comment, 0), 1);
    // Overwriting before freeing makes a kept pointer show up: freed memory might still read
    // "hello" by luck, but not after it has been filled with 'x'.
    std::memset(text.get(), 'x', 5);
    text.reset();
    comment.length = 99;  // the host copied the record, too

    const auto* got = static_cast<const GifCommentRecord*>(next_record(s, TAG_GIF_EXTENSION));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->label, GIF_LABEL_COMMENT);
    ASSERT_EQ(got->length, 5u);
    EXPECT_EQ(std::memcmp(got->data, "hello", 5), 0);
    std::uint32_t size = 0;
    // Reading by index must give the very address the cursor gave, so there is one stored copy,
    // not a new one per read. The size covers the record structure alone, without the 5 data
    // bytes.
    EXPECT_EQ(vh_tag_blob(s, TAG_GIF_EXTENSION, 0, &size), got);
    EXPECT_EQ(size, sizeof(GifCommentRecord));
    expect_no_contract_breach();
}

// Sets one record of each of the four labels under a single number. The host gets no size from the
// caller, so it has to derive it from the label; a wrong choice would cut a record short or read
// past its end.
TEST_F(TagTest, EveryLabelIsCopiedWithItsOwnSize) {
    MemStream s;
    std::uint8_t payload[3] = {1, 2, 3};
    GifGraphicControlRecord gc{GIF_LABEL_GRAPHIC_CONTROL, 0x05, 300, 7, {0, 0, 0}};
    GifPlainTextRecord pt{GIF_LABEL_PLAIN_TEXT, 1, 2, 3, 4, 5, 6, 7, 8, 3, payload};
    GifApplicationRecord app{GIF_LABEL_APPLICATION,
                             {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E'},
                             {'2', '.', '0'},
                             0,
                             3,
                             payload};
    // Null data is accepted here because the length is 0. The same record with length 4 is refused
    // in RefusedBlobsAreLogged.
    GifCommentRecord empty{GIF_LABEL_COMMENT, 0, nullptr};
    ASSERT_EQ(Hst_IO_tag_set(s, TAG_GIF_TRAILING_EXTENSION, kTagTypeBlob, &gc, 0), 1);
    ASSERT_EQ(Hst_IO_tag_set(s, TAG_GIF_TRAILING_EXTENSION, kTagTypeBlob, &pt, 0), 1);
    ASSERT_EQ(Hst_IO_tag_set(s, TAG_GIF_TRAILING_EXTENSION, kTagTypeBlob, &app, 0), 1);
    ASSERT_EQ(Hst_IO_tag_set(s, TAG_GIF_TRAILING_EXTENSION, kTagTypeBlob, &empty, 0), 1);
    // Plain text and application records both point at this array, so changing it after the calls
    // shows whether their data was copied: the checks below still expect 1, not 9.
    payload[0] = 9;

    // Same order as the set calls above, since index i counts the values of a number in the order
    // they were set.
    const std::uint32_t sizes[] = {sizeof gc, sizeof pt, sizeof app, sizeof empty};
    for (int i = 0; i < 4; ++i) {
        std::uint32_t size = 0;
        EXPECT_NE(vh_tag_blob(s, TAG_GIF_TRAILING_EXTENSION, i, &size), nullptr);
        EXPECT_EQ(size, sizes[i]) << i;
    }
    // The four reads must stay in the order of the set calls, because each cast relies on which
    // record the cursor has reached. Reading by index in the loop above has not moved the cursor.
    const auto* g =
        static_cast<const GifGraphicControlRecord*>(next_record(s, TAG_GIF_TRAILING_EXTENSION));
    const auto* p =
        static_cast<const GifPlainTextRecord*>(next_record(s, TAG_GIF_TRAILING_EXTENSION));
    const auto* a =
        static_cast<const GifApplicationRecord*>(next_record(s, TAG_GIF_TRAILING_EXTENSION));
    const auto* c =
        static_cast<const GifCommentRecord*>(next_record(s, TAG_GIF_TRAILING_EXTENSION));
    ASSERT_TRUE(g && p && a && c);
    // This record holds no pointer, so it can be compared as a whole. The plain text and
    // application records cannot: their data pointers must differ from the caller's.
    EXPECT_EQ(std::memcmp(g, &gc, sizeof gc), 0);
    EXPECT_EQ(p->cell_height, 6u);
    EXPECT_NE(p->data, payload);
    EXPECT_EQ(p->data[0], 1);
    EXPECT_EQ(std::memcmp(a->identifier, "NETSCAPE", 8), 0);
    EXPECT_EQ(a->data[0], 1);
    EXPECT_EQ(c->data, nullptr);
    expect_no_contract_breach();
}

// Each case should return 0, log a message containing its text and store nothing.
TEST_F(TagTest, RefusedBlobsAreLogged) {
    MemStream s;
    std::uint8_t table[768] = {};
    GifCommentRecord no_data{GIF_LABEL_COMMENT, 4, nullptr};
    const std::uint32_t bad_label[6] = {0x2C, 0, 0, 0, 0, 0};
    // The text in why serves twice: as the words looked for in the contract log and as the label
    // of a failed check.
    struct Case {
        std::int32_t number, type;
        const void* data;
        std::int32_t zero;
        const char* why;
    };
    const Case cases[] = {
        {1600, kTagTypeBlob, table, 0, "not a blob"},
        {TAG_GIF_EXTENSION, kTagTypeBlob, bad_label, 0, "unknown label"},
        {TAG_GIF_EXTENSION, kTagTypeBlob, &no_data, 0, "no data"},
        {TAG_GIF_GLOBAL_PALETTE, 3, table, 0, "type 3"},
        {TAG_GIF_GLOBAL_PALETTE, kTagTypeBlob, table, 1, "last argument 1"},
        {TAG_GIF_GLOBAL_PALETTE, kTagTypeBlob, nullptr, 0, "null"},
    };
    for (const Case& c : cases) {
        // The log check below also clears the log, so a message left by one case cannot satisfy
        // the next.
        EXPECT_EQ(Hst_IO_tag_set(s, c.number, c.type, c.data, c.zero), 0) << c.why;
        expect_contract_breach(c.why);
    }
    EXPECT_EQ(Hst_IO_tag_get_exists(s), 0);  // nothing was kept
}

TEST_F(TagTest, RepeatedRecordsComeOutInOrderAndRewind) {
    MemStream s;
    // Different letters and lengths make a swapped order, a lost record and a wrong length each
    // give a different string.
    std::vector<std::uint8_t> payloads[3] = {{'a'}, {'b', 'b'}, {'c', 'c', 'c'}};
    for (auto& p : payloads) {
        GifCommentRecord r{GIF_LABEL_COMMENT, static_cast<std::uint32_t>(p.size()), p.data()};
        ASSERT_EQ(Hst_IO_tag_set(s, TAG_GIF_EXTENSION, kTagTypeBlob, &r, 0), 1);
    }
    EXPECT_EQ(vh_tag_count(s, TAG_GIF_EXTENSION), 3);
    // Reads from wherever the cursor stands up to the first null, and leaves it past the end. A
    // second call without a rewind would therefore return an empty string.
    auto take_all = [&] {
        std::string seen;
        while (const auto* r =
                   static_cast<const GifCommentRecord*>(next_record(s, TAG_GIF_EXTENSION))) {
            seen.append(reinterpret_cast<const char*>(r->data), r->length);
            seen += '|';
        }
        return seen;
    };
    EXPECT_EQ(take_all(), "a|bb|ccc|");
    EXPECT_EQ(next_record(s, TAG_GIF_EXTENSION), nullptr);  // stays past the end
    vh_tags_rewind(s);
    // Besides checking the rewind, this read leaves the cursor on the second record. Had
    // Hst_IO_DIB_get not restarted it, take_all below would return "bb|ccc|".
    EXPECT_NE(next_record(s, TAG_GIF_EXTENSION), nullptr);

    // Hst_IO_DIB_get restarts the cursors, even when there is no bitmap to hand out.
    VornDibHeader hdr{};
    VornRgbQuad pal[256];
    EXPECT_NE(Hst_IO_DIB_get(s, &hdr, pal), 0);
    EXPECT_EQ(take_all(), "a|bb|ccc|");
    EXPECT_EQ(next_record(s, TAG_GIF_TRAILING_EXTENSION), nullptr);  // another number: absent
    expect_no_contract_breach();
}

TEST_F(TagTest, ColourTablesAndPlainValues) {
    MemStream s;
    std::uint8_t global[768];
    // The cast keeps the low 8 bits, so i = 37 gives 259 and is stored as 3. The table differs
    // from the all-zero one set next, which lets the read tell them apart.
    for (int i = 0; i < 768; ++i) global[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(Hst_IO_tag_set(s, TAG_GIF_GLOBAL_PALETTE, kTagTypeBlob, global, 0), 1);
    std::uint8_t other[768] = {};
    // A second table under the same number is accepted and does not replace the first, as the read
    // below shows.
    ASSERT_EQ(Hst_IO_tag_set(s, TAG_GIF_GLOBAL_PALETTE, kTagTypeBlob, other, 0), 1);
    std::uint8_t out[768] = {};
    std::int32_t type = 0;
    EXPECT_EQ(Hst_IO_tag_get(s, TAG_GIF_GLOBAL_PALETTE, &type, out, 768), 1);  // the first one
    EXPECT_EQ(std::memcmp(out, global, 768), 0);
    EXPECT_EQ(Hst_IO_tag_get(s, TAG_GIF_LOCAL_PALETTE, &type, out, 768), 0);

    const std::uint16_t w1 = 640, w2 = 1;
    const std::uint8_t b = 0xF7;
    const std::uint32_t d = 0xDEADBEEF;
    EXPECT_EQ(Hst_IO_tag_word_set(s, TAG_GIF_SCREEN_WIDTH, &w1), 1);
    // Repeated words follow the same rule as tables: both calls succeed, and the first read gives
    // 640, not 1.
    EXPECT_EQ(Hst_IO_tag_word_set(s, TAG_GIF_SCREEN_WIDTH, &w2), 1);
    EXPECT_EQ(Hst_IO_tag_byte_set(s, TAG_GIF_SCREEN_FLAGS, &b), 1);
    EXPECT_EQ(Hst_IO_tag_dword_set(s, 9000, &d), 1);
    std::uint16_t w = 0;
    std::uint8_t bb = 0;
    std::uint32_t dd = 0;
    EXPECT_EQ(Hst_IO_tag_word_get(s, TAG_GIF_SCREEN_WIDTH, &w), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(Hst_IO_tag_byte_get(s, TAG_GIF_SCREEN_FLAGS, &bb), 1);
    EXPECT_EQ(bb, 0xF7);
    EXPECT_EQ(Hst_IO_tag_dword_get(s, 9000, &dd), 1);
    EXPECT_EQ(dd, 0xDEADBEEFu);
    // A missing tag is an ordinary answer of 0 and logs nothing. Reading a stored word as a byte
    // also answers 0 but is logged, so the clean log has to be checked before that read.
    EXPECT_EQ(Hst_IO_tag_byte_get(s, TAG_GIF_IMAGE_FLAGS, &bb), 0);
    expect_no_contract_breach();
    EXPECT_EQ(Hst_IO_tag_byte_get(s, TAG_GIF_SCREEN_WIDTH, &bb), 0);  // stored as a word
    expect_contract_breach("another kind");
}

// Walks through the three states of the switches: default, both off and both on. In the default
// state the answer for reading follows whether the image holds a tag.
TEST_F(TagTest, SwitchesGovernSettingAndReading) {
    MemStream s;
    const std::uint8_t b = 1;
    EXPECT_EQ(Hst_IO_tag_set_exists(s), 1);
    EXPECT_EQ(Hst_IO_tag_get_exists(s), 0);  // default: holds no tag yet
    ASSERT_EQ(Hst_IO_tag_byte_set(s, TAG_GIF_ASPECT_RATIO, &b), 1);
    EXPECT_EQ(Hst_IO_tag_get_exists(s), 1);

    vh_tags_switches(s, 0, 0);
    EXPECT_EQ(Hst_IO_tag_set_exists(s), 0);
    // The tag set above does not matter here: with the switch off, the host answers 0 even after a
    // successful set.
    EXPECT_EQ(Hst_IO_tag_get_exists(s), 0);
    EXPECT_EQ(Hst_IO_tag_byte_set(s, TAG_GIF_ASPECT_RATIO, &b), 0);
    expect_contract_breach("keeps no tags");
    std::uint8_t got = 0;
    EXPECT_EQ(Hst_IO_tag_byte_get(s, TAG_GIF_ASPECT_RATIO, &got), 0);
    expect_contract_breach("reports no tags");

    vh_tags_switches(s, 1, 1);
    // Clearing removes the tags but leaves the switches as set, so the next check still sees 1.
    // Reading the missing tag then returns 0 without a breach.
    vh_tags_clear(s);
    EXPECT_EQ(Hst_IO_tag_get_exists(s), 1);  // forced on although the image holds none
    EXPECT_EQ(Hst_IO_tag_byte_get(s, TAG_GIF_ASPECT_RATIO, &got), 0);
    expect_no_contract_breach();
}

// Covers tags, bitmap, palette and attributes in one copy, then empties the source so that
// anything still shared would show.
TEST_F(TagTest, ImageCopyIsDeep) {
    MemStream from, to;
    std::uint8_t data[2] = {'o', 'k'};
    GifApplicationRecord app{GIF_LABEL_APPLICATION, {}, {}, 0, 2, data};
    ASSERT_EQ(Hst_IO_tag_set(from, TAG_GIF_EXTENSION, kTagTypeBlob, &app, 0), 1);
    VornDibHeader hdr{};
    // Three 8-bit pixels take 3 bytes, padded to 4 per row, which is why the row below has four
    // entries.
    Hst_DIB_init(&hdr, 3, 2, 8, 0, 0, 0);
    VornRgbQuad pal[256] = {};
    pal[1] = {1, 2, 3, 0};
    ASSERT_EQ(Hst_IO_DIB_create(from, &hdr, pal), 0);
    const std::uint8_t row[4] = {9, 8, 7, 6};
    // Only row 1 is delivered. Row 0 keeps the host's fill byte 0xCD, and the copy must carry that
    // over too.
    ASSERT_EQ(Hst_IO_raster_set(from, row, 1, 4), 0);
    const std::uint8_t color[3] = {10, 20, 30};
    Hst_IO_attribute_set(from, kAttrTransparentColor, reinterpret_cast<VornWord>(color));
    // The source holds just this one record, so its cursor is now at the end. If the copy took
    // over that position, the first read from it would return null.
    next_record(from, TAG_GIF_EXTENSION);  // the source's cursor moves; the copy's starts anew

    ASSERT_EQ(vh_image_copy(from, to), 0);
    vh_image_clear(from);  // the copy must stand alone
    const auto* r = static_cast<const GifApplicationRecord*>(next_record(to, TAG_GIF_EXTENSION));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::memcmp(r->data, "ok", 2), 0);
    EXPECT_EQ(vh_bitmap_row(to, 1)[2], 7);
    EXPECT_EQ(vh_bitmap_row(to, 0)[0], 0xCD);
    // The entry was filled as 1, 2, 3 and red is the third member, so 3 is expected.
    EXPECT_EQ(vh_bitmap_palette(to)[1].red, 3);
    std::uint8_t got[3] = {};
    EXPECT_EQ(Hst_IO_attribute_get(to, kAttrTransparentColor, got), 1);
    EXPECT_EQ(got[2], 30);
}

}  // namespace
