/*
 * Builds test images and GIF tags in the host and takes finished GIF streams apart again,
 * independently of the writer being tested. An image is generated, packed row by row and stored
 * through image_put; tags_put can add a set of tags, and pages_written runs the whole path for
 * several pages. On the reading side gif_blocks splits a stream into blocks, and the data_offset
 * of an image block is where lzw_data_decode starts. Both readers report problems as text and hand
 * back what they read up to that point, so a test must look at the error as well as the result.
 */
#include "gifwrite/gifwrite_support.h"

#include <array>
#include <cstdio>

namespace gifwrite_test {

// Pixels start at index 0. The sides are widened before the multiplication so that a large image
// does not overflow 32 bits; neither may be negative, because the cast would turn it into a huge
// count.
TestImage image_blank(std::int32_t width, std::int32_t height, std::uint16_t bits) {
    TestImage image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return image;
}

// The same arguments give the same image on each run, so a failure can be repeated from the seed
// alone. The unsigned arithmetic wraps modulo 2^32 by design.
TestImage image_random(std::int32_t width, std::int32_t height, std::uint16_t bits,
                       std::uint32_t seed) {
    TestImage image = image_blank(width, height, bits);
    std::uint32_t state = seed * 2654435761u + 1;
    std::uint8_t value = 0;
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::uint8_t& p : image.pixels) {
        // The top four bits decide whether a new index is drawn, which 11 of their 16 values do;
        // the index comes from bit 16 upwards. The low bits are left unused because in a generator
        // of this kind they repeat after short periods.
        state = state * 1103515245u + 12345u;
        // Mostly short runs, sometimes a new random index: both hits and misses in the table.
        if ((state >> 28) < 11) value = static_cast<std::uint8_t>((state >> 16) & mask);
        p = value;
    }
    palette_distinct(image);
    return image;
}

// Fills 256 entries whatever the bit count. Red wraps, so entry 37 gets 259 - 256 = 3, but blue is
// the entry number itself and keeps the entries distinct.
void palette_distinct(TestImage& image) {
    for (std::uint32_t i = 0; i < 256; ++i) {
        image.palette[i] =
            VornRgbQuad{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                        static_cast<std::uint8_t>(i), 0};
    }
}

// Packs one row with the leftmost pixel in the highest bits. At 4 bits, pixel 0 is shifted by 4
// and pixel 1 by 0; at 1 bit, pixel 2 is shifted by 5. The bit count must divide 8, and a pixel
// value too big for it would spill into its neighbour.
std::vector<std::uint8_t> row_pack(const TestImage& image, std::int32_t y,
                                   std::int32_t bytes_per_row) {
    // The zero fill matters twice: pixels are combined with OR, and the padding at the end of the
    // row stays zero.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes_per_row), 0);
    const std::int32_t per_byte = 8 / image.bits;
    for (std::int32_t x = 0; x < image.width; ++x) {
        const std::int32_t shift = 8 - image.bits * (x % per_byte + 1);
        row[static_cast<std::size_t>(x / per_byte)] |=
            static_cast<std::uint8_t>(image.at(x, y) << shift);
    }
    return row;
}

// The inverse of row_pack for one pixel: in the 4-bit byte 0xA5, x = 0 gives 0xA and x = 1 gives
// 5.
std::uint8_t packed_pixel(const std::uint8_t* row, std::int32_t x, std::uint16_t bits) {
    const std::int32_t per_byte = 8 / bits;
    const std::int32_t shift = 8 - bits * (x % per_byte + 1);
    return static_cast<std::uint8_t>((row[x / per_byte] >> shift) & ((1u << bits) - 1));
}

bool image_put(VornHandle h, const TestImage& image) {
    VornDibHeader header{};
    Hst_DIB_init(&header, image.width, image.height, image.bits, 0, 0, 0);
    if (Hst_IO_DIB_create(h, &header, image.palette.data()) != 0) return false;
    // The row length is taken from the host because it may include padding beyond the packed
    // pixels.
    const std::int32_t bytes_per_row = Hst_DIB_bytes_per_raster_get(&header);
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::vector<std::uint8_t> row = row_pack(image, y, bytes_per_row);
        if (Hst_IO_raster_set(h, row.data(), y, bytes_per_row) != 0) return false;
    }
    return true;
}

