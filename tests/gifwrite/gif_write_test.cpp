// GIF_write: new streams and appended images, versions, defaults, tag groups, the synthesized
// graphic control extension and the local colour table decision.
#include "gifwrite/gif_write.h"

#include <gtest/gtest.h>

#include <cstring>

#include "extension_entry/host.h"
#include "gifwrite/gifwrite_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using gifwrite_test::gif_block_summary;
using gifwrite_test::TestImage;

// Each test starts from a reset host. It fails at the end if the host logged a contract breach or
// still counts memory as outstanding, so an error path that forgets to release something shows up
// here even when its own checks pass.
class GifWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
    void TearDown() override {
        // These are EXPECT checks rather than ASSERT so that the reset below still runs and one
        // failing test does not pass its host state to the next.
        EXPECT_EQ(vorn_test::contract_log(), "");
        EXPECT_EQ(vh_mem_outstanding_total(), 0u);
        vorn_test::reset_host();
    }
};

std::int32_t gif_write(VornHandle h, std::uint32_t version, std::uint32_t interlaced,
                       std::int32_t page) {
    const GIF_PARAMS params{version, interlaced, 0};
    return GIF_write(h, &params, page, 0, 0);
}

// Gives the colour table as it should stand in the stream: 1 << bits entries as red, green, blue,
// without the fourth palette byte. A 4-bit image gives 16 entries, 48 bytes.
Bytes table_of(const TestImage& image) {
    Bytes t;
    for (std::uint32_t i = 0; i < (1u << image.bits); ++i) {
        t.push_back(image.palette[i].red);
        t.push_back(image.palette[i].green);
        t.push_back(image.palette[i].blue);
    }
    return t;
}

// The image data of the single image of a stream, decoded, in GIF row order.
Bytes data_of(const Bytes& gif, std::size_t image, std::size_t pixels) {
    std::string error;
    std::size_t seen = 0;
    for (const auto& b : gifwrite_test::gif_blocks(gif, &error)) {
        // The short circuit means seen counts image blocks alone, so image is a zero-based index
        // among the images whatever extensions lie between them.
        if (b.kind != 'I' || seen++ != image) continue;
        // The size runs to the end of the stream because the length of the data is not known yet;
        // the decoder stops at the zero-length sub-block. A decoding error is recorded, and the
        // indices read so far are still returned.
        const auto d = gifwrite_test::lzw_data_decode(gif.data() + b.data_offset,
                                                      gif.size() - b.data_offset, pixels);
        EXPECT_EQ(d.error, "");
        return d.indices;
    }
    ADD_FAILURE() << "no image " << image << " (" << error << ")";
    return {};
}

// Builds the pixels in the order the stream should carry them, for comparison with data_of.
// Without interlacing this equals image.pixels.
Bytes rows_in_order(const TestImage& image, bool interlaced) {
    Bytes out;
    for (std::int32_t y : gifwrite_test::gif_row_order(image.height, interlaced)) {
        for (std::int32_t x = 0; x < image.width; ++x) out.push_back(image.at(x, y));
    }
    return out;
}

TEST_F(GifWrite, NewStream4BitLayout) {
    for (std::uint32_t interlaced : {0u, 1u}) {
        SCOPED_TRACE(interlaced);
        const TestImage image = gifwrite_test::image_random(100, 50, 4, 21);
        vorn_test::MemStream s;
        ASSERT_TRUE(gifwrite_test::image_put(s, image));
        ASSERT_EQ(gif_write(s, 89, interlaced, 1), 0);
        const Bytes out = s.bytes();
        // Width 100 is 0x64 and height 50 is 0x32, low byte first. In flags 0x83 the top bit
        // announces a global table and the low three bits, 3, give its size as 2^(3+1) = 16
        // entries. Background index and aspect ratio are 0.
        Bytes expected{'G', 'I', 'F', '8', '9', 'a', 0x64, 0x00, 0x32, 0x00, 0x83, 0x00, 0x00};
        const Bytes table = table_of(image);
        expected.insert(expected.end(), table.begin(), table.end());
        // With no attributes set, the synthesized block has zero flags and zero delay. Index 0xFF
        // means nothing here because the transparency bit, bit 0 of the flags, is clear.
        const Bytes gce{0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00};
        expected.insert(expected.end(), gce.begin(), gce.end());
        // Position 0,0, the image size, then flags in which 0x40 marks interlacing. The last byte,
        // 0x04, is already the LZW code size that opens the image data.
        const Bytes descriptor{
            0x2C, 0,    0,    0,    0,
            0x64, 0x00, 0x32, 0x00, static_cast<std::uint8_t>(interlaced ? 0x40 : 0x00),
            0x04};
        expected.insert(expected.end(), descriptor.begin(), descriptor.end());
        // Stops the test before the next line builds a range that could reach past the end of a
        // short output.
        ASSERT_GT(out.size(), expected.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(expected.size())), expected);
        EXPECT_EQ(out.back(), 0x3B);
        EXPECT_EQ(gif_block_summary(out), "!F9 I ;");
        EXPECT_EQ(data_of(out, 0, image.pixels.size()), rows_in_order(image, interlaced != 0));
        EXPECT_EQ(s.tell(), static_cast<std::int32_t>(out.size()));
    }
}

