// Detection, the header and logical screen, page location and counting, palettes and depth.
#include <cstring>

#include "gifread_fixture.h"

namespace gif_test {
namespace {

// A stream of n 2x2 images (code size 2) and a trailer; no colour tables unless given.
Bytes stream_of(int images, std::uint8_t screen_flags = 0x80, const Bytes& table = ramp_table(2)) {
    // Screen flags 0x80 announce a global table, and their low three bits of 0 give it 2^(0+1) = 2
    // entries, which is why the default table has two. A caller that passes other flags must pass
    // a table of the matching size, since neither is derived from the other here.
    Bytes g = screen(4, 4, screen_flags, table);
    for (int i = 0; i < images; ++i) image(g, 2, 2, {0, 1, 1, 0}, 2);
    g.push_back(0x3B);
    return g;
}

// The signature must match in full and in case: the fourth byte is '8', the fifth '7' or '9', the
// sixth a lower-case 'a'. Bytes past the sixth are ignored, so a count of 8 still matches, while a
// count of 5 fails although the text behind the pointer is complete.
TEST_F(GifReadTest, DetectChecksSixBytes) {
    struct Case {
        const char* bytes;
        std::int32_t count;
        std::int32_t expect;
    } cases[] = {
        {"GIF87a", 6, 1}, {"GIF89a", 6, 1}, {"GIF89a__", 8, 1}, {"GIF89a", 5, 0}, {"GIF88a", 6, 0},
        {"gif89a", 6, 0}, {"GIF89b", 6, 0}, {"GIF89A", 6, 0},   {"GIX89a", 6, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GIF_detect(0, reinterpret_cast<const std::uint8_t*>(c.bytes), c.count), c.expect)
            << c.bytes << " / " << c.count;
    }
    // A null pointer is answered with "not a GIF" even though the count claims six bytes, and none
    // of the refusals above may leave an error on the host: a failed detection is an ordinary
    // answer.
    EXPECT_EQ(GIF_detect(0, nullptr, 6), 0);
    EXPECT_EQ(vh_error_count(), 0);
}

TEST_F(GifReadTest, HeaderReadDescribesImage) {
    // Flags 0xF1 have the table bit set and size bits of 1, so the global table holds 2^(1+1) = 4
    // entries or 12 bytes. The last two arguments are the background index 3 and the aspect ratio
    // 49 that the tags are compared with further down.
    Bytes g = screen(10, 20, 0xF1, ramp_table(4), "87a", 3, 49);
    // The image is smaller than the 10x20 screen and placed at left 2, top 3, so a reader that
    // took the size from the screen would fail the width and height checks. Flag 0x40 marks it
    // interlaced.
    image(g, 7, 5, Bytes(35, 1), 2, 0x40, {}, 2, 3);
    g.push_back(0x3B);
    vorn_test::MemStream s(g);
    HeaderResult r = header_read(s);
    ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.codes);
    EXPECT_EQ(r.dib.width, 7);
    EXPECT_EQ(r.dib.height, 5);
    // Four colours need 2 bits, but the bitmap depths seen in these tests are 1, 4 and 8, so 2 is
    // rounded up to 4.
    EXPECT_EQ(r.dib.bit_count, 4);
    EXPECT_EQ(r.value_word, 8u);
    EXPECT_EQ(r.params.version, 87u);
    EXPECT_EQ(r.params.interlaced, 1u);
    EXPECT_EQ(r.params.reserved, 0x5A5A5A5Au);
    // After the descriptor (13 + 12 screen and table, 10 descriptor).
    EXPECT_EQ(r.position, 13 + 12 + 10);
    const Bytes t = ramp_table(4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.palette[i].red, t[i * 3]);
        EXPECT_EQ(r.palette[i].green, t[i * 3 + 1]);
        EXPECT_EQ(r.palette[i].blue, t[i * 3 + 2]);
        EXPECT_EQ(r.palette[i].reserved, 0);
    }
    EXPECT_EQ(r.palette[4].red, 0x33);  // beyond 2^depth: untouched
    std::uint32_t v = 0;
    ASSERT_TRUE(vh_tag_value(s, TAG_GIF_SCREEN_WIDTH, 0, &v));
    EXPECT_EQ(v, 10u);
    ASSERT_TRUE(vh_tag_value(s, TAG_GIF_ASPECT_RATIO, 0, &v));
    EXPECT_EQ(v, 49u);
    ASSERT_TRUE(vh_tag_value(s, TAG_GIF_BACKGROUND_INDEX, 0, &v));
    EXPECT_EQ(v, 3u);
    ASSERT_TRUE(vh_tag_value(s, TAG_GIF_IMAGE_TOP, 0, &v));
    EXPECT_EQ(v, 3u);
    ASSERT_TRUE(vh_tag_value(s, TAG_GIF_IMAGE_FLAGS, 0, &v));
    EXPECT_EQ(v, 0x40u);
    ASSERT_TRUE(vh_tag_value(s, TAG_GIF_EXTENSION_COUNT, 0, &v));
    EXPECT_EQ(v, 0u);
    std::uint32_t size = 0;
    const auto* global =
        static_cast<const std::uint8_t*>(vh_tag_blob(s, TAG_GIF_GLOBAL_PALETTE, 0, &size));
    ASSERT_NE(global, nullptr);
    // The blob has a fixed size of 256 entries of 3 bytes, whatever the size of the table in the
    // stream. A consumer therefore can't learn the number of valid entries from the size.
    ASSERT_EQ(size, 768u);
    EXPECT_EQ(0, std::memcmp(global, t.data(), t.size()));
    // Bytes that did not come from the stream are zero, in both areas.
    EXPECT_EQ(Bytes(global + 12, global + 768), Bytes(756, 0));
    // The image has no local table, yet the tag is still present and its area is zero throughout.
    const auto* local =
        static_cast<const std::uint8_t*>(vh_tag_blob(s, TAG_GIF_LOCAL_PALETTE, 0, &size));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(Bytes(local, local + 768), Bytes(768, 0));
}

