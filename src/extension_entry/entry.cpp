// The entry procedure: attach chooses the host module and binds the 46 host services by name;
// detach releases a module that attach loaded.
#include <cstring>

#include "extension_entry/host.h"
#include "extension_entry/library_state.h"
#include "extension_entry/module.h"
#include "vornlzw/vornlzw.h"

HostServiceTable g_host{};
VornLibraryState g_state{};

namespace {

// The host module file named by the mode word, or null when the passed handle is to be used.
const char* entry_host_file_name(std::uint32_t mode) {
    if ((mode & kHostModeLoadFlag) == 0) return nullptr;
    switch (mode & kHostModeVariantMask) {
        case kHostModeVariantDll: return "VORNHOST.DLL";
        case kHostModeVariantVbx: return "VORNHOST.VBX";
        case kHostModeVariantOcx: return "VORNHOST.OCX";
        default: return nullptr;
    }
}

// Binds the services in slot order; stops at the first missing name, leaving later slots unbound.
bool entry_bind_services(VornWord module) {
    static_assert(sizeof(void*) == sizeof(HostFn_Hst_IO_read), "function and data pointers");
    auto* slots = reinterpret_cast<unsigned char*>(&g_host);
    for (int i = 0; i < kHostServiceCount; ++i) {
        void* fn = vorn_module_symbol(module, kHostServiceNames[i]);
        if (fn == nullptr) return false;
        std::memcpy(slots + i * sizeof(void*), &fn, sizeof(void*));
    }
    return true;
}

std::int32_t entry_attach(VornWord passed_module) {
    VornWord module = passed_module;
    bool loaded = false;
    if (const char* file = entry_host_file_name(g_state.host_mode)) {
        module = vorn_module_open(vorn_module_platform_name(file));
        loaded = module != 0;
    }
    // A module that an earlier attach loaded is released once it is no longer recorded, so a
    // repeated attach keeps no stray reference.
    if (g_state.host_module_loaded) vorn_module_close(g_state.host_module);
    g_state.host_module = module;
    g_state.host_module_loaded = loaded;
    if (module == 0) return 0;
    return entry_bind_services(module) ? 1 : 0;
}

std::int32_t entry_detach() {
    if (g_state.host_module_loaded) vorn_module_close(g_state.host_module);
    g_state.host_module = 0;
    g_state.host_module_loaded = false;
    g_host = HostServiceTable{};
    return 1;
}

}  // namespace

extern "C" std::int32_t VORN_CALL VornExtEntryProc(VornWord module, std::int32_t reason,
                                                   VornWord /*reserved*/) {
    switch (reason) {
        case kVornReasonAttach: return entry_attach(module);
        case kVornReasonDetach: return entry_detach();
        default: return 1;
    }
}
