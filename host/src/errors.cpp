// The error stack. Hst_AF_error_set pushes a record; Hst_AF_error_check answers the code of the
// most recent record, so a pending error never reads as 0 (a record pushed with code 0 reads -1).
#include <cstring>
#include <vector>

#include "host_internal.h"
#include "vornhost/services.h"

namespace vornhost {
namespace {
std::vector<VhErrorRecord>& stack() {
    static std::vector<VhErrorRecord> records;
    return records;
}
std::int32_t nonzero_code(std::int32_t code) { return code != 0 ? code : -1; }
}  // namespace
}  // namespace vornhost

using namespace vornhost;

extern "C" {

std::int32_t VORN_CALL Hst_AF_error_set(const char* module, std::int32_t line, std::int32_t code,
                                        std::int32_t a, std::int32_t b) {
    VH_LOCK();
    VhErrorRecord r{};
    if (module != nullptr) {
        std::strncpy(r.module, module, sizeof r.module - 1);
    } else {
        contract("Hst_AF_error_set: null module name (code %d)", code);
    }
    r.line = line;
    r.code = code;
    r.a = a;
    r.b = b;
    stack().push_back(r);
    return nonzero_code(code);
}

std::int32_t VORN_CALL Hst_AF_error_check() {
    VH_LOCK();
    return stack().empty() ? 0 : nonzero_code(stack().back().code);
}

VORNHOST_API std::int32_t vh_error_count(void) {
    VH_LOCK();
    return static_cast<std::int32_t>(stack().size());
}

VORNHOST_API std::int32_t vh_error_get(std::int32_t i, VhErrorRecord* out) {
    VH_LOCK();
    if (out == nullptr || i < 0 || static_cast<std::size_t>(i) >= stack().size()) return 0;
    *out = stack()[static_cast<std::size_t>(i)];
    return 1;
}

VORNHOST_API void vh_error_clear(void) {
    VH_LOCK();
    stack().clear();
}

}  // extern "C"
