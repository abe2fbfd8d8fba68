// The part that differs between the four builds of the host: its name, and whether it exports
// VR_color_space_level_get (the "incomplete" build does not, to test that attach refuses it).
#include "host_internal.h"
#include "vornhost/services.h"

#if !defined(VORNHOST_VARIANT)
#define VORNHOST_VARIANT "DLL"
#endif

using namespace vornhost;

extern "C" {

VORNHOST_API const char* vh_variant(void) { return VORNHOST_VARIANT; }

VORNHOST_API void vh_reset(void) {
    VH_LOCK();
    vh_error_clear();
    vh_contract_clear();
    faults_reset();
    color_space_reset();
}

#if !defined(VORNHOST_INCOMPLETE)
// Only "which" 7, the colour space level, is known; the result is 1 when the level was written.
std::int32_t VORN_CALL VR_color_space_level_get(std::int32_t which, std::int32_t* level) {
    VH_LOCK();
    if (which != 7 || level == nullptr) {
        contract("VR_color_space_level_get: which %d, level %s", which,
                 level == nullptr ? "null" : "given");
        return 0;
    }
    *level = color_space_level();
    return 1;
}
#endif

}  // extern "C"
