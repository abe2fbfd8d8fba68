// The module layer: the platform's way of loading a host module by file name, finding a function
// in it by name and releasing it. One file per platform implements it (module_posix.cpp,
// module_win32.cpp).
#pragma once

#include "vornlzw/platform.h"

// Opens a module by file name; 0 when it cannot be loaded.
VornWord vorn_module_open(const char* file_name);

// Finds an exported function by exact name; null when missing.
void* vorn_module_symbol(VornWord module, const char* name);

// Releases a module that vorn_module_open loaded.
void vorn_module_close(VornWord module);

// The platform's file name for a host module name ("VORNHOST.DLL" etc.); on Windows the name
// itself.
const char* vorn_module_platform_name(const char* host_file_name);