TEST_F(GifWrite, Versions) {
    struct Case {
        std::uint32_t version;
        const char* header;
        const char* blocks;
    };
    // Version 87 selects the old signature, and 89 is the one value here that adds a graphic
    // control block. The value 0x157 has 0x57 = 87 as its low byte, so this case fails if the
    // version is cut down to eight bits before it is compared.
    const Case cases[] = {{87, "GIF87a", "I ;"},
                          {88, "GIF89a", "I ;"},
                          {89, "GIF89a", "!F9 I ;"},
                          {0, "GIF89a", "I ;"},
                          {0x157, "GIF89a", "I ;"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        vorn_test::MemStream s;
        ASSERT_TRUE(gifwrite_test::image_put(s, gifwrite_test::image_random(3, 2, 1, 1)));
        ASSERT_EQ(gif_write(s, c.version, 0, 1), 0);
        const Bytes out = s.bytes();
        EXPECT_EQ(std::string(out.begin(), out.begin() + 6), c.header);
        EXPECT_EQ(gif_block_summary(out), c.blocks);
    }
}

TEST_F(GifWrite, BitmapsAGifCannotHoldAreRefused) {
    struct Case {
        std::int32_t width, height;
        std::uint16_t bits;
        std::int32_t code, a, b;
    };
    // The a and b columns are the values reported with the error: the bit count and 0, or the
    // width and height. Size 65536 is one more than the 16-bit fields of a GIF can hold.
    const Case cases[] = {
        {4, 4, 24, kErrGifTooManyBits, 24, 0},
        {4, 4, 2, kErrGifTooManyBits, 2, 0},
        {4, 4, 7, kErrGifTooManyBits, 7, 0},
        {4, 4, 16, kErrGifTooManyBits, 16, 0},
        {65536, 1, 8, kErrGifBadDimensions, 65536, 1},
        {1, 65536, 1, kErrGifBadDimensions, 1, 65536},
        {4, -4, 8, kErrGifBadDimensions, 4, -4},
    };
    // The write starts at offset 2 inside existing data, so a refusal that had already written or
    // moved anything would show in the bytes or in the position.
    const Bytes before{'a', 'b', 'c', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        vorn_test::reset_host();
        vorn_test::MemStream s(before);
        ASSERT_EQ(Hst_IO_seek(s, 2, 0), 2);
        VornDibHeader dib{};
        Hst_DIB_init(&dib, c.width, c.height, c.bits, 0, 0, 0);
        std::vector<VornRgbQuad> palette(256);
        // If the host itself rejects the bitmap, GIF_write would be tested on something else, so
        // the case is reported as a failure instead of passing unnoticed.
        if (Hst_IO_DIB_create(s, &dib, palette.data()) != 0) {
            ADD_FAILURE() << "the host refuses this bitmap; the case is not reached";
            continue;
        }
        EXPECT_NE(gif_write(s, 89, 0, 1), 0);
        const auto errors = vorn_test::errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, c.code);
        EXPECT_EQ(errors[0].a, c.a);
        EXPECT_EQ(errors[0].b, c.b);
        EXPECT_EQ(s.bytes(), before);
        EXPECT_EQ(s.tell(), 2);
    }
}

