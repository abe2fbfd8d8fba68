// GIF info: GIF_header_read for every page gives the descriptor and the tags the reader publishes
// (screen, position, flags, the extension blocks before the page), without a bitmap; GIF_read of
// the last page, into a bitmap that keeps no pixels, adds the blocks between its image data and
// the trailer.
#include <cstring>

#include "errors.h"
#include "gif_pages.h"
#include "info.h"
#include "progress.h"
#include "std_streams.h"
#include "vornhost/services.h"

namespace vornimg {

namespace {

constexpr std::uint8_t kTableFlag = 0x80;
constexpr std::uint8_t kInterlaceFlag = 0x40;

// Copies the n bytes unchanged, zero bytes and control characters included. A null pointer gives
// an empty string whatever n says, so callers can pass a record's data field unchecked.
std::string printable(const std::uint8_t* data, std::uint32_t n) {
    return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), n);
}

// Two lowercase digits per byte, high half first: 0x2C becomes "2c". Null data gives an empty
// string.
std::string hex(const std::uint8_t* data, std::uint32_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint32_t i = 0; i < n && data != nullptr; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// Takes the flag byte of either the screen or an image, since both keep the table bit and the size
// bits in the same places. "entries" is left out when there is no table, so a consumer has to look
// at "present" first.
Json table_info(std::uint8_t flags) {
    Json t = Json::object();
    t.set("present", (flags & kTableFlag) != 0);
    // The low three bits are the size exponent less one: 0x82 gives 2 << 2 = 8 entries, 0x87 gives
    // 256.
    if (flags & kTableFlag) t.set("entries", static_cast<std::int32_t>(2 << (flags & 7)));
    return t;
}

Json application_info(const GifApplicationRecord& r) {
    Json j = Json::object();
    j.set("type", "application");
    // Both fields are read at a fixed width and never up to a terminator; padding bytes therefore
    // stay in the strings and count in the comparison below.
    const std::string id(reinterpret_cast<const char*>(r.identifier), 8);
    const std::string auth(reinterpret_cast<const char*>(r.auth_code), 3);
    j.set("identifier", id);
    j.set("authentication", auth);
    j.set("data_bytes", r.length);
    // The looping extension: sub-block id 1, then the loop count (0 = for ever).
    if ((id == "NETSCAPE" || id == "ANIMEXTS") && auth == "2.0" && r.length >= 3 && r.data &&
        r.data[0] == 1) {
        // The count is little-endian: data 01 05 00 gives 5. The test for a length of at least 3
        // above is what makes data[1] and data[2] readable.
        j.set("loop_count", static_cast<std::int32_t>(r.data[1] | (r.data[2] << 8)));
    } else {
        // The dump stops at 64 bytes (128 digits) to keep the output small; "data_bytes" still
        // holds the full length, so a cut dump can be recognised.
        j.set("data_hex", hex(r.data, r.length > 64 ? 64 : r.length));
    }
    return j;
}

// The blob's leading 32-bit label chooses the struct, and the size is compared with that struct
// before the cast, so no field is read past the end of a short blob.
Json record_info(const void* blob, std::uint32_t size) {
    Json j = Json::object();
    if (blob == nullptr || size < sizeof(std::uint32_t)) {
        j.set("type", "unreadable");
        return j;
    }
    std::uint32_t label = 0;
    std::memcpy(&label, blob, sizeof(label));
    if (label == GIF_LABEL_GRAPHIC_CONTROL && size >= sizeof(GifGraphicControlRecord)) {
        const auto& r = *static_cast<const GifGraphicControlRecord*>(blob);
        j.set("type", "graphic_control");
        // Packed 0x09, for example, gives disposal 2, no user input, and transparency on.
        j.set("disposal", static_cast<std::int32_t>((r.packed >> 2) & 7));
        j.set("user_input", (r.packed & 2) != 0);
        j.set("transparent", (r.packed & 1) != 0);
        j.set("transparent_index", static_cast<std::int32_t>(r.transparent_index));
        j.set("delay_cs", r.delay);
    } else if (label == GIF_LABEL_COMMENT && size >= sizeof(GifCommentRecord)) {
        const auto& r = *static_cast<const GifCommentRecord*>(blob);
        j.set("type", "comment");
        j.set("text", printable(r.data, r.length));
    } else if (label == GIF_LABEL_PLAIN_TEXT && size >= sizeof(GifPlainTextRecord)) {
        const auto& r = *static_cast<const GifPlainTextRecord*>(blob);
        j.set("type", "plain_text");
        Json grid = Json::object();
        grid.set("left", r.grid_left);
        grid.set("top", r.grid_top);
        grid.set("width", r.grid_width);
        grid.set("height", r.grid_height);
        grid.set("cell_width", r.cell_width);
        grid.set("cell_height", r.cell_height);
        j.set("grid", std::move(grid));
        j.set("foreground_index", r.foreground_index);
        j.set("background_index", r.background_index);
        j.set("text", printable(r.data, r.length));
    } else if (label == GIF_LABEL_APPLICATION && size >= sizeof(GifApplicationRecord)) {
        return application_info(*static_cast<const GifApplicationRecord*>(blob));
    } else {
        // Records with a known label but a blob too short for its struct end up here too; the
        // label value tells the two cases apart.
        j.set("type", "unknown");
        j.set("label", label);
    }
    return j;
}

// Keeps the stored order and adds an entry for every index: a blob that cannot be fetched shows up
// as "unreadable" instead of shifting the ones after it.
Json records_info(VornHandle h, std::int32_t number) {
    Json list = Json::array();
    const std::int32_t n = vh_tag_count(h, number);
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t size = 0;
        const void* blob = vh_tag_blob(h, number, i, &size);
        list.push(record_info(blob, size));
    }
    return list;
}

