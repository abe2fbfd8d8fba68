// Module layer on Windows: LoadLibraryA, GetProcAddress, FreeLibrary. The host module names are
// Windows file names already, so they are passed through unchanged.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "extension_entry/module.h"

const char* vorn_module_platform_name(const char* host_file_name) { return host_file_name; }

VornWord vorn_module_open(const char* file_name) {
    return reinterpret_cast<VornWord>(LoadLibraryA(file_name));
}

void* vorn_module_symbol(VornWord module, const char* name) {
    if (module == 0) return nullptr;
    // GetProcAddress hands out a FARPROC; the caller stores it in a typed slot.
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void vorn_module_close(VornWord module) {
    if (module != 0) FreeLibrary(reinterpret_cast<HMODULE>(module));
}
