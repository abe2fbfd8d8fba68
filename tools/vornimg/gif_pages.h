// A GIF file read page by page at a cost that grows with the file, not with the square of its
// pages.
//
// GIF_header_read and GIF_read find page k by walking the stream from its header over the k - 1
// images before it. Once a call has met the image descriptor of page k (its 0x2C byte at file
// offset C), the host knows a second way in: a spliced stream of the file's header and global
// table followed by the file from C on holds page k as its page 1 and page k + 1, with the blocks
// before it, as its page 2. Every call then walks one image, the one before the page asked for.
// The reader tells the host where each page begins:
// - after GIF_header_read the stream stands behind the page's descriptor and local table;
// - after GIF_read it stands behind the 0x2C byte of the next page (or the trailer).
// A learned offset is used only after the byte there has been checked to be 0x2C; without one
// the page is read from the whole file, as a host without this help would.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "extension.h"
#include "host_image.h"
#include "picture.h"

namespace vornimg {

// A page described without its bitmap: the handle holds tags 1501 to 1512.
struct GifPageHeader {
    std::shared_ptr<HostStream> stream;
    VornDibHeader header{};
    VornRgbQuad palette[kVornPaletteEntries] = {};
    GIF_PARAMS params{};
    std::int32_t page = 1;
};

// A decoded page: the handle holds the bitmap, the attributes and tags 1501 to 1514; the picture
// borrows the bitmap's rows (none when the page was read without keeping pixels).
struct GifPage {
    std::shared_ptr<HostStream> stream;
    GIF_PARAMS params{};
    std::int32_t page = 1;
    bool last = false;  // the walk behind the image ended at the trailer
    Picture pic;
};

// Refuses a page beyond the file's count: "'x.gif' has 3 pages; there is no page 5."
[[noreturn]] void gif_page_missing(const std::string& path, std::int32_t count, std::int32_t page);

class GifPages {
public:
    // Opens path and checks its signature with GIF_detect; throws naming the file.
    GifPages(const Extension& ext, const std::string& path);

    const std::string& path() const { return path_; }
    // The number of pages (GIF_page_count, one walk over the file, counted once).
    std::int32_t count();

    // GIF_header_read of a page; throws a sentence naming the page and the file on failure.
    GifPageHeader describe(std::int32_t page);
    // GIF_read of a page. With keep_pixels false the host keeps no pixels (the rows are decoded
    // and dropped), for what the walk after the image finds. Throws like describe.
    GifPage read(std::int32_t page, bool keep_pixels = true);

private:
    // A stream in which page `page` of the file is page `page_in_view`.
    struct View {
        std::shared_ptr<HostStream> stream;
        std::uint32_t rest = 0;  // file offset of the view's first byte after the head
        std::uint32_t head = 0;  // 0 for a view of the whole file
        std::int32_t page_in_view = 1;
    };
    View view_for(std::int32_t page);
    std::uint32_t file_offset(const View& v, std::int32_t position) const;
    void learn(std::int32_t page, std::uint32_t offset);
    std::uint8_t file_byte(std::uint32_t offset, bool* ok);
    [[noreturn]] void page_failure(std::int32_t page);

    const Extension& ext_;
    std::string path_;
    std::shared_ptr<HostStream> file_;
    std::uint32_t size_ = 0;
    std::uint32_t head_ = 0;                          // header, logical screen and global table
    std::int32_t count_ = -1;                         // unknown until counted
    std::map<std::int32_t, std::uint32_t> image_at_;  // page -> file offset of its 0x2C byte
};

}  // namespace vornimg
