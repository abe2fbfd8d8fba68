// Windows BMP: a 14-byte file header, a BITMAPINFOHEADER (or a larger V4/V5 header), the palette,
// and rows bottom-up (top-down when the height is negative), each padded to 4 bytes. Read:
// uncompressed pictures of 1, 4, 8, 24 and 32 bits, and run-length coded 4- and 8-bit ones.
// Written: uncompressed 1, 4, 8 and 24 bits, one row at a time.
#include <cstring>

#include "errors.h"
#include "file_bytes.h"
#include "formats.h"

namespace vornimg {

namespace {

// The top byte is widened to unsigned before its shift, because a value such as 0x80 << 24 does
// not fit in a signed int. The hex bytes 36 04 00 00 read as 0x436, which is 1078.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Shifting by 0, 8, 16 and 24 puts the low byte first whatever the byte order of the machine, so
// le32 reads back the same value.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Together these make 54 bytes, the least bmp_read accepts. Its reads at fixed offsets, the last
// of which ends at byte 49, rely on that minimum.
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// Run-length coded rows, bottom row first: (count, value) runs; after a 0 byte, 0 ends the row,
// 1 ends the picture, 2 moves by (dx, dy), and n >= 3 introduces n literal pixels padded to an
// even number of bytes. Pixels no run reaches stay index 0; runs beyond the row are cut off.
void bmp_rle_decode(Picture& pic, const std::uint8_t* p, std::size_t n, bool four_bit) {
    // Signed and 64 bits wide: y must be able to go below 0, which ends the decoding, and x may
    // run past the width.
    std::int64_t x = 0, y = pic.height - 1;
    std::size_t at = 0;
    // A pixel right of the picture is dropped, but x still advances, so the position stays what
    // the codes say.
    auto put = [&](std::uint8_t v) {
        if (x < pic.width && y >= 0)
            picture_index_set(pic.row_mut(static_cast<std::int32_t>(y)), pic.bits,
                              static_cast<std::int32_t>(x), v);
        ++x;
    };
    // Codes come in byte pairs, so a lone last byte is ignored. Data that stops without an end
    // code simply ends the picture.
    while (at + 1 < n && y >= 0) {
        const std::uint8_t count = p[at], value = p[at + 1];
        at += 2;
        if (count > 0) {
            // Stopping at the right edge loses nothing, as the whole run is held in the two bytes
            // already consumed. With 4 bits the two halves of the value alternate, high half
            // first: count 5 with value 0x12 gives 1, 2, 1, 2, 1.
            for (std::uint32_t i = 0; i < count && x < pic.width; ++i) {
                put(four_bit ? static_cast<std::uint8_t>((i & 1) ? value & 0x0F : value >> 4)
                             : value);
            }
            continue;
        }
        // Only this code and the move change the row. A run that reaches the right edge does not
        // wrap, and later runs write nothing until x comes back inside.
        if (value == 0) {
            x = 0;
            --y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            // The move needs two more bytes. Since y counts down, dy goes up the picture, and a
            // move above the top row ends the loop.
            if (at + 1 >= n) break;
            x += p[at];
            y -= p[at + 1];
            at += 2;
        } else {
            // Five 4-bit pixels take (5 + 1) / 2 = 3 bytes, and five 8-bit pixels take 5.
            const std::size_t bytes = four_bit ? (value + 1u) / 2 : value;
            // at never exceeds n here, so the subtraction cannot wrap. A literal block that is cut
            // short is dropped whole.
            if (bytes > n - at) break;
            for (std::uint32_t i = 0; i < value; ++i) {
                const std::uint8_t b = p[at + (four_bit ? i / 2 : i)];
                put(four_bit ? static_cast<std::uint8_t>((i & 1) ? b & 0x0F : b >> 4) : b);
            }
            // Three bytes are followed by one of padding, so at moves by 4. If that padding is
            // missing at the end of the data, at becomes n + 1 and the loop condition stops the
            // decoding.
            at += bytes + (bytes & 1);
        }
    }
}

}  // namespace

// Loads the whole file, checks the header fields, then allocates the picture and fills in the
// palette and rows. The code after each check counts on fail not returning.
Picture bmp_read(const std::string& path) {
    const std::vector<std::uint8_t> b = file_read_all(path);
    const std::string name = quoted(path);
    if (b.size() < kFileHeader + kInfoHeader || b[0] != 'B' || b[1] != 'M') {
        fail(name + " is not a BMP file.");
    }
    const std::uint32_t data_offset = le32(&b[10]);
    const std::uint32_t header_size = le32(&b[14]);
    // The size is at least 54 by now, so the subtraction cannot wrap. Larger headers pass because
    // they start with the same 40 bytes; only the start of the palette depends on their real size.
    if (header_size < kInfoHeader || header_size > b.size() - kFileHeader) {
        fail(name + " has an unsupported BMP header (" + std::to_string(header_size) + " bytes).");
    }
    const auto width = static_cast<std::int32_t>(le32(&b[18]));
    const auto height_raw = static_cast<std::int32_t>(le32(&b[22]));
    const std::uint16_t bits = le16(&b[28]);
    const std::uint32_t compression = le32(&b[30]);
    std::uint32_t colours = le32(&b[46]);
    const bool top_down = height_raw < 0;
    // Widened before the sign changes, because the lowest 32-bit value, -2147483648, has no
    // positive 32-bit counterpart.
    const std::int64_t height = top_down ? -std::int64_t{height_raw} : height_raw;

    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        fail(name + " has " + std::to_string(bits) + " bits per pixel, which is not supported.");
    }
    // A run-length code counts only with its own depth: code 1 with 4-bit pixels is refused below.
    const bool rle = (compression == kBiRle8 && bits == 8) || (compression == kBiRle4 && bits == 4);
    if (compression != kBiRgb && !rle && !(compression == kBiBitfields && bits == 32)) {
        fail(name + " uses a BMP compression (" + std::to_string(compression) +
             ") that is not supported.");
    }
    if (rle && top_down)
        fail(name + " is a run-length coded BMP stored top-down, which is invalid.");
    Picture pic;
    // 32-bit files become 24-bit pictures, so from here on bits describes the file's rows and
    // pic.bits the picture's.
    picture_alloc(pic, width, height, bits == 32 ? 24 : bits, name.c_str());

