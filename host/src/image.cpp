// The image of a handle as a whole: clearing it and copying it to another handle.
#include <new>

#include "host_internal.h"

namespace vornhost {

void image_clear(Image& img) {
    img.bitmap = Raster{};
    img.alpha = Raster{};
    img.attributes.clear();
    img.tags.clear();
    for (VornRgbQuad& q : img.palette) q = VornRgbQuad{};
}

// Deep copy: record copies get their own data, and the target's cursors start at the first
// record.
void image_copy(const Image& from, Image& to) {
    Image fresh;
    fresh.bitmap = from.bitmap;
    fresh.alpha = from.alpha;
    fresh.attributes = from.attributes;
    for (std::size_t i = 0; i < kVornPaletteEntries; ++i) fresh.palette[i] = from.palette[i];
    for (const auto& [number, list] : from.tags) {
        TagList& out = fresh.tags[number];
        for (const auto& v : list.values) out.values.push_back(tag_value_clone(*v));
    }
    fresh.keeps_tags = to.keeps_tags;
    fresh.has_tags = to.has_tags;
    to = std::move(fresh);
}

}  // namespace vornhost

using namespace vornhost;

extern "C" {

VORNHOST_API std::int32_t vh_image_copy(VornHandle from, VornHandle to) {
    VH_LOCK();
    Entry* src = registry_find(from, "vh_image_copy");
    Entry* dst = registry_find(to, "vh_image_copy");
    if (src == nullptr || dst == nullptr) return 1;
    if (src == dst) return 0;
    try {
        image_copy(src->image, dst->image);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

VORNHOST_API void vh_image_clear(VornHandle h) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_image_clear");
    if (e != nullptr) image_clear(e->image);
}

}  // extern "C"