TEST_F(GifWrite, SynthesizedGraphicControl) {
    TestImage image = gifwrite_test::image_random(4, 4, 4, 3);
    // Among the 16 entries of a 4-bit table just 3 and 7 now hold this colour, so the expected
    // index 3 proves that the search takes the lowest match.
    image.palette[3] = image.palette[7] = VornRgbQuad{10, 20, 30, 0};
    const std::uint8_t match[3] = {10, 20, 30};
    const std::uint8_t none[3] = {1, 2, 3};
    struct Case {
        const char* name;
        const std::uint8_t* colour;
        VornWord delay;
        Bytes block;
    };
    // A match sets flag bit 0 and stores the index. The delay is stored low byte first: 300 is
    // 0x012C and gives 2C 01, while 0x12345 loses its top digit and gives 45 23. A null colour
    // leaves the attribute unset.
    const Case cases[] = {
        {"first of two matching entries", match, 0, {0x21, 0xF9, 0x04, 0x01, 0, 0, 3, 0}},
        {"no matching entry", none, 0, {0x21, 0xF9, 0x04, 0x00, 0, 0, 0xFF, 0}},
        {"delay 300, all 16 bits", nullptr, 300, {0x21, 0xF9, 0x04, 0x00, 0x2C, 0x01, 0xFF, 0}},
        {"delay above 16 bits keeps the low 16",
         nullptr,
         0x12345,
         {0x21, 0xF9, 0x04, 0x00, 0x45, 0x23, 0xFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::MemStream s;
        ASSERT_TRUE(gifwrite_test::image_put(s, image));
        if (c.colour != nullptr)
            Hst_IO_attribute_set(s, kAttrTransparentColor, reinterpret_cast<VornWord>(c.colour));
        if (c.delay != 0) Hst_IO_attribute_set(s, kAttrDelay, c.delay);
        ASSERT_EQ(gif_write(s, 89, 0, 1), 0);
        const Bytes out = s.bytes();
        // The block follows the 13 bytes of signature and screen and the 16-entry table of 48
        // bytes, so it starts at offset 61.
        const std::size_t at = 13 + 48;
        ASSERT_GT(out.size(), at + 8);
        EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 8), c.block);
    }
}

using gifwrite_test::pages_written;