// Checks where depth and palette come from. A local table wins over a global one, and without
// either the depth is the low three screen bits plus 1. That depth is rounded up to 1, 4 or 8
// bits. Without a table, depths 1, 4 and 8 get a built-in palette, while depths 2 and 6 leave the
// caller's palette as it was.
TEST_F(GifReadTest, PaletteAndDepthChoice) {
    struct Case {
        const char* name;
        std::uint8_t screen_flags;
        std::uint32_t global_entries;
        std::uint8_t image_flags;
        std::uint32_t local_entries;
        std::uint16_t bits;
        std::uint32_t entries;  // palette entries written; 0: palette untouched
        std::uint32_t probe;    // an entry to check
        // In the depth 8 cube the low two index bits select red in steps of 85, the next three
        // green and the top three blue in steps of about 36. Index 4 thus gives green 36, index 32
        // gives blue 36, and 255 gives full white. The +9 in the local table rows is the offset
        // passed to ramp_table, which tells local colours from global ones.
        VornRgbQuad expect;     // blue, green, red, 0
    } cases[] = {
        {"no table, depth 1", 0x00, 0, 0, 0, 1, 2, 1, {255, 255, 255, 0}},
        {"no table, depth 4", 0x03, 0, 0, 0, 4, 16, 7, {128, 128, 128, 0}},
        {"no table, depth 4, index 8 black", 0x03, 0, 0, 0, 4, 16, 8, {0, 0, 0, 0}},
        {"no table, depth 4, index 9", 0x03, 0, 0, 0, 4, 16, 9, {0, 0, 255, 0}},
        {"no table, depth 8, cube 1", 0x07, 0, 0, 0, 8, 256, 1, {0, 0, 85, 0}},
        {"no table, depth 8, cube 4", 0x07, 0, 0, 0, 8, 256, 4, {0, 36, 0, 0}},
        {"no table, depth 8, cube 32", 0x07, 0, 0, 0, 8, 256, 32, {36, 0, 0, 0}},
        {"no table, depth 8, cube 255", 0x07, 0, 0, 0, 8, 256, 255, {255, 255, 255, 0}},
        {"no table, depth 2", 0x01, 0, 0, 0, 4, 0, 0, {0x11, 0x22, 0x33, 0x44}},
        {"no table, depth 6", 0x05, 0, 0, 0, 8, 0, 0, {0x11, 0x22, 0x33, 0x44}},
        {"global of 8", 0x82, 8, 0, 0, 4, 8, 7, {21, 14, 7, 0}},
        {"local 2 under global 256", 0x87, 256, 0x80, 2, 1, 2, 1, {3 + 9, 2 + 9, 1 + 9, 0}},
        {"local 32 under none", 0x00, 0, 0x84, 32, 8, 32, 31, {93 + 9, 62 + 9, 31 + 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::reset_host();
        Bytes g = screen(4, 4, c.screen_flags, ramp_table(c.global_entries));
        image_descriptor(g, 0, 0, 1, 1, c.image_flags, ramp_table(c.local_entries, 9));
        g.push_back(2);
        // A single index 0 is enough for the 1x1 image.
        sub_blocks(g, lzw_encode({0}, 2));
        g.push_back(0x3B);
        vorn_test::MemStream s(g);
        HeaderResult r = header_read(s);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.dib.bit_count, c.bits);
        const VornRgbQuad& q = r.palette[c.probe];
        EXPECT_EQ(q.blue, c.expect.blue);
        EXPECT_EQ(q.green, c.expect.green);
        EXPECT_EQ(q.red, c.expect.red);
        EXPECT_EQ(q.reserved, c.expect.reserved);
        // The entry just after the last one written must still hold the filler. With 256 entries
        // there is no such entry to look at, and with 0 the probe itself already compares against
        // the filler.
        if (c.entries > 0 && c.entries < 256) {
            EXPECT_EQ(r.palette[c.entries].reserved, 0x44);
        }
    }
}

TEST_F(GifReadTest, PagesAndVersions) {
    // Three images told apart by their left position; page 0 is page 1.
    Bytes g = screen(8, 8, 0x80, ramp_table(2), "89a");
    for (std::uint16_t i = 1; i <= 3; ++i) {
        image_descriptor(g, i, 0, 1, 1, 0);
        g.push_back(2);
        sub_blocks(g, lzw_encode({1}, 2));
    }
    g.push_back(0x3B);
    const std::int32_t pages[] = {0, 1, 2, 3};
    const std::uint32_t lefts[] = {1, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        vorn_test::MemStream s(g);
        HeaderResult r = header_read(s, pages[i]);
        ASSERT_EQ(r.status, 0);
        std::uint32_t left = 0;
        ASSERT_TRUE(vh_tag_value(s, TAG_GIF_IMAGE_LEFT, 0, &left));
        EXPECT_EQ(left, lefts[i]) << "page " << pages[i];
        EXPECT_EQ(r.params.version, 89u);
    }
    // Page 4 is one past the last image and -1 is below the range. Both fail with the same single
    // code and put the stream back at its start.
    for (std::int32_t page : {4, -1}) {
        vorn_test::reset_host();
        vorn_test::MemStream s(g);
        HeaderResult r = header_read(s, page);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.codes, (std::vector<std::int32_t>{kErrGifImageNotFound}));
        EXPECT_EQ(r.position, 0);
    }
    const char* versions[] = {"87a", "89a", "8xa", "97a"};
    const std::uint32_t expect[] = {87, 89, 89, 87};
    for (int i = 0; i < 4; ++i) {
        vorn_test::reset_host();
        Bytes v = stream_of(1);
        // Overwrites the three bytes after "GIF". The expected values show that the middle one
        // decides: '7' gives 87 and the others tried give 89, so "97a" reads as 87 and "8xa" as
        // 89.
        std::memcpy(v.data() + 3, versions[i], 3);
        vorn_test::MemStream s(v);
        EXPECT_EQ(header_read(s).params.version, expect[i]) << versions[i];
    }
}

