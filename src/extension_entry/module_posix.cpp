// Module layer on POSIX systems: dlopen, dlsym, dlclose.
//
// The host module names of the Windows product map to shared objects of the platform's own form:
//   "VORNHOST.DLL" -> "libvornhost.so"
//   "VORNHOST.VBX" -> "libvornhost-vbx.so"
//   "VORNHOST.OCX" -> "libvornhost-ocx.so"
// The extension is linked with RUNPATH $ORIGIN, so the dynamic loader looks for them beside the
// extension first, then along the usual search path.
#include <dlfcn.h>

#include <cstring>

#include "extension_entry/module.h"

namespace {

struct NameMapping {
    const char* host_name;
    const char* platform_name;
};

constexpr NameMapping kNameMappings[] = {
    {"VORNHOST.DLL", "libvornhost.so"},
    {"VORNHOST.VBX", "libvornhost-vbx.so"},
    {"VORNHOST.OCX", "libvornhost-ocx.so"},
};

}  // namespace

const char* vorn_module_platform_name(const char* host_file_name) {
    for (const NameMapping& m : kNameMappings) {
        if (std::strcmp(m.host_name, host_file_name) == 0) return m.platform_name;
    }
    return host_file_name;
}

VornWord vorn_module_open(const char* file_name) {
    return reinterpret_cast<VornWord>(dlopen(file_name, RTLD_NOW | RTLD_LOCAL));
}

void* vorn_module_symbol(VornWord module, const char* name) {
    if (module == 0) return nullptr;
    return dlsym(reinterpret_cast<void*>(module), name);
}

void vorn_module_close(VornWord module) {
    if (module != 0) dlclose(reinterpret_cast<void*>(module));
}