TEST_F(GifWrite, PageNumberChoosesNewStreamOrAppend) {
    const TestImage a = gifwrite_test::image_random(6, 5, 8, 1);
    const TestImage b = gifwrite_test::image_random(6, 5, 8, 2);
    const Bytes three = pages_written({a, a, a}, 89);
    EXPECT_EQ(gif_block_summary(three), "!F9 I !F9 I !F9 I ;");

    // Appending: everything before the old trailer stays, the new image starts on it.
    vorn_test::MemStream s(three);
    ASSERT_TRUE(gifwrite_test::image_put(s, b));
    ASSERT_EQ(gif_write(s, 89, 0, 2), 0);
    const Bytes four = s.bytes();
    // The comparison leaves out the last old byte, the trailer, because the appended block
    // overwrites it and a new trailer is written after the image.
    EXPECT_EQ(Bytes(four.begin(), four.begin() + static_cast<long>(three.size() - 1)),
              Bytes(three.begin(), three.end() - 1));
    EXPECT_EQ(gif_block_summary(four), "!F9 I !F9 I !F9 I !F9 I ;");
    EXPECT_EQ(data_of(four, 3, b.pixels.size()), b.pixels);
    EXPECT_EQ(s.tell(), static_cast<std::int32_t>(four.size()));

    // Page 1 always starts a new stream; bytes beyond its end remain.
    vorn_test::MemStream over(three);
    ASSERT_TRUE(gifwrite_test::image_put(over, gifwrite_test::image_random(2, 1, 1, 3)));
    ASSERT_EQ(gif_write(over, 89, 0, 1), 0);
    // The small 1-bit image needs far fewer bytes than the old three pages. The position after the
    // write is therefore the one mark of where the new stream ends and the old bytes begin.
    const std::int32_t end = over.tell();
    const Bytes replaced = over.bytes();
    EXPECT_EQ(replaced.size(), three.size());
    EXPECT_EQ(gif_block_summary(Bytes(replaced.begin(), replaced.begin() + end)), "!F9 I ;");
    EXPECT_EQ(Bytes(replaced.begin() + end, replaced.end()),
              Bytes(three.begin() + end, three.end()));

    // Page 2 or 0 on data that hold no GIF image: a new stream at the current position.
    const Bytes not_gif{'x', 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // This one has a valid signature and screen but goes straight to the trailer, so a signature
    // check alone would wrongly choose to append.
    const Bytes screen_only{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    for (const Bytes& start : {Bytes{}, not_gif, screen_only}) {
        for (std::int32_t page : {0, 2}) {
            vorn_test::MemStream t(start);
            ASSERT_TRUE(gifwrite_test::image_put(t, b));
            ASSERT_EQ(gif_write(t, 89, 0, page), 0);
            const Bytes out = t.bytes();
            EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
            EXPECT_EQ(gif_block_summary(out), "!F9 I ;");
        }
    }
}

TEST_F(GifWrite, AppendedImageLocalTableDecision) {
    TestImage base = gifwrite_test::image_random(5, 3, 8, 4);
    TestImage other = base;
    // Flipping the lowest bit turns green 55 into 54 in a single entry, the smallest difference
    // that must still lead to a local table.
    other.palette[200].green ^= 1;
    TestImage four_bit = gifwrite_test::image_random(5, 3, 4, 5);
    // A 1-bit GIF without a global colour table: screen flags 0, one 1x1 image.
    const Bytes no_global{'G',  'I', 'F',  '8',  '9',  'a',  1,    0,    1,   0,
                          0x00, 0,   0,    0x2C, 0,    0,    0,    0,    1,   0,
                          1,    0,   0x00, 0x02, 0x02, 0x4C, 0x01, 0x00, 0x3B};
    TestImage one_bit = gifwrite_test::image_random(5, 3, 1, 6);
    struct Case {
        const char* name;
        Bytes stream;
        TestImage image;
        std::uint32_t interlaced;
        std::uint8_t flags;
    };
    // Flag 0x80 announces a local table and the low three bits give its size: 0x87 means 256
    // entries, 0xC3 means 16 entries plus the interlace bit 0x40, and 0x80 means 2. Version 88
    // keeps graphic control blocks out, so the appended image is block 1 of 3.
    const Case cases[] = {
        {"same palette and size", pages_written({base}, 88), base, 0, 0x00},
        {"same palette, interlaced", pages_written({base}, 88), base, 1, 0x40},
        {"one entry differs", pages_written({base}, 88), other, 0, 0x87},
        {"other bit count", pages_written({base}, 88), four_bit, 1, 0xC3},
        {"no global table", no_global, one_bit, 0, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::MemStream s(c.stream);
        ASSERT_TRUE(gifwrite_test::image_put(s, c.image));
        ASSERT_EQ(gif_write(s, 88, c.interlaced, 2), 0);
        const Bytes out = s.bytes();
        // The signature and screen belong to the existing stream and must stay as they were,
        // whatever the appended image needs.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 13),
                  Bytes(c.stream.begin(), c.stream.begin() + 13));
        std::string error;
        const auto blocks = gifwrite_test::gif_blocks(out, &error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[1].flags, c.flags);
        if (c.flags & 0x80) {
            const Bytes table = table_of(c.image);
            // The local table lies between the 10 bytes of the descriptor, introducer included,
            // and the code size byte at data_offset.
            EXPECT_EQ(Bytes(out.begin() + static_cast<long>(blocks[1].offset + 10),
                            out.begin() + static_cast<long>(blocks[1].data_offset)),
                      table);
        }
        EXPECT_EQ(data_of(out, 1, c.image.pixels.size()), rows_in_order(c.image, c.interlaced));
    }
}

TEST_F(GifWrite, AppendVersion89To87aStream) {
    const TestImage a = gifwrite_test::image_random(4, 4, 8, 7);
    vorn_test::MemStream s(pages_written({a}, 87));
    ASSERT_TRUE(gifwrite_test::image_put(s, a));
    ASSERT_EQ(gif_write(s, 89, 0, 2), 0);
    const Bytes out = s.bytes();
    // Appending does not rewrite the signature, yet the graphic control block asked for by version
    // 89 is still written in front of the new image.
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF87a");
    EXPECT_EQ(gif_block_summary(out), "I !F9 I ;");
}

// A GIF that ends without a trailer gets the new image at its end: its last byte stays.
TEST_F(GifWrite, AppendToStreamWithoutTrailer) {
    const TestImage a = gifwrite_test::image_random(4, 4, 8, 8);
    Bytes cut = pages_written({a}, 88);
    cut.pop_back();
    // Confirms that the byte removed was the trailer: what remains ends with the zero-length
    // sub-block that closes the image data.
    ASSERT_EQ(cut.back(), 0x00);
    vorn_test::MemStream s(cut);
    ASSERT_TRUE(gifwrite_test::image_put(s, a));
    ASSERT_EQ(gif_write(s, 88, 0, 2), 0);
    const Bytes out = s.bytes();
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(cut.size())), cut);
    EXPECT_EQ(gif_block_summary(out), "I I ;");
}

