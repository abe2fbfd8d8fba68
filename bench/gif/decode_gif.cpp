// GIF decoding: GIF_read through the reference host (rows delivered into the host's bitmap),
// giflib's DGifSlurp, stb_image and wuffs (to palette indices), on the same in-memory streams.
// Every frame of the animation is decoded by each.
#include <gif_lib.h>

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include "bench_registry.h"
#include "support/giflib_memory.h"
#include "support/harness.h"
#include "wuffs_peer.h"

namespace {

using vorn_bench::GifInput;

// Each iteration reads the whole animation, one page at a time, with pages numbered from 1.
// Attaching the extension and building the stream happen before the loop and are not timed; the
// rewind and the clearing of the previous image are.
void decode_vorn(benchmark::State& state, const GifInput& in) {
    if (!vorn_test::attach_extension()) {
        state.SkipWithError("extension not attached");
        return;
    }
    vorn_test::MemStream s(in.gif);
    for (auto _ : state) {
        for (int page = 1; page <= in.frames; ++page) {
            Hst_IO_seek(s, 0, kSeekStart);
            vh_image_clear(s);
            GIF_PARAMS p{0, 0, 0};
            if (GIF_read(s, &p, page, 0) != 0) {
                state.SkipWithError("GIF_read failed");
                return;
            }
            benchmark::DoNotOptimize(vh_bitmap_row(s, 0));
        }
    }
}

void decode_giflib(benchmark::State& state, const GifInput& in) {
    for (auto _ : state) {
        // A new reader at offset 0 makes each iteration parse the stream from its first byte. It
        // has to outlive gif, which pulls its input through it.
        vorn_test::GiflibMemoryReader reader{&in.gif, 0};
        int err = 0;
        GifFileType* gif = DGifOpen(&reader, vorn_test::giflib_memory_input, &err);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            return;
        }
        // The raster belongs to gif, so it is used before DGifCloseFile frees it.
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &err);
    }
}

void decode_stb(benchmark::State& state, const GifInput& in) {
    for (auto _ : state) {
        int w = 0, h = 0, frames = 0, comp = 0;
        int* delays = nullptr;
        // One call decodes all frames into a single buffer. The final 4 asks for four channels, so
        // the result is RGBA colours, not palette indices. The delays are a second allocation with
        // its own free.
        stbi_uc* px = stbi_load_gif_from_memory(in.gif.data(), static_cast<int>(in.gif.size()),
                                                &delays, &w, &h, &frames, &comp, 4);
        if (px == nullptr) {
            state.SkipWithError("stb failed");
            return;
        }
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
        stbi_image_free(delays);
    }
}

#ifdef VORN_BENCH_WUFFS
void decode_wuffs(benchmark::State& state, const GifInput& in) {
    for (auto _ : state) {
        std::uint8_t first = 0;
        // A failure returns -1, which can't equal in.frames, so one comparison catches both errors
        // and a wrong frame count.
        if (vorn_wuffs_gif_decode(in.gif.data(), in.gif.size(), &first) != in.frames) {
            state.SkipWithError("wuffs failed");
            return;
        }
        benchmark::DoNotOptimize(first);
    }
}
#endif

// Each call returns true, so the && chain reaches every registration. It runs during static
// initialisation, before main walks the entries, and its order sets the order of the peer columns
// in the table.
const bool registered = vorn_bench::gif_bench_register("decode", "vorn", &decode_vorn) &&
                        vorn_bench::gif_bench_register("decode", "giflib", &decode_giflib) &&
                        vorn_bench::gif_bench_register("decode", "stb", &decode_stb)
#ifdef VORN_BENCH_WUFFS
                        && vorn_bench::gif_bench_register("decode", "wuffs", &decode_wuffs)
#endif
    ;

}  // namespace
