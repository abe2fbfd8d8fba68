// Netpbm: P6 (RGB) and P5 (grey) in binary, P3 and P2 in text, with any maximum value up to
// 65535 (two bytes per sample above 255, most significant first); samples are scaled to 8 bits.
// Written: always P6 with 8-bit samples, palettes applied, one row at a time.
#include <cctype>

#include "errors.h"
#include "file_bytes.h"
#include "formats.h"

namespace vornimg {

namespace {

// Reads position by position through the file's bytes. It holds references, so the byte vector and
// the name must outlive it.
struct Cursor {
    const std::vector<std::uint8_t>& b;
    std::size_t at = 0;
    const std::string& name;

    void skip_space() {
        while (at < b.size()) {
            // A comment runs up to its newline, which the next turn then skips as whitespace.
            if (b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
            } else if (std::isspace(b[at])) {
                ++at;
            } else {
                break;
            }
        }
    }
    std::uint32_t number() {
        skip_space();
        if (at >= b.size() || !std::isdigit(b[at])) fail(name + " has a malformed Netpbm header.");
        std::uint64_t v = 0;
        while (at < b.size() && std::isdigit(b[at])) {
            v = v * 10 + (b[at++] - '0');
            // Checked after each digit, so v is at most 32 bits wide before the next
            // multiplication and cannot overflow 64 bits.
            if (v > 0xFFFFFFFFu) fail(name + " has an out-of-range number in its Netpbm header.");
        }
        return static_cast<std::uint32_t>(v);
    }
};

}  // namespace

Picture ppm_read(const std::string& path) {
    const std::vector<std::uint8_t> b = file_read_all(path);
    const std::string name = quoted(path);
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '2' && b[1] != '3' && b[1] != '5' && b[1] != '6')) {
        fail(name + " is not a PPM or PGM file.");
    }
    const bool colour = b[1] == '3' || b[1] == '6';
    const bool text = b[1] == '2' || b[1] == '3';
    Cursor c{b, 2, name};
    const std::uint32_t width = c.number();
    const std::uint32_t height = c.number();
    const std::uint32_t maxval = c.number();
    if (maxval == 0 || maxval > 65535)
        fail(name + " has an invalid maximum value " + std::to_string(maxval) + ".");
    if (!text) {
        if (c.at >= b.size() || !std::isspace(b[c.at]))
            fail(name + " has a malformed Netpbm header.");
        // Skipping more would be wrong, as a binary sample may itself have the value of a space or
        // of '#'.
        ++c.at;  // exactly one whitespace byte before the samples
    }
    Picture pic;
    // Also refuses a zero width, which the division by width below depends on.
    picture_alloc(pic, width, height, colour ? 24 : 8, name.c_str());
    if (!colour) {
        pic.palette = picture_grey_ramp(8);
        pic.grey = true;
    }
    const std::size_t channels = colour ? 3 : 1;
    const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
    // Divides instead of multiplying, so huge sizes cannot overflow. A 2 x 2 RGB picture with 11
    // bytes left gives 11 / 1 / 3 / 2 = 1 row, fewer than 2, and is refused. This check lets the
    // binary branches of sample read without testing the end; text samples are tested one by one
    // in Cursor::number.
    if (!text && (b.size() - c.at) / sample_bytes / channels / width < height) {
        fail(name + " ends inside its pixel data.");
    }
    auto sample = [&]() -> std::uint8_t {
        std::uint32_t v = 0;
        if (text) {
            v = c.number();
        } else if (sample_bytes == 2) {
            v = (b[c.at] << 8) | b[c.at + 1];
            c.at += 2;
        } else {
            v = b[c.at++];
        }
        if (v > maxval) fail(name + " has a sample above its maximum value.");
        // Adding half of maxval rounds to nearest: 512 of 1023 gives (130560 + 511) / 1023 = 128.
        // The largest case, 65535 * 255 + 32767, still fits 32 bits.
        return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
    };
    for (std::int32_t y = 0; y < pic.height; ++y) {
        std::uint8_t* row = pic.row_mut(y);
        for (std::int32_t x = 0; x < pic.width; ++x) {
            if (!colour) {
                row[x] = sample();
                continue;
            }
            // Each declarator is finished before the next begins, so the samples are taken in file
            // order.
            const std::uint8_t r = sample(), g = sample(), bl = sample();
            row[3 * x] = bl;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return pic;
}

void ppm_write(const std::string& path, const Picture& pic) {
    FileWriter out(path);
    const std::string header =
        "P6\n" + std::to_string(pic.width) + " " + std::to_string(pic.height) + "\n255\n";
    out.write(header.data(), header.size());
    // Holds exactly the samples of one row, because P6 rows have no padding, unlike the picture's
    // own.
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(pic.width));
    for (std::int32_t y = 0; y < pic.height; ++y) {
        picture_row_rgb(pic, y, rgb.data());
        out.write(rgb.data(), rgb.size());
    }
    out.close();
}

}  // namespace vornimg
