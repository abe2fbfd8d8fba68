// The contract log: calls that break the rules of the host interface are recorded here, never
// answered with a crash, so that tests can assert that a run left none.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "host_internal.h"

namespace vornhost {
namespace {
std::vector<std::string>& messages() {
    static std::vector<std::string> log;
    return log;
}
}  // namespace

void contract(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    messages().emplace_back(buf);
}

}  // namespace vornhost

using namespace vornhost;

extern "C" {

VORNHOST_API std::int32_t vh_contract_count(void) {
    VH_LOCK();
    return static_cast<std::int32_t>(messages().size());
}

VORNHOST_API const char* vh_contract_message(std::int32_t i) {
    VH_LOCK();
    if (i < 0 || static_cast<std::size_t>(i) >= messages().size()) return nullptr;
    return messages()[static_cast<std::size_t>(i)].c_str();
}

VORNHOST_API void vh_contract_clear(void) {
    VH_LOCK();
    messages().clear();
}

}  // extern "C"
