/*
 * Serves single pages of a GIF from streams spliced out of one open file, so that a page need not
 * be reached through all the images before it. A request first gets a view that starts at the
 * nearest known earlier image. The extension reads from that view, and the position it leaves
 * behind is mapped back to a file offset and remembered for later requests. The offsets, the page
 * count and the file handle are shared state, so pages asked for in ascending order cost least.
 * Extension failures on a page end in one function that throws.
 */
#include "gif_pages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "errors.h"
#include "gif_io.h"
#include "vornhost/services.h"

namespace vornimg {

namespace {

constexpr std::uint32_t kScreenBytes = 13;  // signature, version, logical screen descriptor
constexpr std::uint8_t kTableFlag = 0x80;
constexpr std::uint8_t kImageIntroducer = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::int32_t kDescriptorBytes = 10;  // 0x2C and the 9 bytes of the image descriptor
constexpr std::int32_t kErrorPageNotFound = -2005;

// Three bytes for each of 2 to 256 colours: flags 0x81 give 3 << 2 = 12, 0x87 give 768, and a
// clear table bit gives 0.
std::uint32_t table_bytes(std::uint8_t flags) {
    return (flags & kTableFlag) ? 3u << ((flags & 7) + 1) : 0;
}

std::string host_reason() {
    const std::string s = host_error_summary();
    return s.empty() ? "the extension reported a failure" : s;
}

// The stream shows the first head bytes of the file and then the file from offset rest on; 0 and 0
// show the whole file.
std::shared_ptr<HostStream> splice_of(VornHandle file, std::uint32_t head, std::uint32_t rest,
                                      const std::string& path) {
    const VornHandle h = vh_stream_splice(file, head, rest);
    if (h == 0) fail("the host cannot make a stream of " + quoted(path) + ".");
    return std::make_shared<HostStream>(h);
}

}  // namespace

void gif_page_missing(const std::string& path, std::int32_t count, std::int32_t page) {
    fail(quoted(path) + " has " + std::to_string(count) + " page" + (count == 1 ? "" : "s") +
         "; there is no page " + std::to_string(page) + ".");
}

GifPages::GifPages(const Extension& ext, const std::string& path) : ext_(ext), path_(path) {
    file_ = std::make_shared<HostStream>(host_file_open(path, 0));
    const VornHandle h = file_->get();
    size_ = vh_stream_size(h);
    std::uint8_t screen[kScreenBytes] = {};
    const std::int32_t got = host_read_full(h, screen, sizeof(screen));
    if (ext.gif_detect(h, screen, got) != 1)
        fail(quoted(path) + " is not a GIF file (no GIF87a or GIF89a signature).");
    if (got == static_cast<std::int32_t>(kScreenBytes)) {
        // Flags 0xF7 give 13 + 768 = 781. The cap covers a file that ends inside its global table.
        // If fewer than 13 bytes were read, head_ stays 0 and view_for always uses the whole file.
        head_ = std::min(size_, kScreenBytes + table_bytes(screen[10]));
    }
}

std::int32_t GifPages::count() {
    if (count_ >= 0) return count_;
    // A fresh view of the whole file stands at the signature without a seek back.
    const std::shared_ptr<HostStream> view = splice_of(file_->get(), 0, 0, path_);
    host_errors_clear();
    std::int32_t n = 0;
    if (ext_.gif_page_count(view->get(), 0, &n) != 0)
        fail("cannot count the pages of " + quoted(path_) + ": " + host_reason() + ".");
    // Throws before anything is cached, so count_ is either -1 or a positive number.
    if (n <= 0) fail(quoted(path_) + " holds no image.");
    count_ = n;
    return count_;
}

GifPages::View GifPages::view_for(std::int32_t page) {
    View v;
    // Steps to a page strictly before the one asked for, even when that page's own offset is
    // known, because a view starting at its 0x2C would lack the extension blocks in front of it.
    // With pages 1 and 4 known, page 5 is page 2 of a view from page 4, while page 4 is page 4 of
    // a view from page 1.
    auto it = image_at_.lower_bound(page);
    if (it != image_at_.begin() && head_ > 0) {
        --it;  // the nearest page before this one whose descriptor is known
        v.head = head_;
        v.rest = it->second;
        v.page_in_view = page - it->first + 1;
    } else {
        v.page_in_view = page;  // the whole file
    }
    v.stream = splice_of(file_->get(), v.head, v.rest, path_);
    return v;
}

std::uint32_t GifPages::file_offset(const View& v, std::int32_t position) const {
    const auto p = static_cast<std::uint32_t>(position);
    // With head 781 and rest 5000, position 800 is file offset 5019. In a whole-file view both are
    // 0 and the position comes back unchanged.
    return p < v.head ? p : v.rest + (p - v.head);
}

std::uint8_t GifPages::file_byte(std::uint32_t offset, bool* ok) {
    std::uint8_t b = 0;
    const VornHandle h = file_->get();
    *ok = offset < size_ && Hst_IO_seek(h, static_cast<std::int32_t>(offset), kSeekStart) >= 0 &&
          host_read_full(h, &b, 1) == 1;
    return b;
}

void GifPages::learn(std::int32_t page, std::uint32_t offset) {
    bool ok = false;
    // An offset inside the header or global table is refused, since a 0x2C there is no image. A
    // refusal only costs speed. The call has to stand before the test of ok, which it sets.
    if (offset >= head_ && file_byte(offset, &ok) == kImageIntroducer && ok)
        image_at_[page] = offset;
}

void GifPages::page_failure(std::int32_t page) {
    // Taken first, because the recount below clears the error stack.
    const std::string reason = host_reason();
    VhErrorRecord last{};
    const bool not_found =
        vh_error_get(vh_error_count() - 1, &last) != 0 && last.code == kErrorPageNotFound;
    // Only a "not found" failure is worth a walk over the file, and only while the count is
    // unknown.
    if (not_found && page > 1 && count_ < 0) {
        // The count needs an empty error stack; the records of the failure go back on it after,
        // for --verbose.
        std::vector<VhErrorRecord> kept(static_cast<std::size_t>(vh_error_count()));
        for (std::size_t i = 0; i < kept.size(); ++i)
            vh_error_get(static_cast<std::int32_t>(i), &kept[i]);
        host_errors_clear();
        const std::shared_ptr<HostStream> view = splice_of(file_->get(), 0, 0, path_);
        std::int32_t n = 0;
        if (ext_.gif_page_count(view->get(), 0, &n) == 0 && n > 0) count_ = n;
        host_errors_clear();
        for (const VhErrorRecord& r : kept) {
            // The length is bounded because the name may fill its array without a terminator.
            const std::string module(r.module, strnlen(r.module, sizeof(r.module)));
            Hst_AF_error_set(module.c_str(), r.line, r.code, r.a, r.b);
        }
    }
    if (count_ > 0 && page > count_) gif_page_missing(path_, count_, page);
    fail("cannot read page " + std::to_string(page) + " of " + quoted(path_) + ": " + reason + ".");
}

GifPageHeader GifPages::describe(std::int32_t page) {
    View v = view_for(page);
    GifPageHeader out;
    out.page = page;
    out.params = kGifParamsDefault;
    std::uint32_t value_word = 0;
    host_errors_clear();
    const VornHandle h = v.stream->get();
    if (ext_.gif_header_read(h, &out.header, out.palette, &value_word, &out.params,
                             v.page_in_view) != 0) {
        page_failure(page);
    }
    // The stream stands behind the descriptor and the local table of the page.
    std::uint32_t flags = 0;
    vh_tag_value(h, TAG_GIF_IMAGE_FLAGS, 0, &flags);
    // Steps back over the table and descriptor: position 1050 with local flags 0x81 gives 1050 -
    // 10 - 12 = 1028, the 0x2C byte within the view.
    const std::int32_t at =
        Hst_IO_tell(h) - kDescriptorBytes -
        static_cast<std::int32_t>(table_bytes(static_cast<std::uint8_t>(flags)));
    if (at >= 0) learn(page, file_offset(v, at));
    out.stream = std::move(v.stream);
    return out;
}

GifPage GifPages::read(std::int32_t page, bool keep_pixels) {
    if (keep_pixels) {
        // Describing first lets the size checks refuse a picture before its pixels are decoded.
        const GifPageHeader d = describe(page);
        const std::string what = "page " + std::to_string(page) + " of " + quoted(path_);
        picture_size_check(d.header.width, d.header.height, what);
        picture_bitmap_check(d.header.width, d.header.height, d.header.bit_count, what);
    }
    View v = view_for(page);
    const VornHandle h = v.stream->get();
    // Has to precede gif_read, which produces the rows.
    if (!keep_pixels) vh_bitmap_discard(h, 1);
    GifPage out;
    out.page = page;
    out.params = kGifParamsDefault;
    host_errors_clear();
    if (ext_.gif_read(h, &out.params, v.page_in_view, 0) != 0) page_failure(page);
    // The walk behind the image consumed the next page's 0x2C byte, or the trailer.
    const std::int32_t after = Hst_IO_tell(h);
    if (after > 0) {
        const std::uint32_t at = file_offset(v, after - 1);
        bool ok = false;
        const std::uint8_t b = file_byte(at, &ok);
        // Stays false when the byte cannot be read or is something else, as in a file cut short.
        out.last = ok && b == kTrailer;
        if (ok && b == kImageIntroducer) learn(page + 1, at);
    }
    out.stream = std::move(v.stream);
    if (keep_pixels) {
        // The picture borrows its rows from out.stream, so the stream is moved there first; the
        // transparent index is looked up last because it is checked against the palette.
        out.pic = host_bitmap_borrow(out.stream, path_);
        out.pic.transparent = gif_transparent_index(out.stream->get(), out.pic);
    }
    return out;
}

}  // namespace vornimg
