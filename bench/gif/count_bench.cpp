// Counting pages: GIF_page_count through the reference host, which skips every image's data
// without decoding it, and giflib walking the same records with DGifGetCode / DGifGetCodeNext
// (its way of passing image data undecoded). The rate is of frame pixels passed over.
#include <gif_lib.h>

#include "bench_registry.h"
#include "support/giflib_memory.h"
#include "support/harness.h"

namespace {

using vorn_bench::GifInput;

void count_vorn(benchmark::State& state, const GifInput& in) {
    if (!vorn_test::attach_extension()) {
        state.SkipWithError("extension not attached");
        return;
    }
    vorn_test::MemStream s(in.gif);
    for (auto _ : state) {
        Hst_IO_seek(s, 0, kSeekStart);
        std::int32_t count = 0;
        if (GIF_page_count(s, 0, &count) != 0 || count != in.frames) {
            state.SkipWithError("GIF_page_count failed");
            return;
        }
        benchmark::DoNotOptimize(count);
    }
}

// The images of a stream as giflib counts them without decoding; -1 on an error.
int giflib_page_count(GifFileType* gif) {
    int images = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return -1;
        GifByteType* block = nullptr;
        int code_size = 0;
        int label = 0;
        switch (type) {
            case IMAGE_DESC_RECORD_TYPE:
                if (DGifGetImageDesc(gif) != GIF_OK ||
                    DGifGetCode(gif, &code_size, &block) != GIF_OK)
                    return -1;
                while (block != nullptr) {
                    if (DGifGetCodeNext(gif, &block) != GIF_OK) return -1;
                }
                ++images;
                break;
            case EXTENSION_RECORD_TYPE:
                if (DGifGetExtension(gif, &label, &block) != GIF_OK) return -1;
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return -1;
                }
                break;
            case TERMINATE_RECORD_TYPE: return images;
            default: return -1;
        }
    }
}

void count_giflib(benchmark::State& state, const GifInput& in) {
    for (auto _ : state) {
        vorn_test::GiflibMemoryReader reader{&in.gif, 0};
        int err = 0;
        GifFileType* gif = DGifOpen(&reader, vorn_test::giflib_memory_input, &err);
        const int count = gif != nullptr ? giflib_page_count(gif) : -1;
        if (gif != nullptr) DGifCloseFile(gif, &err);
        if (count != in.frames) {
            state.SkipWithError("giflib failed");
            return;
        }
        benchmark::DoNotOptimize(count);
    }
}

const bool registered = vorn_bench::gif_bench_register("count", "vorn", &count_vorn) &&
                        vorn_bench::gif_bench_register("count", "giflib", &count_giflib);

}  // namespace
