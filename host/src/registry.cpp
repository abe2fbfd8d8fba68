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
// The handle found last and its entry: nearly every call names the handle of the call before, so
// a stream service costs no map walk. Entries never move, and a removal forgets the pair.
VornHandle g_last_handle = 0;
Entry* g_last_entry = nullptr;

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
    if (h == g_last_handle && g_last_entry != nullptr) return g_last_entry;
    auto it = entries().find(h);
    if (it == entries().end()) {
        contract("%s: unknown handle 0x%" PRIxPTR, service, h);
        return nullptr;
    }
    g_last_handle = h;
    g_last_entry = it->second.get();
    return g_last_entry;
}

void registry_remove(VornHandle h) {
    if (h == g_last_handle) g_last_entry = nullptr;
    entries().erase(h);
}

}  // namespace vornhost