using gifwrite_test::tags_put;
using gifwrite_test::TagSet;

TEST_F(GifWrite, TagsReplaceTheDefaults) {
    const TestImage image = gifwrite_test::image_random(8, 6, 8, 9);
    Bytes comment_text{'h', 'e', 'l', 'l', 'o'};
    const GifCommentRecord comment{0xFE, 5, comment_text.data()};
    const GifGraphicControlRecord gce{0xF9, 0x05, 0x1234, 9, {}};
    const GifApplicationRecord app{
        0xFF, {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E'}, {'2', '.', '0'}, 0, 3, comment_text.data()};
    struct Case {
        const char* name;
        std::uint32_t version;
        std::vector<const void*> leading, trailing;
        const char* blocks;
    };
    // A leading record of whatever kind suppresses the synthesized block, as the last case shows
    // with a comment. Version 87 drops the leading records but keeps the trailing ones.
    const Case cases[] = {
        {"records before and after", 89, {&app, &gce}, {&comment}, "!FF !F9 I !FE ;"},
        {"version 87 writes only the trailing records", 87, {&gce}, {&comment}, "I !FE ;"},
        {"count 0 synthesizes a graphic control", 89, {}, {}, "!F9 I ;"},
        {"a comment record and no synthesized block", 89, {&comment}, {}, "!FE I ;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::MemStream s;
        ASSERT_TRUE(gifwrite_test::image_put(s, image));
        TagSet t;
        t.screen_flags = 0x87;
        t.image_flags = 0x00;
        t.leading = c.leading;
        t.trailing = c.trailing;
        tags_put(s, t);
        // Set in each case, although just the synthesized block is checked for it; 77 must appear
        // there because no graphic control record supplies a delay.
        Hst_IO_attribute_set(s, kAttrDelay, 77);
        ASSERT_EQ(gif_write(s, c.version, 0, 1), 0);
        const Bytes out = s.bytes();
        EXPECT_EQ(gif_block_summary(out), c.blocks);
        // Screen from the tags; table from the tag, its size from the flags tag.
        EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 13), (Bytes{40, 0, 30, 0, 0x87, 1, 49}));
        // This is red of entry 1. The tag's table holds 3 * 5 = 15 at that place while the image's
        // own palette has 7, so the value tells which of the two was written.
        EXPECT_EQ(out[13 + 3], 15);
        std::string error;
        const auto blocks = gifwrite_test::gif_blocks(out, &error);
        for (const auto& b : blocks) {
            if (b.kind != 'I') continue;
            // Left 3 and top 4 come from the tags, but width 8 and height 6 are those of the
            // bitmap and not the 40 by 30 of the screen.
            EXPECT_EQ(Bytes(out.begin() + static_cast<long>(b.offset),
                            out.begin() + static_cast<long>(b.offset) + 10),
                      (Bytes{0x2C, 3, 0, 4, 0, 8, 0, 6, 0, 0x00}));
        }
        if (c.leading.empty() && c.version == 89) {
            // The synthesized block takes the delay attribute.
            const std::size_t at = 13 + 768;
            EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 8),
                      (Bytes{0x21, 0xF9, 4, 0, 77, 0, 0xFF, 0}));
        }
    }
}