    if (bits <= 8) {
        const std::uint32_t max_colours = 1u << bits;
        // A count of 0 means the full palette, 16 colours at 4 bits. A larger count is cut to
        // that, so the loop below stays inside the palette.
        if (colours == 0 || colours > max_colours) colours = max_colours;
        const std::size_t pal_at = kFileHeader + header_size;
        if (pal_at + 4 * std::size_t{colours} > b.size()) fail(name + " ends inside its palette.");
        // The palette gets its full size even when the file stores fewer colours. With 10 stored
        // at 4 bits, indexes 10 to 15 are black.
        pic.palette.assign(max_colours, VornRgbQuad{0, 0, 0, 0});
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::uint8_t* q = &b[pal_at + 4 * i];
            pic.palette[i] = VornRgbQuad{q[0], q[1], q[2], 0};
        }
        pic.grey = picture_palette_is_grey(pic.palette, bits);
    }
    // Must come before both uses of the offset below: the pointer and the remaining length are
    // formed from it.
    if (data_offset > b.size()) fail(name + " ends before its pixel data.");
    if (rle) {
        bmp_rle_decode(pic, b.data() + data_offset, b.size() - data_offset, bits == 4);
        return pic;
    }
    // Uses the depth in the file: a row of 5 pixels takes 20 bytes at 32 bits but 16 in the 24-bit
    // picture.
    const std::size_t src_stride = picture_stride(width, bits);
    if (data_offset > b.size() ||
        src_stride * static_cast<std::size_t>(height) > b.size() - data_offset) {
        fail(name + " ends inside its pixel data.");
    }
    for (std::int32_t y = 0; y < pic.height; ++y) {
        // Picture rows run from the top, so in a bottom-up file of height 5, row 0 comes from
        // stored row 4.
        const std::int32_t src_y = top_down ? y : pic.height - 1 - y;
        const std::uint8_t* src = &b[data_offset + src_stride * static_cast<std::size_t>(src_y)];
        if (bits != 32) {
            std::memcpy(pic.row_mut(y), src, pic.stride);
            continue;
        }
        // 32-bit BMP pixels are blue, green, red, unused (the common BI_BITFIELDS masks too).
        for (std::int32_t x = 0; x < pic.width; ++x)
            std::memcpy(pic.row_mut(y) + 3 * x, src + 4 * x, 3);
    }
    return pic;
}

void bmp_write(const std::string& path, const Picture& pic) {
    // CMYK pictures are written as their RGB colours.
    const std::int32_t bits = pic.bits == 32 ? 24 : pic.bits;
    // Taken from the output depth, so a CMYK picture gets the stride of a 24-bit row and not its
    // own.
    const std::size_t stride = picture_stride(pic.width, bits);
    const std::size_t colours = pic.indexed() ? pic.palette.size() : 0;
    // 256 colours put the pixels at 54 + 1024 = 1078; without a palette they start at 54.
    const std::size_t data_offset = kFileHeader + kInfoHeader + 4 * colours;
    const std::size_t image_bytes = stride * static_cast<std::size_t>(pic.height);
    // The file size field has 32 bits. Comparing against the limit less the offset avoids a sum
    // that could wrap, and the check comes before the writer is created.
    if (image_bytes > 0xFFFFFFFFu - data_offset)
        fail("the picture is too large for " + quoted(path) + ".");
    std::vector<std::uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    put32(head, static_cast<std::uint32_t>(data_offset + image_bytes));
    put32(head, 0);
    put32(head, static_cast<std::uint32_t>(data_offset));
    put32(head, kInfoHeader);
    put32(head, static_cast<std::uint32_t>(pic.width));
    put32(head, static_cast<std::uint32_t>(pic.height));  // positive: rows bottom-up
    put16(head, 1);
    put16(head, static_cast<std::uint16_t>(bits));
    put32(head, kBiRgb);
    put32(head, static_cast<std::uint32_t>(image_bytes));
    // The unit is pixels per metre: 72 / 0.0254 is about 2835.
    put32(head, 2835);  // 72 dpi
    put32(head, 2835);
    put32(head, static_cast<std::uint32_t>(colours));
    put32(head, 0);
    for (std::size_t i = 0; i < colours; ++i) {
        const VornRgbQuad q = pic.palette[i];
        head.insert(head.end(), {q.blue, q.green, q.red, 0});
    }
    FileWriter out(path);
    out.write(head.data(), head.size());
    // The picture's rows are BMP rows already (padded to 4 bytes), except CMYK ones.
    std::vector<std::uint8_t> bgr(pic.bits == 32 ? stride : 0, 0);
    // Last row first, to match the positive height in the header.
    for (std::int32_t y = pic.height - 1; y >= 0; --y) {
        if (pic.bits == 32) {
            // The buffer starts as zeros, which supplies the padding bytes after the last pixel.
            picture_row_bgr(pic, y, bgr.data());
            out.write(bgr.data(), stride);
        } else {
            out.write(pic.row(y), stride);
        }
    }
    out.close();
}

}  // namespace vornimg
