// Placeholder entry point until the GIF writer lands.
#include "vornlzw/vornlzw.h"

extern "C" {
std::int32_t VORN_CALL GIF_write(VornHandle, const GIF_PARAMS*, std::int32_t, VornWord, VornWord) {
    return -1;
}
}
