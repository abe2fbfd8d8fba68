// Module layer on POSIX systems: dlopen, dlsym, dlclose.
//
// The host module names of the Windows product map to shared objects of the platform's own form:
//   "VORNHOST.DLL" -> "libvornhost.so"
//   "VORNHOST.VBX" -> "libvornhost-vbx.so"
//   "VORNHOST.OCX" -> "libvornhost-ocx.so"
// A module is looked for beside the extension's own file first, then along the loader's usual
// search path. (The folder is found with dladdr rather than left to RUNPATH: loaders that
// intercept dlopen, such as the sanitizer runtimes, would otherwise search on their own behalf.)
#include <dlfcn.h>

#include <cstdio>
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

constexpr std::size_t kPathCapacity = 4096;

// Writes "<folder of the extension>/<file_name>" to path; false when it does not fit or the folder
// is unknown.
bool module_path_beside_extension(const char* file_name, char (&path)[kPathCapacity]) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&vorn_module_open), &info) == 0 || info.dli_fname == nullptr)
        return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    if (slash == nullptr) return false;
    const int folder = static_cast<int>(slash - info.dli_fname);
    const int n = std::snprintf(path, kPathCapacity, "%.*s/%s", folder, info.dli_fname, file_name);
    return n > 0 && static_cast<std::size_t>(n) < kPathCapacity;
}

}  // namespace

const char* vorn_module_platform_name(const char* host_file_name) {
    for (const NameMapping& m : kNameMappings) {
        if (std::strcmp(m.host_name, host_file_name) == 0) return m.platform_name;
    }
    return host_file_name;
}

VornWord vorn_module_open(const char* file_name) {
    void* module = nullptr;
    char path[kPathCapacity];
    if (std::strchr(file_name, '/') == nullptr && module_path_beside_extension(file_name, path)) {
        module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    }
    if (module == nullptr) module = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    return reinterpret_cast<VornWord>(module);
}

void* vorn_module_symbol(VornWord module, const char* name) {
    if (module == 0) return nullptr;
    return dlsym(reinterpret_cast<void*>(module), name);
}

void vorn_module_close(VornWord module) {
    if (module != 0) dlclose(reinterpret_cast<void*>(module));
}
