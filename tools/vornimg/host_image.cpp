/*
 * Copies a picture into a bitmap the host creates, or presents a bitmap the host already holds as
 * a picture that shares its rows. Both directions compare the host's row size with the picture's
 * stride before pixel data is used. The smaller functions wrap single host services for tags,
 * reads, file streams and memory tags. Failures go through fail with the file's name, except that
 * host_read_full returns a short count and host_tag_value returns 0.
 */
#include "host_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"
#include "vornhost/services.h"

namespace vornimg {

void host_bitmap_put(VornHandle h, const Picture& pic, const std::string& file) {
    VornDibHeader hdr{};
    Hst_DIB_init(&hdr, pic.width, pic.height, pic.bits, 0, 0, 0);
    VornRgbQuad palette[kVornPaletteEntries] = {};
    // Entries beyond the picture's palette stay zero, and surplus ones are dropped, because the
    // host is handed a table of fixed size.
    for (std::size_t i = 0; i < pic.palette.size() && i < kVornPaletteEntries; ++i) {
        palette[i] = pic.palette[i];
    }
    if (Hst_IO_DIB_create(h, &hdr, palette) != 0) {
        fail("the host cannot create a bitmap of " + std::to_string(pic.width) + " x " +
             std::to_string(pic.height) + " pixels for " + quoted(file) + ".");
    }
    const std::int32_t bytes = Hst_DIB_bytes_per_raster_get(&hdr);
    // The host reads this many bytes from each picture row, so a row may be longer than the host
    // needs but not shorter.
    if (bytes < 0 || static_cast<std::size_t>(bytes) > pic.stride) {
        fail("the host's row size for " + quoted(file) + " does not match the picture.");
    }
    for (std::int32_t y = 0; y < pic.height; ++y) {
        if (Hst_IO_raster_set(h, pic.row(y), y, bytes) != 0) {
            fail("the host refused row " + std::to_string(y) + " of " + quoted(file) + ".");
        }
    }
}

Picture host_bitmap_borrow(const std::shared_ptr<HostStream>& stream, const std::string& file) {
    const VornHandle h = stream->get();
    const VornDibHeader* hdr = vh_bitmap_header(h);
    if (hdr == nullptr) fail("the extension left no bitmap for " + quoted(file) + ".");
    const std::int32_t bits = hdr->bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        fail("the bitmap of " + quoted(file) + " has an unsupported depth of " +
             std::to_string(bits) + " bits.");
    }
    // Widened to 64 bits before negating, since the most negative 32-bit height has no positive
    // 32-bit counterpart.
    const std::int64_t height = hdr->height < 0 ? -std::int64_t{hdr->height} : hdr->height;
    if (hdr->width <= 0 || height <= 0 || hdr->width > kMaxSide || height > kMaxSide) {
        fail("the bitmap of " + quoted(file) + " has no pixels to convert (" +
             std::to_string(hdr->width) + " x " + std::to_string(height) + ").");
    }
    Picture pic;
    pic.width = hdr->width;
    pic.height = static_cast<std::int32_t>(height);
    pic.bits = bits;
    pic.stride = picture_stride(pic.width, bits);
    const std::int32_t bytes = Hst_DIB_bytes_per_raster_get(hdr);
    // Equality is required here, unlike in host_bitmap_put, because the picture uses the host's
    // rows in place with its own stride.
    if (bytes < 0 || static_cast<std::size_t>(bytes) != pic.stride ||
        vh_bitmap_row(h, 0) == nullptr) {
        fail("the host's rows for " + quoted(file) + " do not match the bitmap.");
    }
    pic.borrowed = stream;
    if (pic.indexed()) {
        const VornRgbQuad* pal = vh_bitmap_palette(h);
        // The depth sets the table size: 1, 4 and 8 bits give 2, 16 and 256 entries.
        pic.palette.assign(pal, pal + (std::size_t{1} << bits));
        pic.grey = picture_palette_is_grey(pic.palette, bits);
    }
    return pic;
}

std::uint32_t host_tag_value(VornHandle h, std::int32_t number) {
    std::uint32_t v = 0;
    vh_tag_value(h, number, 0, &v);
    return v;
}

// Suppose 40 bytes remain and n is 100, on a host that refuses oversized requests. Asking 100 and
// 50 moves nothing, 25 succeeds, and later halvings fetch 9, 4, 1 and 1. Only a request for a
// single byte that moves nothing ends the loop, with 40 returned.
std::int32_t host_read_full(VornHandle h, void* buffer, std::int32_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    std::int32_t ask = n;
    while (done < n) {
        ask = std::min(ask, n - done);
        const std::int32_t got = Hst_IO_read(h, out + done, ask);
        if (got > 0) {
            done += std::min(got, ask);
            ask = n - done;
        } else if (ask > 1) {
            ask /= 2;  // a host may move nothing when more is asked than remains
        } else {
            break;
        }
    }
    return done;
}

HostStream::~HostStream() { close(); }

void HostStream::close() {
    // Zero marks an empty stream. Clearing the handle lets the destructor follow an explicit close
    // without closing twice.
    if (h_ != 0) vh_stream_close(h_);
    h_ = 0;
}

VornHandle host_file_open(const std::string& path, int mode) {
    const VornHandle h = vh_stream_file(path.c_str(), mode);
    if (h == 0) {
        fail(std::string(mode == 0 ? "cannot open " : "cannot create ") + quoted(path) + ": " +
             std::strerror(errno) + ".");
    }
    return h;
}

HostMemTag::HostMemTag() : tag_(Hst_AF_mem_unique_tag_get()) {}
HostMemTag::~HostMemTag() { Hst_AF_mem_free_all(tag_); }

}  // namespace vornimg
