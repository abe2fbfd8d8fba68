// Placeholder entry points until the TIFF LZW codec lands.
#include "extension_entry/faces.h"
#include "vornlzw/vornlzw.h"

// Both entry points return -1 at once: they read none of their arguments, write nothing through
// the pointers and make no host call.
std::int32_t VORN_CALL tif_lzw_strip_compress(VornHandle, VornMemTag, const std::uint8_t*,
                                              std::int32_t*) {
    return -1;
}

extern "C" {
// C linkage keeps the exported name unmangled. The -1 is returned directly, without being reported
// to the host.
std::int32_t VORN_CALL TIF_Proc_LZW_Comp(VornHandle, VornWord, VornMemTag, const VornDibHeader*,
                                         const VornDibHeader*, std::uint32_t, std::int32_t,
                                         std::int32_t, std::int32_t, std::int32_t,
                                         const std::int16_t*, std::int32_t, std::int32_t,
                                         std::int32_t, std::int32_t, std::int32_t,
                                         const std::uint32_t*, const std::uint32_t*, std::int32_t) {
    return -1;
}
}
