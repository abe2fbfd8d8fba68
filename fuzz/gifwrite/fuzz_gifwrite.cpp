// GIF_write then GIF_read on random small bitmaps (1, 4, 8 bits) and random tag sets: the page read
// back must hold the bitmap's indices. The first bytes choose the shape and options (the high
// half of the options byte how the host serves the streams written, appended to and read back),
// the rest are pixels and extension data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/harness.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    // Answers 0 once the input is used up, so an input of any length, even an empty one, still
    // describes a complete case.
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

void check(bool ok) {
    if (!ok) std::abort();
}

// Indices are packed from the high bit down: for x = 3 at 4 bits there are 2 pixels per byte, so
// the pixel is in byte 1 with shift 8 - 4 * 2 = 0, the low half.
std::uint8_t pixel_of(const std::uint8_t* row, std::int32_t x, std::uint32_t bits) {
    const std::int32_t per_byte = 8 / static_cast<std::int32_t>(bits);
    const std::int32_t shift = 8 - static_cast<std::int32_t>(bits) * (x % per_byte + 1);
    return static_cast<std::uint8_t>((row[x / per_byte] >> shift) & ((1u << bits) - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool attached = vorn_test::attach_extension();
    check(attached);
    vorn_test::reset_host();
    Input in{data, size};
    const std::uint8_t depth = in.byte() % 3;
    const std::uint32_t bits = depth == 0 ? 1 : depth == 1 ? 4 : 8;
    const std::int32_t width = in.byte() % 64 + 1;
    const std::int32_t height = in.byte() % 64 + 1;
    // Bit 0 interlaces, bit 1 picks version 87, bit 2 sets tags, bit 3 appends a second page, and
    // the high half selects the stream behaviour: 0x2D gives an interlaced version 89 file with
    // tags, two pages and selector 2.
    const std::uint8_t options = in.byte();
    const bool interlaced = options & 1;
    const std::uint32_t version = (options & 2) ? 87 : 89;
    const bool tags = options & 4;
    const bool append = options & 8;
    const VhStreamBehaviour behaviour =
        vorn_test::fuzz_stream_behaviour(static_cast<std::uint8_t>(options >> 4));
    const std::uint8_t extra = in.byte();

    std::vector<VornRgbQuad> palette(256);
    // A braced list is evaluated left to right, which fixes the order of the input bytes. The
    // palette takes 768 bytes at every depth, so an input of up to 773 bytes leaves the pixel rows
    // all zero.
    for (auto& q : palette) q = VornRgbQuad{in.byte(), in.byte(), in.byte(), 0};
    VornDibHeader dib{};
    Hst_DIB_init(&dib, width, height, static_cast<std::int32_t>(bits), 0, 0, 0);
    const std::int32_t bpr = Hst_DIB_bytes_per_raster_get(&dib);
    std::vector<std::vector<std::uint8_t>> rows(
        static_cast<std::size_t>(height), std::vector<std::uint8_t>(static_cast<std::size_t>(bpr)));
    for (auto& row : rows) {
        for (auto& b : row) b = in.byte();
    }

    vorn_test::MemStream out;
    vh_stream_behaviour_set(out, &behaviour);
    // Clearing first drops the tags of the page before as well as its bitmap: the host keeps
    // several values per tag number, so without it page 2 would carry the tags twice. For the same
    // reason tags_put has to come after this.
    const auto image_put = [&] {
        vh_image_clear(out);
        check(Hst_IO_DIB_create(out, &dib, palette.data()) == 0);
        for (std::int32_t y = 0; y < height; ++y) {
            check(Hst_IO_raster_set(out, rows[static_cast<std::size_t>(y)].data(), y, bpr) == 0);
        }
    };

    // Extension data from what is left of the input.
    std::vector<std::uint8_t> text(in.pos < size ? data + in.pos : data, data + size);
    const auto length = static_cast<std::uint32_t>(text.size());
    // Once the pixels have used up the input, text is the whole input again and not nothing, so
    // the pointer is null only for an input of size 0.
    std::uint8_t* text_data = text.empty() ? nullptr : text.data();
    const GifGraphicControlRecord gce{
        0xF9, extra, static_cast<std::uint32_t>(extra) * 257u, extra, {}};
    const GifCommentRecord comment{0xFE, length, text_data};
    const GifApplicationRecord app{
        0xFF, {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E'}, {'2', '.', '0'}, 0, length, text_data};
    const GifPlainTextRecord plain{0x01, extra, 1, 2, 3, 4, 5, 6, 7, length, text_data};
    const void* records[4] = {&gce, &comment, &app, &plain};
    const auto tags_put = [&] {
        if (!tags) return;
        const std::uint16_t sw = static_cast<std::uint16_t>(width + extra),
                            sh = static_cast<std::uint16_t>(height);
        // Flags consistent with the bit count: the reader takes the depth from them.
        const std::uint8_t sf = static_cast<std::uint8_t>(0x80 | (extra & 0x78) | (bits - 1));
        const std::uint8_t imf = static_cast<std::uint8_t>((interlaced ? 0x40 : 0) |
                                                           ((extra & 1) ? 0x80 | (bits - 1) : 0));
        const std::uint8_t bg = extra, aspect = static_cast<std::uint8_t>(extra >> 1);
        // Offsets are not held to the screen: extra = 100 puts top at 300 while the screen is at
        // most 64 high, and the page must still be written and read back.
        const std::uint16_t left = extra, top = static_cast<std::uint16_t>(extra * 3);
        std::vector<std::uint8_t> table(768);
        for (std::size_t i = 0; i < 256; ++i) {
            table[3 * i] = palette[i].red;
            table[3 * i + 1] = palette[i].green;
            table[3 * i + 2] = palette[i].blue;
        }
        Hst_IO_tag_word_set(out, TAG_GIF_SCREEN_WIDTH, &sw);
        Hst_IO_tag_word_set(out, TAG_GIF_SCREEN_HEIGHT, &sh);
        Hst_IO_tag_byte_set(out, TAG_GIF_SCREEN_FLAGS, &sf);
        Hst_IO_tag_byte_set(out, TAG_GIF_BACKGROUND_INDEX, &bg);
        Hst_IO_tag_byte_set(out, TAG_GIF_ASPECT_RATIO, &aspect);
        Hst_IO_tag_set(out, TAG_GIF_GLOBAL_PALETTE, kTagTypeBlob, table.data(), 0);
        Hst_IO_tag_word_set(out, TAG_GIF_IMAGE_LEFT, &left);
        Hst_IO_tag_word_set(out, TAG_GIF_IMAGE_TOP, &top);
        Hst_IO_tag_byte_set(out, TAG_GIF_IMAGE_FLAGS, &imf);
        Hst_IO_tag_set(out, TAG_GIF_LOCAL_PALETTE, kTagTypeBlob, table.data(), 0);
        // With extra = 13 there are (13 >> 1) & 3 = 2 leading records, the comment and the
        // application one, and (13 >> 3) & 3 = 1 trailing record, the comment.
        const std::uint16_t leading = (extra >> 1) & 3, trailing = (extra >> 3) & 3;
        Hst_IO_tag_word_set(out, TAG_GIF_EXTENSION_COUNT, &leading);
        for (std::uint16_t i = 0; i < leading; ++i) {
            Hst_IO_tag_set(out, TAG_GIF_EXTENSION, kTagTypeBlob, records[(extra + i) % 4], 0);
        }
        Hst_IO_tag_word_set(out, TAG_GIF_TRAILING_EXTENSION_COUNT, &trailing);
        for (std::uint16_t i = 0; i < trailing; ++i) {
            Hst_IO_tag_set(out, TAG_GIF_TRAILING_EXTENSION, kTagTypeBlob,
                           records[(extra + 3 * i) % 4], 0);
        }
    };

    const GIF_PARAMS params{version, interlaced ? 1u : 0u, 0};
    const std::int32_t pages = append ? 2 : 1;
    for (std::int32_t page = 1; page <= pages; ++page) {
        image_put();
        tags_put();
        Hst_IO_seek(out, 0, 0);
        check(GIF_write(out, &params, page, 0, 0) == 0);
    }
    check(vh_mem_outstanding_total() == 0);
    check(vorn_test::contract_log().empty());

    // A second handle has its own image, so the rows compared below can only come from GIF_read;
    // behaviours belong to a handle and are set again.
    vorn_test::MemStream back(vh_stream_data(out), vh_stream_size(out));
    vh_stream_behaviour_set(back, &behaviour);
    std::int32_t count = 0;
    check(GIF_page_count(back, 0, &count) == 0 && count == pages);
    Hst_IO_seek(back, 0, 0);
    GIF_PARAMS read_params{};
    // Reads the last page, so with append it is the added one that is checked.
    check(GIF_read(back, &read_params, pages, 0) == 0);
    const VornDibHeader* got = vh_bitmap_header(back);
    check(got != nullptr && got->width == width && got->height == height && got->bit_count == bits);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = vh_bitmap_row(back, y);
        // Stops at width, as the padding of a row holds input bytes that a GIF has no place for.
        for (std::int32_t x = 0; x < width; ++x) {
            check(pixel_of(row, x, bits) ==
                  pixel_of(rows[static_cast<std::size_t>(y)].data(), x, bits));
        }
    }
    check(vh_mem_outstanding_total() == 0);
    return 0;
}