std::vector<std::int32_t> gif_row_order(std::int32_t height, bool interlaced) {
    std::vector<std::int32_t> order;
    if (!interlaced) {
        for (std::int32_t y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    // With height 5 the passes give 0, then 4, then 2, then 1 3. A pass whose first row lies
    // beyond the height adds nothing.
    constexpr std::array<std::int32_t, 4> start{0, 4, 2, 1};
    constexpr std::array<std::int32_t, 4> step{8, 8, 4, 2};
    for (std::size_t pass = 0; pass < 4; ++pass) {
        for (std::int32_t y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    }
    return order;
}

namespace {

// Least-significant-bit-first code reader over the concatenated sub-block data.
struct CodeReader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t bit = 0;
    // Checks the length first, so a failed call changes neither the position nor the code. A 9-bit
    // code at bit 4 takes its low four bits from the top of one byte and the other five from the
    // bottom of the next.
    bool take(std::uint32_t width, std::uint32_t* code) {
        if (bit + width > bytes.size() * 8) return false;
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < width; ++i, ++bit) {
            value |= static_cast<std::uint32_t>((bytes[bit / 8] >> (bit % 8)) & 1) << i;
        }
        *code = value;
        return true;
    }
};

}  // namespace

// Decodes in two stages, first joining the sub-blocks and then reading codes from the joined
// bytes, since a code may cross a sub-block border. It is stricter than a viewer: the clear code,
// padding and end must also be where the writer should put them.
DecodedData lzw_data_decode(const std::uint8_t* data, std::size_t size, std::size_t pixels) {
    DecodedData out;
    if (size < 1) {
        out.error = "no code size byte";
        return out;
    }
    out.code_size = data[0];
    if (out.code_size < 2 || out.code_size > 8) {
        out.error = "code size out of range";
        return out;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 1;
    for (;;) {
        if (pos >= size) {
            out.error = "no terminator";
            return out;
        }
        const std::uint8_t n = data[pos++];
        if (n == 0) break;
        if (pos + n > size) {
            out.error = "short sub-block";
            return out;
        }
        out.block_sizes.push_back(n);
        bytes.insert(bytes.end(), data + pos, data + pos + n);
        pos += n;
    }
    out.bytes_used = pos;

    // For code size 4, clear is 16, end is 17, the first free entry is 18 and codes start 5 bits
    // wide.
    const std::uint32_t clear = 1u << out.code_size;
    const std::uint32_t end = clear + 1;
    std::vector<std::uint16_t> prefix(4096);
    std::vector<std::uint8_t> suffix(4096);
    std::vector<std::uint8_t> first(4096);
    for (std::uint32_t c = 0; c < clear; ++c) {
        suffix[c] = static_cast<std::uint8_t>(c);
        first[c] = static_cast<std::uint8_t>(c);
    }
    std::uint32_t width = out.code_size + 1;
    std::uint32_t next = clear + 2;
    std::int32_t previous = -1;
    bool started = false;
    CodeReader reader{bytes};
    std::vector<std::uint8_t> string;
    for (;;) {
        std::uint32_t code = 0;
        if (!reader.take(width, &code)) {
            out.error = "data end without end code";
            return out;
        }
        if (!started && code != clear) {
            out.error = "stream does not begin with a clear code";
            return out;
        }
        if (code == clear) {
            if (started) {
                // A clear code after the first is accepted solely when all 4096 entries are in
                // use, so a writer that resets early fails.
                if (next != 4096) {
                    out.error = "clear code before the table is full";
                    return out;
                }
                ++out.full_table_clears;
            }
            started = true;
            width = out.code_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (code > next || (code == next && previous < 0)) {
            out.error = "code not in the table";
            return out;
        }
        std::uint32_t walk = code;
        string.clear();
        // The code may name the entry about to be made. Its string is then the previous string
        // followed by that string's own first index: with code size 4, the codes 16, 5, 18 decode
        // to 5 and then 5 5.
        if (code == next) {
            string.push_back(first[static_cast<std::size_t>(previous)]);
            walk = static_cast<std::uint32_t>(previous);
        }
        // Following the prefixes yields the string from its last index to its first, which is why
        // it is appended in reverse below.
        while (walk >= clear) {
            string.push_back(suffix[walk]);
            walk = prefix[walk];
        }
        string.push_back(static_cast<std::uint8_t>(walk));
        const std::uint8_t head = string.back();
        out.indices.insert(out.indices.end(), string.rbegin(), string.rend());
        if (out.indices.size() > pixels) {
            out.error = "more indices than pixels";
            return out;
        }
        // The first code after a clear has no predecessor and makes no entry. A full table stays
        // unchanged until the next clear code.
        if (previous >= 0 && next < 4096) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = head;
            first[next] = first[static_cast<std::size_t>(previous)];
            ++next;
            // Codes widen as soon as the next entry no longer fits: when next reaches 32 the width
            // goes from 5 to 6, and it stops at 12.
            if (next == (1u << width) && width < 12) ++width;
        }
        previous = static_cast<std::int32_t>(code);
    }
    if (out.indices.size() != pixels) out.error = "fewer indices than pixels";
    // The final byte's unused high-order bits must be zero.
    if (out.error.empty() && !bytes.empty() && (reader.bit % 8) != 0 &&
        (bytes[reader.bit / 8] >> (reader.bit % 8)) != 0) {
        out.error = "non-zero padding bits";
    }
    // Fewer than 8 bits left over are the padding of the last byte; 8 or more mean at least one
    // whole extra byte.
    if (out.error.empty() && bytes.size() * 8 - reader.bit >= 8) {
        out.error = "bytes after the end code";
    }
    return out;
}

}  // namespace gifwrite_test

namespace gifwrite_test {

namespace {

// Skips a sub-block chain starting at pos; returns false when it runs off the end.
bool chain_skip(const std::vector<std::uint8_t>& gif, std::size_t* pos) {
    for (;;) {
        if (*pos >= gif.size()) return false;
        // The jump over the data may land past the end; the size check at the top of the loop
        // catches that on the next round.
        const std::uint8_t n = gif[(*pos)++];
        if (n == 0) return true;
        *pos += n;
    }
}

}  // namespace

// Returns the blocks completed before an error, and a block that breaks off is not listed. Reading
// stops at the trailer, so bytes after it are ignored. The signature is not checked here.
std::vector<GifBlock> gif_blocks(const std::vector<std::uint8_t>& gif, std::string* error) {
    std::vector<GifBlock> blocks;
    error->clear();
    if (gif.size() < 13) {
        *error = "short screen";
        return blocks;
    }
    std::size_t pos = 13;
    // Flags 0x83 give 3 << 4 = 48 bytes of table to skip.
    if (gif[10] & 0x80) pos += 3u << ((gif[10] & 7) + 1);
    while (pos < gif.size()) {
        GifBlock b;
        b.offset = pos;
        const std::uint8_t introducer = gif[pos++];
        if (introducer == 0x3B) {
            b.kind = ';';
            blocks.push_back(b);
            return blocks;
        }
        if (introducer == 0x21) {
            if (pos >= gif.size()) break;
            b.kind = 'E';
            b.label = gif[pos++];
            // These three labels start with a fixed part that has its own length byte; other
            // labels, such as 0xFE, go straight to the sub-blocks.
            if (b.label == 0x01 || b.label == 0xF9 || b.label == 0xFF) {
                if (pos >= gif.size()) break;
                pos += 1 + gif[pos];  // the fixed part
            }
            if (!chain_skip(gif, &pos)) break;
        } else if (introducer == 0x2C) {
            if (pos + 9 > gif.size()) break;
            b.kind = 'I';
            b.flags = gif[pos + 8];
            pos += 9;
            if (b.flags & 0x80) pos += 3u << ((b.flags & 7) + 1);
            b.data_offset = pos;
            ++pos;
            if (!chain_skip(gif, &pos)) break;
        } else {
            *error = "bad introducer at " + std::to_string(pos - 1);
            return blocks;
        }
        blocks.push_back(b);
    }
    *error = "truncated";
    return blocks;
}

std::string gif_block_summary(const std::vector<std::uint8_t>& gif) {
    std::string error;
    std::string out;
    char label[8];
    for (const GifBlock& b : gif_blocks(gif, &error)) {
        if (!out.empty()) out += ' ';
        if (b.kind == 'E') {
            std::snprintf(label, sizeof label, "!%02X", b.label);
            out += label;
        } else {
            out += b.kind;
        }
    }
    if (!error.empty()) out += " <" + error + ">";
    return out;
}

}  // namespace gifwrite_test

namespace gifwrite_test {

void tags_put(VornHandle h, const TagSet& t) {
    std::vector<std::uint8_t> table(768);
    // The bytes are i * 5 modulo 256, unlike palette_distinct, so a test can tell a table taken
    // from the tags from the image's own palette.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 5);
    const auto word = [&](std::int32_t n, std::uint16_t v) {
        if (n != t.omit) Hst_IO_tag_word_set(h, n, &v);
    };
    const auto byte = [&](std::int32_t n, std::uint8_t v) {
        if (n != t.omit) Hst_IO_tag_byte_set(h, n, &v);
    };
    word(TAG_GIF_SCREEN_WIDTH, t.screen_width);
    word(TAG_GIF_SCREEN_HEIGHT, t.screen_height);
    byte(TAG_GIF_SCREEN_FLAGS, t.screen_flags);
    byte(TAG_GIF_BACKGROUND_INDEX, t.background);
    byte(TAG_GIF_ASPECT_RATIO, t.aspect);
    if (t.omit != TAG_GIF_GLOBAL_PALETTE)
        Hst_IO_tag_set(h, TAG_GIF_GLOBAL_PALETTE, kTagTypeBlob, table.data(), 0);
    word(TAG_GIF_IMAGE_LEFT, t.left);
    word(TAG_GIF_IMAGE_TOP, t.top);
    byte(TAG_GIF_IMAGE_FLAGS, t.image_flags);
    if (t.omit != TAG_GIF_LOCAL_PALETTE)
        Hst_IO_tag_set(h, TAG_GIF_LOCAL_PALETTE, kTagTypeBlob, table.data(), 0);
    // The count comes from the list even when the records themselves are omitted, which gives a
    // test a count with no record behind it.
    word(TAG_GIF_EXTENSION_COUNT, static_cast<std::uint16_t>(t.leading.size()));
    if (t.omit != TAG_GIF_EXTENSION) {
        for (const void* r : t.leading) Hst_IO_tag_set(h, TAG_GIF_EXTENSION, kTagTypeBlob, r, 0);
    }
    word(TAG_GIF_TRAILING_EXTENSION_COUNT, static_cast<std::uint16_t>(t.trailing.size()));
    if (t.omit != TAG_GIF_TRAILING_EXTENSION) {
        for (const void* r : t.trailing)
            Hst_IO_tag_set(h, TAG_GIF_TRAILING_EXTENSION, kTagTypeBlob, r, 0);
    }
}

}  // namespace gifwrite_test

namespace gifwrite_test {

// A stream of pages written one after another with page numbers 1, 2, 3, ...
std::vector<std::uint8_t> pages_written(const std::vector<TestImage>& pages,
                                        std::uint32_t version) {
    vorn_test::MemStream s;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        vh_image_clear(s);
        if (!image_put(s, pages[i])) return {};
        // The previous write left the position at the end of the stream, while the next page has
        // to find the existing GIF from its beginning.
        Hst_IO_seek(s, 0, 0);
        const GIF_PARAMS params{version, 0, 0};
        if (GIF_write(s, &params, static_cast<std::int32_t>(i + 1), 0, 0) != 0) return {};
    }
    return s.bytes();
}

}  // namespace gifwrite_test
