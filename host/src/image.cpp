// The image of a handle as a whole: clearing it, and copying or moving it to another handle.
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
    fresh.discard_rows = to.discard_rows;
    to = std::move(fresh);
}

// Hands the image over without copying its pixels; the source is left empty, and both keep
// their own switches.
void image_move(Image& from, Image& to) {
    Image emptied;
    emptied.keeps_tags = from.keeps_tags;
    emptied.has_tags = from.has_tags;
    emptied.discard_rows = from.discard_rows;
    Image moved = std::move(from);
    moved.keeps_tags = to.keeps_tags;
    moved.has_tags = to.has_tags;
    moved.discard_rows = to.discard_rows;
    tags_rewind(moved);
    to = std::move(moved);
    from = std::move(emptied);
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

VORNHOST_API std::int32_t vh_image_move(VornHandle from, VornHandle to) {
    VH_LOCK();
    Entry* src = registry_find(from, "vh_image_move");
    Entry* dst = registry_find(to, "vh_image_move");
    if (src == nullptr || dst == nullptr) return 1;
    if (src != dst) image_move(src->image, dst->image);
    return 0;
}

VORNHOST_API void vh_image_clear(VornHandle h) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_image_clear");
    if (e != nullptr) image_clear(e->image);
}

}  // extern "C"
