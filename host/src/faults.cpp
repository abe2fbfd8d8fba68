// Fault switches: each kind counts its calls since it was armed; the nth call (and, when the
// switch is persistent, every later one) misbehaves in the armed mode.
#include "host_internal.h"

namespace vornhost {
namespace {
struct FaultSwitch {
    std::int32_t nth = 0;  // 0: disarmed
    std::int32_t mode = VH_FAULT_FAIL;
    bool persistent = false;
    std::int32_t calls = 0;
};
FaultSwitch g_faults[VH_FAULT_KIND_COUNT];
bool kind_valid(std::int32_t kind) { return kind >= 0 && kind < VH_FAULT_KIND_COUNT; }
}  // namespace

bool fault_hit(std::int32_t kind, std::int32_t* mode) {
    FaultSwitch& f = g_faults[kind];
    if (f.calls < INT32_MAX) ++f.calls;
    if (mode != nullptr) *mode = f.mode;
    if (f.nth <= 0) return false;
    return f.persistent ? f.calls >= f.nth : f.calls == f.nth;
}

void faults_reset() {
    for (FaultSwitch& f : g_faults) f = FaultSwitch{};
}

}  // namespace vornhost

using namespace vornhost;

extern "C" {

VORNHOST_API void vh_fault_arm(std::int32_t kind, std::int32_t nth, std::int32_t mode,
                               std::int32_t persistent) {
    VH_LOCK();
    if (!kind_valid(kind)) {
        contract("vh_fault_arm: unknown fault kind %d", kind);
        return;
    }
    FaultSwitch& f = g_faults[kind];
    f.nth = nth > 0 ? nth : 0;
    f.mode = mode == VH_FAULT_SHORT ? VH_FAULT_SHORT : VH_FAULT_FAIL;
    f.persistent = persistent != 0;
    f.calls = 0;
}

VORNHOST_API void vh_fault_disarm_all(void) {
    VH_LOCK();
    faults_reset();
}

VORNHOST_API std::int32_t vh_fault_calls(std::int32_t kind) {
    VH_LOCK();
    return kind_valid(kind) ? g_faults[kind].calls : 0;
}

}  // extern "C"
