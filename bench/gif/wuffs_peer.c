// The wuffs peer: its GIF and LZW modules compiled here, and nowhere else.
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include "wuffs-v0.3.c"

#include <stdlib.h>

#include "wuffs_peer.h"

// frames stays -1 until the loop has reached the end of the data, so each early jump to done
// reports failure. The pointers start as NULL or are set before the first jump, which lets one
// cleanup path free whatever was allocated.
int vorn_wuffs_gif_decode(const uint8_t* data, size_t size, uint8_t* first_index) {
  int frames = -1;
  uint8_t* canvas = NULL;
  uint8_t* work = NULL;
  wuffs_gif__decoder* dec = wuffs_gif__decoder__alloc();
  // The last argument marks the buffer as closed: no more input will follow, so a truncated stream
  // ends in an error status.
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
  wuffs_base__image_config ic = {0};
  wuffs_base__pixel_buffer pb = {0};
  if (dec == NULL || wuffs_gif__decoder__decode_image_config(dec, &ic, &src).repr != NULL) goto done;
  const uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg);
  const uint32_t h = wuffs_base__pixel_config__height(&ic.pixcfg);
  // Keeps the image's size but replaces its pixel format, so decoding yields one index byte per
  // pixel.
  wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
  // The palette sits in front of the pixels in the same block, so the first index lies right after
  // it.
  const size_t canvas_len = WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH + (size_t)w * h;
  const size_t work_len = (size_t)wuffs_gif__decoder__workbuf_len(dec).max_incl;
  canvas = malloc(canvas_len);
  // malloc(0) may return NULL, which the check below would take for a failed allocation.
  work = malloc(work_len ? work_len : 1);
  if (canvas == NULL || work == NULL) goto done;
  if (wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg, wuffs_base__make_slice_u8(canvas, canvas_len)).repr != NULL) {
    goto done;
  }
  int n = 0;
  for (;;) {
    wuffs_base__frame_config fc = {0};
    wuffs_base__status st = wuffs_gif__decoder__decode_frame_config(dec, &fc, &src);
    // The end of the data arrives as a non-NULL status too, so it must be tested before the
    // general error check.
    if (st.repr == wuffs_base__note__end_of_data) break;
    if (st.repr != NULL) goto done;
    st = wuffs_gif__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                          wuffs_base__make_slice_u8(work, work_len), NULL);
    if (st.repr != NULL) goto done;
    ++n;
  }
  *first_index = canvas[WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH];
  frames = n;
done:
  free(work);
  free(canvas);
  free(dec);
  return frames;
}
