// The extension's library-wide words: set by the host through the information setter and the
// entry procedure, zero when the library is loaded.
#pragma once

#include <cstdint>

#include "vornlzw/gif_types.h"
#include "vornlzw/platform.h"

struct VornLibraryState {
    std::uint32_t face;             // current face: 0 GIF, 1 TIFF LZW, any other value accepted
    std::uint32_t param_id;         // current parameter id (setter code 23)
    GIF_PARAMS* registered_params;  // host-owned record registered with setter code 9
    std::uint32_t host_mode;        // host mode word (setter code 27), read at attach
    VornWord host_module;           // module the services were bound from
    bool host_module_loaded;        // attach loaded host_module by file name; detach releases it
};

extern VornLibraryState g_state;
