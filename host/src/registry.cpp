// The handle registry: every handle names one stream and its image. Handles are never reused,
// and on 64-bit builds they carry bits above 31, so a handle that went through a 32-bit variable
// somewhere is unknown here instead of naming another stream.
#include <cinttypes>

#include "host_internal.h"

namespace vornhost {
namespace {

#if VORN_32BIT
constexpr VornHandle kHandleBase = 0x5A000000u;
#else
constexpr VornHandle kHandleBase = VornHandle{0x5A} << 32;
#endif

std::map<VornHandle, std::unique_ptr<Entry>>& entries() {
    static std::map<VornHandle, std::unique_ptr<Entry>> map;
    return map;
}
VornHandle g_next_handle = 1;

}  // namespace

std::recursive_mutex& host_mutex() {
    static std::recursive_mutex m;
    return m;
}

VornHandle registry_add(std::unique_ptr<Entry> e) {
    const VornHandle h = kHandleBase + g_next_handle++;
    entries()[h] = std::move(e);
    return h;
}

Entry* registry_find(VornHandle h, const char* service) {
    auto it = entries().find(h);
    if (it == entries().end()) {
        contract("%s: unknown handle 0x%" PRIxPTR, service, h);
        return nullptr;
    }
    return it->second.get();
}

void registry_remove(VornHandle h) { entries().erase(h); }

}  // namespace vornhost
