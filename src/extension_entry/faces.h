// Entry points that the information getter hands out, besides the exported ones of vornlzw.h.
#pragma once

#include <cstdint>

#include "vornlzw/platform.h"

// The TIFF LZW strip compressor (information code 13 of face 1): codes count bytes of strip as one
// LZW strip at the stream's current position and stores the number of bytes written at count.
std::int32_t VORN_CALL tif_lzw_strip_compress(VornHandle h, VornMemTag mem_tag,
                                              const std::uint8_t* strip, std::int32_t* count);
