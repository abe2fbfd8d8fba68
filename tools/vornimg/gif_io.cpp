#include "gif_io.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "errors.h"
#include "vornhost/services.h"

namespace vornimg {

namespace {

constexpr std::uint8_t kImageFlagLocalTable = 0x80;
constexpr std::uint8_t kImageFlagInterlace = 0x40;
constexpr std::uint32_t kGraphicControlTransparent = 0x01;

std::string host_reason() {
    const std::string s = host_error_summary();
    return s.empty() ? "the extension reported a failure" : s;
}

// Replaces a byte tag's value (the host hands out the first stored one).
void tag_byte_replace(VornHandle h, std::int32_t number, std::uint8_t value) {
    vh_tag_remove(h, number);
    Hst_IO_tag_byte_set(h, number, &value);
}

// The logical screen flags and global table of the GIF already in a file, for appending.
struct GifScreen {
    bool valid = false;
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> table;
};

GifScreen gif_screen_of(const std::string& path) {
    GifScreen s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return s;
    std::uint8_t head[13] = {};
    if (std::fread(head, 1, sizeof(head), f) == sizeof(head) && std::memcmp(head, "GIF", 3) == 0) {
        s.flags = head[10];
        if (s.flags & kImageFlagLocalTable) {
            s.table.resize(3 * (std::size_t{2} << (s.flags & 7)));
            s.valid = std::fread(s.table.data(), 1, s.table.size(), f) == s.table.size();
        } else {
            s.valid = true;
        }
    }
    std::fclose(f);
    return s;
}

// A page without its own colour table relies on its stream's global table. Appended to another
// stream whose global table differs, it gets a local table (its own palette) so that its colours
// survive; appended to a stream with the same global table it stays as it was.
void gif_tags_for_append(VornHandle h, const Picture& pic, const std::string& path) {
    if (vh_tag_count(h, TAG_GIF_IMAGE_FLAGS) == 0) return;
    const auto flags = static_cast<std::uint8_t>(host_tag_value(h, TAG_GIF_IMAGE_FLAGS));
    if (flags & kImageFlagLocalTable) return;
    const GifScreen target = gif_screen_of(path);
    const auto source_flags = static_cast<std::uint8_t>(host_tag_value(h, TAG_GIF_SCREEN_FLAGS));
    std::uint32_t size = 0;
    const auto* source_table =
        static_cast<const std::uint8_t*>(vh_tag_blob(h, TAG_GIF_GLOBAL_PALETTE, 0, &size));
    const bool same_global =
        target.valid && (target.flags & 0x87) == (source_flags & 0x87) &&
        (target.table.empty() ||
         (source_table != nullptr && size >= target.table.size() &&
          std::memcmp(source_table, target.table.data(), target.table.size()) == 0));
    if (same_global) return;
    std::uint8_t table[kGifColorTableBytes] = {};
    for (std::size_t i = 0; i < pic.palette.size() && i < 256; ++i) {
        table[3 * i] = pic.palette[i].red;
        table[3 * i + 1] = pic.palette[i].green;
        table[3 * i + 2] = pic.palette[i].blue;
    }
    vh_tag_remove(h, TAG_GIF_LOCAL_PALETTE);
    Hst_IO_tag_set(h, TAG_GIF_LOCAL_PALETTE, kTagTypeBlob, table, 0);
    tag_byte_replace(h, TAG_GIF_IMAGE_FLAGS,
                     static_cast<std::uint8_t>((flags & kImageFlagInterlace) |
                                               kImageFlagLocalTable | (pic.bits - 1)));
}

// The blocks after a page's image data are the blocks before the next page's image (its graphic
// control block, say) unless the page is the last one. Only the last page keeps them: a single
// page then ends cleanly, and pages appended one by one do not repeat blocks.
void gif_tags_trailing(VornHandle h, bool last_page) {
    if (last_page || vh_tag_count(h, TAG_GIF_TRAILING_EXTENSION_COUNT) == 0) return;
    vh_tag_remove(h, TAG_GIF_TRAILING_EXTENSION);
    vh_tag_remove(h, TAG_GIF_TRAILING_EXTENSION_COUNT);
    const std::uint16_t none = 0;
    Hst_IO_tag_word_set(h, TAG_GIF_TRAILING_EXTENSION_COUNT, &none);
}

}  // namespace

bool gif_sniff(const Extension& ext, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::uint8_t sig[6] = {};
    const std::size_t n = std::fread(sig, 1, sizeof(sig), f);
    std::fclose(f);
    return ext.gif_detect(0, sig, static_cast<std::int32_t>(n)) == 1;
}

std::int32_t gif_transparent_index(VornHandle h, const Picture& pic) {
    std::int32_t index = -1;
    bool seen = false;
    const std::int32_t n = vh_tag_count(h, TAG_GIF_EXTENSION);
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t size = 0;
        const auto* rec = static_cast<const GifGraphicControlRecord*>(
            vh_tag_blob(h, TAG_GIF_EXTENSION, i, &size));
        if (rec == nullptr || size < sizeof(std::uint32_t) ||
            rec->label != GIF_LABEL_GRAPHIC_CONTROL)
            continue;
        seen = true;  // the last graphic control block before the image counts
        index = (rec->packed & kGraphicControlTransparent) ? rec->transparent_index : -1;
    }
    if (!seen) {
        std::uint8_t bgr[3] = {};
        if (Hst_IO_attribute_get(h, kAttrTransparentColor, bgr) != 0) {
            for (std::size_t i = 0; i < pic.palette.size(); ++i) {
                const VornRgbQuad q = pic.palette[i];
                if (q.blue == bgr[0] && q.green == bgr[1] && q.red == bgr[2])
                    return static_cast<std::int32_t>(i);
            }
        }
    }
    return index >= 0 && static_cast<std::size_t>(index) < pic.palette.size() ? index : -1;
}