// Runs the same damaged streams through the search for page 2 and through the page count, because
// the two don't react alike. The search reports the damage and then, as a rule, that the image was
// not found. The count stays silent in several cases where the stream merely ends early.
TEST_F(GifReadTest, MalformedWalks) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::int32_t> locate;  // GIF_header_read page 2
        std::vector<std::int32_t> count;   // GIF_page_count
        std::int32_t images;
    };
    // The base stream loses its trailer so that a tail can be appended where the next block would
    // begin.
    Bytes one = stream_of(1);
    one.pop_back();
    auto with = [&](Bytes tail) {
        Bytes b = one;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    Bytes cut_data = one;  // the last image's data cut short: counted, no error
    cut_data.resize(cut_data.size() - 2);
    // Two rows show the difference best. With no trailer, the count takes an end of stream between
    // blocks as a normal end, while the search reports an unreadable introducer. With terminator
    // 5, the search insists on 0 after the four control bytes, whereas the count takes 5 as one
    // more sub-block length, seeks past the end and stops quietly.
    const Case cases[] = {
        {"label 0x02",
         with({0x21, 0x02, 0}),
         {kErrGifMalformedBlock, kErrGifImageNotFound},
         {kErrGifMalformedBlock},
         1},
        {"stray 0x00",
         with({0x00}),
         {kErrGifMalformedBlock, kErrGifImageNotFound},
         {kErrGifMalformedBlock},
         1},
        {"no trailer", one, {kErrGifUnreadableIntroducer, kErrGifImageNotFound}, {}, 1},
        {"label missing",
         with({0x21}),
         {kErrGifUnreadableIntroducer, kErrGifImageNotFound},
         {kErrGifUnreadableIntroducer},
         1},
        {"data cut short", cut_data, {kErrGifImageNotFound}, {}, 1},
        {"descriptor cut short",
         with({0x2C, 1, 0, 2}),
         {kErrGifShortStructure, kErrGifShortStructure},
         {},
         1},
        // Seeks may pass the end, so the count skips the table and counts the image.
        {"local table cut short",
         with({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2, 3}),
         {kErrGifShortStructure, kErrGifShortStructure},
         {},
         2},
        {"graphic control terminator 5",
         with({0x21, 0xF9, 4, 0, 0, 0, 0, 5, 0x2C}),
         {kErrGifMalformedBlock, kErrGifImageNotFound},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::reset_host();
        {
            vorn_test::MemStream s(c.stream);
            HeaderResult r = header_read(s, 2);
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.codes, c.locate);
            EXPECT_EQ(r.position, 0);
        }
        // Clears the codes left by the search, which would otherwise be mixed into those of the
        // count.
        vorn_test::reset_host();
        vorn_test::MemStream s(c.stream);
        std::int32_t count = -7;
        const std::int32_t status = GIF_page_count(s, 0, &count);
        EXPECT_EQ(vorn_test::error_codes(), c.count);
        EXPECT_EQ(status != 0, !c.count.empty());
        // The count is stored even when the call fails: -7 must have been replaced by the number
        // of images passed before the damage.
        EXPECT_EQ(count, c.images);
        // A failure during the walk puts the stream back where the call began. After success the
        // position stays wherever the walk ended.
        if (status != 0) {
            EXPECT_EQ(s.tell(), 0);
        }
    }
}

