// wuffs' GIF decoder as a benchmark peer, behind a plain C interface, so that the single-file
// release compiles in a C translation unit of its own with its own flags.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decodes every frame of a GIF in memory to palette indices
// (WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY), the way a caller of wuffs would: decoder,
// canvas and work buffer allocated per call. Returns the number of frames, -1 on any failure;
// *first_index gets the canvas' first index, so that the work cannot be optimised away.
int vorn_wuffs_gif_decode(const uint8_t* data, size_t size, uint8_t* first_index);

#ifdef __cplusplus
}
#endif