std::int32_t gif_disposal(VornHandle h) {
    std::int32_t disposal = 0;
    const std::int32_t n = vh_tag_count(h, TAG_GIF_EXTENSION);
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t size = 0;
        const auto* rec = static_cast<const GifGraphicControlRecord*>(
            vh_tag_blob(h, TAG_GIF_EXTENSION, i, &size));
        if (rec == nullptr || size < sizeof(*rec) || rec->label != GIF_LABEL_GRAPHIC_CONTROL)
            continue;
        disposal = static_cast<std::int32_t>((rec->packed >> 2) & 7);
    }
    return disposal;
}

void gif_write_file(const Extension& ext, const std::string& path, const std::string& target_name,
                    const Picture& pic, GifPage* source, const GifWriteOptions& opt) {
    if (!pic.indexed())
        fail("internal: GIF output needs an indexed picture for " + quoted(target_name) + ".");
    HostStream out(host_file_open(path, opt.append ? 2 : 1));
    const VornHandle h = out.get();
    GIF_PARAMS params = source ? source->params : kGifParamsDefault;
    if (source != nullptr) {
        if (vh_image_move(source->stream->get(), h) != 0) {
            fail("the host cannot hand the page over for " + quoted(target_name) + ".");
        }
        if (opt.interlace && vh_tag_count(h, TAG_GIF_IMAGE_FLAGS) > 0) {
            tag_byte_replace(h, TAG_GIF_IMAGE_FLAGS,
                             static_cast<std::uint8_t>(host_tag_value(h, TAG_GIF_IMAGE_FLAGS) |
                                                       kImageFlagInterlace));
        }
        if (opt.append) gif_tags_for_append(h, pic, path);
        gif_tags_trailing(h, source->last);
        // GIF87a has no extension blocks; a page that carries some is written as GIF89a unless
        // GIF87a is asked for, so that its blocks are kept.
        if (params.version == 87 && vh_tag_count(h, TAG_GIF_EXTENSION) > 0) params.version = 89;
    } else {
        host_bitmap_put(h, pic, target_name);
        if (pic.transparent >= 0) {
            const VornRgbQuad q = pic.palette[static_cast<std::size_t>(pic.transparent)];
            const std::uint8_t bgr[3] = {q.blue, q.green, q.red};
            Hst_IO_attribute_set(h, kAttrTransparentColor, reinterpret_cast<VornWord>(bgr));
        }
    }
    if (opt.gif87a) params.version = 87;
    if (opt.interlace) params.interlaced = 1;
    // Page 1 starts a new stream; any other page number adds to the GIF found at the position.
    const std::int32_t page = opt.append ? 2 : 1;
    host_errors_clear();
    if (ext.gif_write(h, &params, page, 0, 0) != 0) {
        fail("cannot write " + quoted(target_name) + ": " + host_reason() + ".");
    }
}

}  // namespace vornimg
