// The reader's exported entry points and their call frame: remember the stream position, set
// little-endian words, take a memory tag, run the steps, release the tag's blocks, seek back on
// failure, answer the host's error check.
#include <cstring>

#include "extension_entry/host.h"
#include "gifread/gif_read_internal.h"
#include "vornlzw/vornlzw.h"

namespace {

struct GifFrame {
    VornHandle h;
    std::int32_t position;
    VornMemTag mem_tag;
};

GifFrame gif_frame_open(VornHandle h) {
    GifFrame frame{h, g_host.Hst_IO_tell(h), 0};
    g_host.Hst_IO_byte_order_set(h, kByteOrderIntel);
    frame.mem_tag = g_host.Hst_AF_mem_unique_tag_get();
    return frame;
}

std::int32_t gif_frame_close(const GifFrame& frame, std::int32_t status) {
    g_host.Hst_AF_mem_free_all(frame.mem_tag);
    if (status != 0) g_host.Hst_IO_seek(frame.h, frame.position, kSeekStart);
    return g_host.Hst_AF_error_check();
}

constexpr std::uint8_t kGifSignature[4] = {'G', 'I', 'F', '8'};

}  // namespace

extern "C" {

VORNLZW_API std::int32_t VORN_CALL GIF_detect(VornHandle /*h*/, const std::uint8_t* bytes,
                                              std::int32_t count) {
    if (bytes == nullptr || count < 6) return 0;
    return std::memcmp(bytes, kGifSignature, 4) == 0 && (bytes[4] == '7' || bytes[4] == '9') &&
                   bytes[5] == 'a'
               ? 1
               : 0;
}

VORNLZW_API std::int32_t VORN_CALL GIF_header_read(VornHandle h, VornDibHeader* header,
                                                   VornRgbQuad* palette, std::uint32_t* value_word,
                                                   GIF_PARAMS* params, std::int32_t page) {
    const GifFrame frame = gif_frame_open(h);
    GIF_HEADER gif{};
    std::int32_t status = gif_page_locate(h, frame.mem_tag, params, &gif, palette, page);
    if (status == 0) status = gif_depth_normalise(&gif, value_word, header);
    return gif_frame_close(frame, status);
}

VORNLZW_API std::int32_t VORN_CALL GIF_read(VornHandle h, GIF_PARAMS* params, std::int32_t page,
                                            VornWord /*reserved*/) {
    const GifFrame frame = gif_frame_open(h);
    GIF_HEADER gif{};
    VornRgbQuad palette[kVornPaletteEntries] = {};
    VornDibHeader bitmap{};
    std::uint32_t value_word = 0;  // not passed on by GIF_read
    std::int32_t status = gif_page_locate(h, frame.mem_tag, params, &gif, palette, page);
    if (status == 0) status = gif_depth_normalise(&gif, &value_word, &bitmap);
    if (status == 0) status = gif_bitmap_setup(h, frame.mem_tag, params, &gif, &bitmap, palette);
    if (status == 0) status = gif_trailing_extensions_read(h, frame.mem_tag);
    return gif_frame_close(frame, status);
}

VORNLZW_API std::int32_t VORN_CALL GIF_page_count(VornHandle h, VornWord /*reserved*/,
                                                  std::int32_t* count) {
    const GifFrame frame = gif_frame_open(h);
    GIF_HEADER gif{};
    if (gif_screen_read(h, frame.mem_tag, &gif) != 0) {
        // The position is not restored here: the host learns the stream is not a GIF.
        return VORN_FAIL(kModuleGifread, kErrGifShortStructure, 0, 0);
    }
    const std::int32_t status = gif_image_count(h, frame.mem_tag, count);
    return gif_frame_close(frame, status);
}

}  // extern "C"
