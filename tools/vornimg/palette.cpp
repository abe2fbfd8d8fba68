// The exact palette for GIF output: a true-colour picture with at most 256 distinct colours maps
// to indices without loss. No dithering or approximation is ever done; a picture with more
// colours is refused, so a GIF made by this tool always shows the input's pixels exactly.
#include <unordered_map>

#include "errors.h"
#include "formats.h"

namespace vornimg {

Picture palette_exact(const Picture& pic, const std::string& file) {
    if (pic.indexed()) return pic;
    std::unordered_map<std::uint32_t, std::uint8_t> index_of;
    std::vector<VornRgbQuad> palette;
    Picture out;
    picture_alloc(out, pic.width, pic.height, 8, quoted(file).c_str());
    for (std::int32_t y = 0; y < pic.height; ++y) {
        for (std::int32_t x = 0; x < pic.width; ++x) {
            std::uint8_t rgb[3];
            picture_rgb_get(pic, pic.row(y), x, rgb);
            const std::uint32_t key = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
            auto it = index_of.find(key);
            if (it == index_of.end()) {
                if (palette.size() == 256) {
                    fail(quoted(file) +
                         " has more than 256 colours, and GIF holds at most 256; "
                         "reduce its colours first (for example with ImageMagick's -colors 256).");
                }
                it = index_of.emplace(key, static_cast<std::uint8_t>(palette.size())).first;
                palette.push_back(VornRgbQuad{rgb[2], rgb[1], rgb[0], 0});
            }
            out.row_mut(y)[x] = it->second;
        }
    }
    out.palette = palette;
    picture_repack(out, 0);
    return out;
}

}  // namespace vornimg