// Covers a normal end at the trailer, an end without one, and a stream too short to hold the
// header and screen.
TEST_F(GifReadTest, PageCount) {
    Bytes g = stream_of(3);
    g.push_back(0x77);  // after the trailer: never read
    vorn_test::MemStream s(g);
    std::int32_t count = 0;
    EXPECT_EQ(GIF_page_count(s, 0, &count), 0);
    EXPECT_EQ(count, 3);
    // The walk stops right after the trailer, so the extra 0x77 is still ahead of the position.
    EXPECT_EQ(s.tell(), static_cast<std::int32_t>(g.size()) - 1);
    EXPECT_EQ(vh_stream_byte_order(s), kByteOrderIntel);

    // Extensions of every kind are skipped by their sizes.
    Bytes e = screen(4, 4, 0);
    graphic_control(e, 1, 10, 0);
    // 300 bytes exceed the 255 a sub-block can hold, so the skipper has to follow a chain of at
    // least two.
    comment(e, std::string(300, 'c'));
    application(e, Bytes(11, 'a'), Bytes(20, 'd'));
    application(e, Bytes(4, 'a'), Bytes(3, 'd'));  // a size byte other than 11
    // A plain text extension: 12 fixed bytes after the size byte, then one sub-block of 3 and the
    // terminator.
    const Bytes text = {0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 3, 'a', 'b', 'c', 0};
    e.insert(e.end(), text.begin(), text.end());
    image(e, 2, 2, {0, 1, 1, 0}, 2);
    image(e, 2, 2, {0, 1, 1, 0}, 2);
    vorn_test::MemStream se(e);  // no trailer
    EXPECT_EQ(GIF_page_count(se, 0, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(se.tell(), static_cast<std::int32_t>(e.size()));

    // Shorter than header and screen: -2052, count untouched, position not restored.
    const Bytes short_screen(g.begin(), g.begin() + 12);
    // Signature and screen take 6 + 7 = 13 bytes, so 12 is one too few.
    vorn_test::MemStream ss(short_screen);
    count = -7;
    EXPECT_NE(GIF_page_count(ss, 0, &count), 0);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(vorn_test::error_codes(), (std::vector<std::int32_t>{kErrGifShortStructure}));
    EXPECT_EQ(ss.tell(), 12);
}

TEST_F(GifReadTest, PageCountOverCutChains) {
    // A chain longer than the skipper's reads, cut anywhere: the count ends at the first length
    // byte the stream does not hold, as if each sub-block had been passed with a seek.
    Bytes g = stream_of(1);
    g.pop_back();
    // Offset of the first length byte in the chain. It has to be taken before the comment is
    // appended, as g.size() grows with it.
    const std::size_t chain = g.size() + 2;  // after 0x21 and the comment label
    comment(g, std::string(9000, 'c'), 200);
    // The cuts fall before the first length byte, right after it, one byte short of the first
    // sub-block's end, exactly at that end, around offset 4096, late in the chain, and just before
    // the terminator.
    for (const std::size_t cut : {chain, chain + 1, chain + 200, chain + 201, chain + 4095,
                                  chain + 4096, chain + 4097, chain + 8240, g.size() - 1}) {
        SCOPED_TRACE(cut);
        // Follows the lengths up to the first length byte at or beyond the cut. With 200-byte
        // sub-blocks these lie 201 apart, so for a cut at chain + 4096 the last one held is at
        // chain + 4020 and the expected position is chain + 4221, past the end of the stream.
        std::size_t length_byte = chain;
        while (length_byte < cut) length_byte += 1u + g[length_byte];
        vorn_test::reset_host();
        vorn_test::MemStream s(Bytes(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(cut)));
        std::int32_t count = 0;
        EXPECT_EQ(GIF_page_count(s, 0, &count), 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(s.tell(), static_cast<std::int32_t>(length_byte));
    }
}

TEST_F(GifReadTest, EmptyImages) {
    // Width 0 or height 0: nothing to decode; the data are skipped and the walk goes on.
    for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{0, 3}, {3, 0}, {0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        vorn_test::reset_host();
        Bytes g = screen(4, 4, 0x80, ramp_table(2));
        image_descriptor(g, 0, 0, w, h, 0);
        g.push_back(2);
        // Three indices are coded although the image has no pixels, so there are real data to
        // skip.
        sub_blocks(g, lzw_encode({1, 1, 1}, 2));
        comment(g, "after");
        g.push_back(0x3B);
        vorn_test::MemStream s(g);
        GIF_PARAMS p{0, 0, 0};
        EXPECT_EQ(GIF_read(s, &p, 1, 0), 0);
        // Being at the very end proves that the comment and the trailer after the image were read
        // as well.
        EXPECT_EQ(s.tell(), static_cast<std::int32_t>(g.size()));
        std::uint32_t records = 0;
        EXPECT_TRUE(vh_tag_value(s, TAG_GIF_TRAILING_EXTENSION_COUNT, 0, &records));
        EXPECT_EQ(records, 1u);
    }
}

TEST_F(GifReadTest, StreamReadFromHandedPosition) {
    // The host positions the stream at the signature; nothing before it is read.
    Bytes g = {1, 2, 3};
    const Bytes body = stream_of(2);
    g.insert(g.end(), body.begin(), body.end());
    vorn_test::MemStream s(g);
    ASSERT_EQ(Hst_IO_seek(s, 3, kSeekStart), 3);
    std::int32_t count = 0;
    EXPECT_EQ(GIF_page_count(s, 0, &count), 0);
    EXPECT_EQ(count, 2);
    // The count has moved the position, so the stream has to be placed at the signature again.
    ASSERT_EQ(Hst_IO_seek(s, 3, kSeekStart), 3);
    HeaderResult r = header_read(s, 9);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.position, 3);  // restored to where the call found it
}

}  // namespace
}  // namespace gif_test
