// Placeholder entry points until the GIF reader lands.
#include "vornlzw/vornlzw.h"

extern "C" {
std::int32_t VORN_CALL GIF_detect(VornHandle, const std::uint8_t*, std::int32_t) { return 0; }
std::int32_t VORN_CALL GIF_header_read(VornHandle, VornDibHeader*, VornRgbQuad*, std::uint32_t*,
                                       GIF_PARAMS*, std::int32_t) { return -1; }
std::int32_t VORN_CALL GIF_read(VornHandle, GIF_PARAMS*, std::int32_t, VornWord) { return -1; }
std::int32_t VORN_CALL GIF_page_count(VornHandle, VornWord, std::int32_t*) { return -1; }
}
