// TIFF field contexts: what the host's TIFF reader knows of an image's fields, looked up by the
// codec with Hst_TIF_tag_val_return. Contexts are handles of their own, with bits above 31 on
// 64-bit builds like stream handles.
#include <cinttypes>
#include <cstring>

#include "host_internal.h"
#include "vornhost/services.h"

namespace vornhost {
namespace {

#if VORN_32BIT
constexpr VornWord kContextBase = 0x5B000000u;
#else
constexpr VornWord kContextBase = VornWord{0x5B} << 32;
#endif

using Fields = std::map<std::int32_t, std::vector<std::uint8_t>>;
std::map<VornWord, Fields>& contexts() {
    static std::map<VornWord, Fields> c;
    return c;
}
VornWord g_next_context = 1;
std::int32_t g_color_space_level = 1;

// Copies min(size, stored size) bytes of a field; 1 when the field is present.
std::int32_t field_copy(VornWord ctx, std::int32_t field, void* dest, std::int32_t size,
                        const char* service) {
    VH_LOCK();
    auto c = contexts().find(ctx);
    if (c == contexts().end()) {
        contract("%s: unknown TIFF context 0x%" PRIxPTR, service, ctx);
        return 0;
    }
    if (dest == nullptr || size < 0) {
        contract("%s: field %d: null destination or size %d", service, field, size);
        return 0;
    }
    auto f = c->second.find(field);
    if (f == c->second.end()) return 0;
    const std::size_t n = f->second.size() < static_cast<std::size_t>(size)
                              ? f->second.size()
                              : static_cast<std::size_t>(size);
    if (n > 0) std::memcpy(dest, f->second.data(), n);
    return 1;
}

}  // namespace

std::int32_t color_space_level() { return g_color_space_level; }
void color_space_reset() { g_color_space_level = 1; }

}  // namespace vornhost

using namespace vornhost;

extern "C" {

std::int32_t VORN_CALL Hst_TIF_tag_val_return(VornWord tiff_ctx, std::int32_t field, std::int32_t,
                                              void* dest, std::int32_t size, std::int32_t) {
    return field_copy(tiff_ctx, field, dest, size, "Hst_TIF_tag_val_return");
}

std::int32_t VORN_CALL Hst_TIF_tag_data_get(VornWord tiff_ctx, std::int32_t field, void* dest,
                                            std::int32_t size) {
    return field_copy(tiff_ctx, field, dest, size, "Hst_TIF_tag_data_get");
}

VORNHOST_API VornWord vh_tiff_ctx_new(void) {
    VH_LOCK();
    const VornWord ctx = kContextBase + g_next_context++;
    contexts()[ctx];
    return ctx;
}

VORNHOST_API void vh_tiff_ctx_set(VornWord ctx, std::int32_t field, const void* data,
                                  std::int32_t size) {
    VH_LOCK();
    auto c = contexts().find(ctx);
    if (c == contexts().end()) {
        contract("vh_tiff_ctx_set: unknown TIFF context 0x%" PRIxPTR, ctx);
        return;
    }
    if (data == nullptr || size <= 0) {  // no data: the field is absent
        c->second.erase(field);
        return;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    c->second[field].assign(p, p + size);
}

VORNHOST_API void vh_tiff_ctx_free(VornWord ctx) {
    VH_LOCK();
    contexts().erase(ctx);
}

VORNHOST_API void vh_color_space_level_set(std::int32_t level) {
    VH_LOCK();
    g_color_space_level = level;
}

}  // extern "C"
