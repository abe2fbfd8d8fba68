// Services of the host's own stream management that the extension must never call. They work
// on this host's streams, but every call is logged as a contract violation.
#include <cinttypes>

#include "host_internal.h"
#include "vornhost/services.h"

using namespace vornhost;

extern "C" {

// Keys are the handles themselves.
VornHandle VORN_CALL Hst_IO_inst_lookup(VornWord key) {
    VH_LOCK();
    contract("service Hst_IO_inst_lookup called (key 0x%" PRIxPTR ")", key);
    return registry_find(key, "Hst_IO_inst_lookup") != nullptr ? key : 0;
}

VornHandle VORN_CALL Hst_IO_open(const char* name, std::int32_t mode) {
    VH_LOCK();
    contract("service Hst_IO_open called (%s, mode %d)", name != nullptr ? name : "null", mode);
    return vh_stream_file(name, mode);
}

std::int32_t VORN_CALL Hst_IO_close(VornHandle h) {
    VH_LOCK();
    contract("service Hst_IO_close called (handle 0x%" PRIxPTR ")", h);
    if (registry_find(h, "Hst_IO_close") == nullptr) return -1;
    vh_stream_close(h);
    return 0;
}

}  // extern "C"
