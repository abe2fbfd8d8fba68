// Image attributes. 1 (transparent colour) is passed by address: 3 bytes, blue, green, red;
// 2 (delay) is the value itself; 4 is passed by address: five 32-bit words. Other ids are kept
// as plain values. The getter hands them back the same way.
#include <cstring>

#include "host_internal.h"
#include "vornhost/services.h"

namespace vornhost {
namespace {
constexpr std::size_t kColorBytes = 3;
constexpr std::size_t kFrameWordBytes = 5 * sizeof(std::uint32_t);

std::size_t attribute_bytes(std::int32_t id) {
    return id == kAttrTransparentColor ? kColorBytes : id == kAttrFrameWords ? kFrameWordBytes : 0;
}
}  // namespace
}  // namespace vornhost

using namespace vornhost;

extern "C" {

std::int32_t VORN_CALL Hst_IO_attribute_set(VornHandle h, std::int32_t id, VornWord value) {
    VH_LOCK();
    Entry* e = registry_find(h, "Hst_IO_attribute_set");
    if (e == nullptr) return 0;
    Attribute a;
    a.id = id;
    const std::size_t n = attribute_bytes(id);
    if (n != 0) {
        if (value == 0) {
            contract("Hst_IO_attribute_set: attribute %d: null address", id);
            return 0;
        }
        std::memcpy(a.bytes, reinterpret_cast<const void*>(value), n);
    } else {
        a.value = value;
    }
    e->image.attributes[id] = a;
    return 1;
}

// Attribute 2 is written as a 32-bit word, other plain values as a pointer-wide word.
std::int32_t VORN_CALL Hst_IO_attribute_get(VornHandle h, std::int32_t id, void* value) {
    VH_LOCK();
    Entry* e = registry_find(h, "Hst_IO_attribute_get");
    if (e == nullptr) return 0;
    if (value == nullptr) {
        contract("Hst_IO_attribute_get: attribute %d: null destination", id);
        return 0;
    }
    auto it = e->image.attributes.find(id);
    if (it == e->image.attributes.end()) return 0;
    const Attribute& a = it->second;
    const std::size_t n = attribute_bytes(id);
    if (n != 0) {
        std::memcpy(value, a.bytes, n);
    } else if (id == kAttrDelay) {
        const auto word = static_cast<std::uint32_t>(a.value);
        std::memcpy(value, &word, sizeof word);
    } else {
        std::memcpy(value, &a.value, sizeof a.value);
    }
    return 1;
}

VORNHOST_API void vh_attribute_clear(VornHandle h, std::int32_t id) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_attribute_clear");
    if (e != nullptr) e->image.attributes.erase(id);
}

}  // extern "C"