TEST_F(GifWrite, MissingTagsReported) {
    const TestImage image = gifwrite_test::image_random(4, 4, 8, 10);
    // Stream sizes when the write stops: "xy" and the signature; then the screen with its
    // 8-entry table from the flags tag 0x82; then the leading comment; 0: not checked.
    struct Case {
        std::int32_t omit;
        std::size_t written;
    };
    // The sizes follow the order of writing: 2 + 6 = 8 after the signature, + 7 + 8 * 3 = 39 after
    // the screen and table, + 5 = 44 after the comment (introducer, label, length, one character,
    // terminator). Trailing records follow the compressed data, so their size is left unchecked.
    const Case cases[] = {
        {TAG_GIF_SCREEN_WIDTH, 8},       {TAG_GIF_ASPECT_RATIO, 8},
        {TAG_GIF_GLOBAL_PALETTE, 8},     {TAG_GIF_EXTENSION_COUNT, 39},
        {TAG_GIF_EXTENSION, 39},         {TAG_GIF_IMAGE_TOP, 44},
        {TAG_GIF_LOCAL_PALETTE, 44},     {TAG_GIF_TRAILING_EXTENSION_COUNT, 0},
        {TAG_GIF_TRAILING_EXTENSION, 0},
    };
    Bytes text{'t'};
    const GifCommentRecord comment{0xFE, 1, text.data()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.omit);
        vorn_test::reset_host();
        vorn_test::MemStream s(Bytes{'x', 'y'});
        ASSERT_EQ(Hst_IO_seek(s, 2, 0), 2);
        ASSERT_TRUE(gifwrite_test::image_put(s, image));
        TagSet t;
        t.screen_flags = 0x82;
        t.leading = {&comment};
        t.trailing = {&comment};
        t.omit = c.omit;
        tags_put(s, t);
        EXPECT_NE(gif_write(s, 89, 0, 1), 0);
        EXPECT_EQ(vorn_test::error_codes(), std::vector<std::int32_t>{kErrGifTagMissing});
        // On failure the position goes back to where the write began, but bytes already written
        // stay in the stream, as the sizes show.
        EXPECT_EQ(s.tell(), 2);
        const Bytes out = s.bytes();
        if (c.written != 0) {
            EXPECT_EQ(out.size(), c.written);
        }
        EXPECT_EQ(std::string(out.begin() + 2, out.begin() + 8), "GIF89a");
    }

    // A host that claims tags for an image that holds none of the GIF tags.
    vorn_test::reset_host();
    vorn_test::MemStream s;
    ASSERT_TRUE(gifwrite_test::image_put(s, image));
    vh_tags_switches(s, 1, 1);
    EXPECT_NE(gif_write(s, 89, 0, 1), 0);
    EXPECT_EQ(vorn_test::error_codes(), std::vector<std::int32_t>{kErrGifTagMissing});
    // The six bytes are the signature, which goes out before the first tag is looked up.
    EXPECT_EQ(s.bytes().size(), 6u);
}

// The interlace bit written in the descriptor decides the row order, whatever the record says.
TEST_F(GifWrite, DescriptorInterlaceBitGovernsRowOrder) {
    // Eleven rows are enough for each of the four interlace passes to have at least one: 0 8, then
    // 4, then 2 6 10, then 1 3 5 7 9.
    const TestImage image = gifwrite_test::image_random(7, 11, 8, 11);
    struct Case {
        std::uint8_t flags_tag;
        std::uint32_t interlaced_field;
    };
    // The tag and the parameter contradict each other in both cases, so the result shows which one
    // is obeyed.
    for (const Case c : {Case{0x40, 0}, Case{0x00, 1}}) {
        SCOPED_TRACE(c.interlaced_field);
        vorn_test::MemStream s;
        ASSERT_TRUE(gifwrite_test::image_put(s, image));
        TagSet t;
        t.image_flags = c.flags_tag;
        tags_put(s, t);
        ASSERT_EQ(gif_write(s, 89, c.interlaced_field, 1), 0);
        const Bytes out = s.bytes();
        std::string error;
        const auto blocks = gifwrite_test::gif_blocks(out, &error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[1].flags, c.flags_tag);
        EXPECT_EQ(data_of(out, 0, image.pixels.size()), rows_in_order(image, c.flags_tag != 0));
    }
}

TEST_F(GifWrite, RecordDispatch) {
    vorn_test::MemStream s;
    Hst_IO_byte_order_set(s, 0);
    // The value 0x1F9 has the graphic control label 0xF9 in its low byte, and so catches a
    // comparison that looks at eight bits instead of the whole field.
    const std::uint32_t bad_labels[] = {0x00, 0x02, 0x05, 0x2C, 0x1F9, 0x100};
    for (std::uint32_t label : bad_labels) {
        SCOPED_TRACE(label);
        vorn_test::reset_host();
        // The label is the first member of each record type used here, and the writer has nothing
        // else to tell them apart by. One type can therefore carry the bad labels.
        GifGraphicControlRecord record{label, 0, 0, 0, {}};
        EXPECT_NE(gif_extension_record_write(s, &record), 0);
        EXPECT_EQ(vorn_test::error_codes(), std::vector<std::int32_t>{kErrGifBadLabel});
    }
    EXPECT_TRUE(s.bytes().empty());
    // A record that counts data bytes but refers to none.
    vorn_test::reset_host();
    const GifCommentRecord hollow{0xFE, 3, nullptr};
    EXPECT_NE(gif_extension_record_write(s, &hollow), 0);
    EXPECT_EQ(vorn_test::error_codes(), std::vector<std::int32_t>{kErrGifBadLabel});
    EXPECT_TRUE(s.bytes().empty());
}

}  // namespace
