/*
 * Writes a GIF through giflib's sequential encoder, so the order of the calls is the order of the
 * blocks in the file: screen, loop block, comment, then the frames. Each frame is a graphic
 * control block, an image descriptor and its rows. The first failure turns off the remaining
 * steps, but the file is still closed. Colour maps are temporary, as giflib keeps its own copies.
 */
#include "gif_maker.h"

#include <gif_lib.h>

namespace vornimg_test {

namespace {

ColorMapObject* gif_map(const std::vector<GifColour>& table) {
    // Null stands for no table. giflib also returns null for a count that is not a power of two.
    if (table.empty()) return nullptr;
    std::vector<GifColorType> colours;
    for (const GifColour& c : table) colours.push_back(GifColorType{c.r, c.g, c.b});
    return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
}

bool gif_put_frame(GifFileType* gif, const GifFrame& f) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = f.disposal;
    gcb.UserInputFlag = false;
    gcb.DelayTime = f.delay_cs;
    // Index 0 is a valid transparent colour, so only negative values mean none.
    gcb.TransparentColor = f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent;
    GifByteType ext[4];
    // Disposal occupies bits 2 to 4 of the first byte, hence the mask 0x1C below: method 5 becomes
    // 0x14.
    EGifGCBToExtension(&gcb, ext);
    // giflib keeps disposal methods to their 3 bits; 4 to 7 are written as they are.
    ext[0] = static_cast<GifByteType>((ext[0] & ~0x1C) | ((f.disposal & 7) << 2));
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK) return false;
    ColorMapObject* map = gif_map(f.local_table);
    // giflib 5.2 forgets the previous image's local table, without freeing it, when the next
    // image has none.
    if (map == nullptr && gif->Image.ColorMap != nullptr) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    const bool ok =
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, map) == GIF_OK;
    // Freed before the result is tested, so a refused descriptor does not leak it; null is
    // accepted.
    GifFreeMapObject(map);
    if (!ok) return false;
    std::vector<GifPixelType> row(static_cast<std::size_t>(f.width));
    // Interlaced rows go in pass order: 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...
    std::vector<int> order;
    // giflib does not reorder rows itself. A height of 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (f.interlaced) {
        for (const auto& [start, step] :
             {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
            for (int y = start; y < f.height; y += step) order.push_back(y);
        }
    } else {
        for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    // The frame must supply width x height indices. They go through a scratch row because
    // EGifPutLine wants a writable buffer.
    for (int y : order) {
        for (int x = 0; x < f.width; ++x)
            row[static_cast<std::size_t>(x)] = f.indices[static_cast<std::size_t>(y * f.width + x)];
        if (EGifPutLine(gif, row.data(), f.width) != GIF_OK) return false;
    }
    return true;
}

}  // namespace

bool gif_make(const std::string& path, const GifMovie& m) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = gif_map(m.global_table);
    bool ok =
        EGifPutScreenDesc(gif, m.screen_width, m.screen_height, 8, m.background, global) == GIF_OK;
    GifFreeMapObject(global);
    if (ok && m.loop_count >= 0) {
        // The count is stored low byte first: 300 gives 1, 0x2C, 0x01.
        const GifByteType loop[3] = {1, static_cast<GifByteType>(m.loop_count & 0xFF),
                                     static_cast<GifByteType>(m.loop_count >> 8)};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    if (ok && !m.comment.empty()) ok = EGifPutComment(gif, m.comment.c_str()) == GIF_OK;
    for (const GifFrame& f : m.frames) {
        if (ok) ok = gif_put_frame(gif, f);
    }
    // The close comes first in the condition, so it also runs after a failure.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

std::vector<GifColour> gif_table(int n) {
    std::vector<GifColour> t;
    for (int i = 0; i < n; ++i) {
        // The factor 37 is odd, so red alone differs for all i below 256, even after wrapping: i =
        // 7 gives 270, stored as 14.
        t.push_back(GifColour{static_cast<std::uint8_t>(i * 37 + 11),
                              static_cast<std::uint8_t>(255 - i * 23),
                              static_cast<std::uint8_t>((i * 91) ^ 0x5A)});
    }
    return t;
}

}  // namespace vornimg_test