Json page_info(VornHandle h, std::int32_t page, const VornDibHeader& hdr,
               const GIF_PARAMS& params) {
    Json p = Json::object();
    const auto flags = static_cast<std::uint8_t>(host_tag_value(h, TAG_GIF_IMAGE_FLAGS));
    const auto screen_flags = static_cast<std::uint8_t>(host_tag_value(h, TAG_GIF_SCREEN_FLAGS));
    // The depth of the colour table the page uses: its own, else the global one.
    const std::uint8_t table_flags = (flags & kTableFlag) ? flags : screen_flags;
    p.set("page", page);
    p.set("left", host_tag_value(h, TAG_GIF_IMAGE_LEFT));
    p.set("top", host_tag_value(h, TAG_GIF_IMAGE_TOP));
    p.set("width", hdr.width);
    p.set("height", hdr.height);
    // Size bits 0 to 7 mean 1 to 8 bits: a page whose own flags are 0x83 reports 4, whatever the
    // global table holds. "bitmap_bits" is separate because it comes from the bitmap header.
    p.set("depth", static_cast<std::int32_t>((table_flags & 7) + 1));
    p.set("bitmap_bits", static_cast<std::int32_t>(hdr.bit_count));
    p.set("interlaced", params.interlaced != 0 || (flags & kInterlaceFlag) != 0);
    p.set("local_table", table_info(flags));
    // The last graphic control block before the image gives transparency and delay.
    bool transparent = false;
    // Here and for the delay, -1 stands for "nothing found", because 0 is a valid index and a
    // valid delay. Both turn into an empty Json() below.
    std::int32_t index = -1;
    std::int64_t delay = -1;
    const std::int32_t n = vh_tag_count(h, TAG_GIF_EXTENSION);
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t size = 0;
        const auto* r = static_cast<const GifGraphicControlRecord*>(
            vh_tag_blob(h, TAG_GIF_EXTENSION, i, &size));
        if (r == nullptr || size < sizeof(*r) || r->label != GIF_LABEL_GRAPHIC_CONTROL) continue;
        transparent = (r->packed & 1) != 0;
        // A later block replaces the result of an earlier one completely, so one without the
        // transparent bit resets the index to -1.
        index = transparent ? r->transparent_index : -1;
        delay = r->delay;
    }
    p.set("transparent_index", index < 0 ? Json() : Json(index));
    p.set("delay_cs", delay < 0 ? Json() : Json(delay));
    p.set("extensions", records_info(h, TAG_GIF_EXTENSION));
    return p;
}

}  // namespace

// An only_page of zero or less means all pages. Failures in opening, counting or describing the
// first requested page throw; a later failure goes into error, and the document is returned with
// what was gathered so far.
Json gif_info(const Extension& ext, const std::string& path, std::int32_t only_page,
              std::string& error) {
    GifPages pages(ext, path);
    const std::int32_t count = pages.count();
    Json doc = Json::object();
    doc.set("file", shown_path(path));
    doc.set("format", "GIF");
    Json list = Json::array();
    const std::int32_t first = only_page > 0 ? only_page : 1;
    const std::int32_t last = only_page > 0 ? only_page : count;
    if (first > count) gif_page_missing(path, count, first);
    Progress progress("describing", last - first + 1);
    // Ascending order matters for speed: describing a page records where its image starts, which
    // lets the next page be reached from there.
    for (std::int32_t page = first; page <= last; ++page) {
        progress.step();
        GifPageHeader d;
        try {
            d = pages.describe(page);
        } catch (const ToolError& e) {
            // With no page described yet there is nothing worth returning, so the exception goes
            // on to the caller.
            if (page == first) throw;
            error = e.what();
            doc.set("pages", std::move(list));
            return doc;
        }
        const VornHandle h = d.stream->get();
        // The screen data is taken once, from the first page requested: with only_page 3 it comes
        // from the handle of page 3.
        if (page == first) {
            const auto flags = static_cast<std::uint8_t>(host_tag_value(h, TAG_GIF_SCREEN_FLAGS));
            doc.set("version", d.params.version == 87 ? "87a" : "89a");
            Json screen = Json::object();
            screen.set("width", host_tag_value(h, TAG_GIF_SCREEN_WIDTH));
            screen.set("height", host_tag_value(h, TAG_GIF_SCREEN_HEIGHT));
            // Bits 4 to 6 hold the value less one: flags 0xF7 give 7 + 1 = 8.
            screen.set("colour_resolution_bits", static_cast<std::int32_t>(((flags >> 4) & 7) + 1));
            screen.set("background_index", host_tag_value(h, TAG_GIF_BACKGROUND_INDEX));
            screen.set("aspect_ratio", host_tag_value(h, TAG_GIF_ASPECT_RATIO));
            doc.set("screen", std::move(screen));
            doc.set("global_table", table_info(flags));
            doc.set("page_count", count);
        }
        list.push(page_info(h, page, d.header, d.params));
    }
    progress.done();
    doc.set("pages", std::move(list));
    // Trailing blocks belong to the last page, so a request for an earlier one skips the extra
    // decode.
    if (last != count) return doc;
    // The blocks after the last image come with a read of that page, whose rows the host drops.
    try {
        const GifPage p = pages.read(count, false);
        doc.set("trailing_extensions", records_info(p.stream->get(), TAG_GIF_TRAILING_EXTENSION));
    } catch (const ToolError& e) {
        // All page entries are already in doc, so a failure here costs only "trailing_extensions".
        error = e.what();
    }
    return doc;
}

}  // namespace vornimg
