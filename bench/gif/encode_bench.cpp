// GIF encoding: GIF_write through the reference host and giflib's EGifPutLine into memory, on the
// same bitmaps. Animations are written page after page (GIF_write appends each frame to the
// stream it wrote so far). Each run also reports the size of what it wrote ("bytes").
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "bench_registry.h"
#include "support/harness.h"

namespace {

using vorn_bench::GifInput;

// The frame of an input as a host bitmap of the input's depth (1, 4 or 8 bits).
void frame_put(VornHandle h, const GifInput& in, int frame) {
    VornDibHeader dib{};
    Hst_DIB_init(&dib, in.width, in.height, in.bits, 0, 0, 0);
    // All 256 entries exist, but only the first 2^bits are filled. The quads take blue first,
    // while the input's palette stores red first, hence the reversed indices.
    std::vector<VornRgbQuad> palette(256);
    for (int i = 0; i < (1 << in.bits); ++i) {
        palette[static_cast<std::size_t>(i)] =
            VornRgbQuad{in.palette[i * 3u + 2], in.palette[i * 3u + 1], in.palette[i * 3u], 0};
    }
    Hst_IO_DIB_create(h, &dib, palette.data());
    // The row length comes from the host's header, so the buffer matches the host's row layout and
    // not just width * bits / 8.
    const int bytes_per_row = Hst_DIB_bytes_per_raster_get(&dib);
    const int per_byte = 8 / in.bits;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes_per_row));
    const std::uint8_t* px = in.pixels[static_cast<std::size_t>(frame)].data();
    for (int y = 0; y < in.height; ++y) {
        // Pixels are ORed into the row below, so bits left from the previous row would mix with
        // the new ones.
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < in.width; ++x) {
            // Packs pixels from the high bits down. At 4 bits, x = 0 gives shift 4 and x = 1 gives
            // shift 0, both in byte 0; at 1 bit, x = 9 lands in byte 1 with shift 6. At 8 bits the
            // shift is 0. An index must be below 2^bits, or it would spill into its neighbour.
            const int shift = 8 - in.bits * (x % per_byte + 1);
            row[static_cast<std::size_t>(x / per_byte)] |=
                static_cast<std::uint8_t>(px[static_cast<std::size_t>(y) * in.width + x] << shift);
        }
        Hst_IO_raster_set(h, row.data(), y, bytes_per_row);
    }
}

// Frame 0 is on the handle whenever an iteration starts: it is put there before the loop and, for
// animations, again at the end of each iteration. A single-frame input keeps its bitmap throughout
// and never pauses the timer.
void encode_vorn(benchmark::State& state, const GifInput& in) {
    if (!vorn_test::attach_extension()) {
        state.SkipWithError("extension not attached");
        return;
    }
    const GIF_PARAMS params{89, in.interlaced ? 1u : 0u, 0};
    vorn_test::MemStream s;
    frame_put(s, in, 0);
    std::int32_t size = 0;
    for (auto _ : state) {
        for (int f = 0; f < in.frames; ++f) {
            if (f > 0) {
                // Putting the next frame on the handle is the host's work, not the encoder's.
                state.PauseTiming();
                vh_image_clear(s);
                frame_put(s, in, f);
                state.ResumeTiming();
            }
            Hst_IO_seek(s, 0, kSeekStart);
            // Pages count from 1, so frame f is written as page f + 1.
            if (GIF_write(s, &params, f + 1, 0, 0) != 0) {
                state.SkipWithError("GIF_write failed");
                return;
            }
        }
        // The position after the last page is taken as the stream's size, so it is read before
        // anything else moves the stream.
        size = Hst_IO_tell(s);
        if (in.frames > 1) {
            state.PauseTiming();
            vh_image_clear(s);
            frame_put(s, in, 0);
            state.ResumeTiming();
        }
    }
    state.counters["bytes"] = size;
}

// giflib's output callback: UserData is the vector given to EGifOpen. Returning n reports the
// whole block as written; a smaller count would be taken as a write error.
int write_to_vector(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

void encode_giflib(benchmark::State& state, const GifInput& in) {
    const int colors = 1 << in.bits;
    std::vector<GifColorType> map(static_cast<std::size_t>(colors));
    for (int i = 0; i < colors; ++i) {
        map[static_cast<std::size_t>(i)] =
            GifColorType{in.palette[i * 3u], in.palette[i * 3u + 1], in.palette[i * 3u + 2]};
    }
    // giflib takes the lines in stream order: for an interlaced image, in pass order.
    std::vector<int> order;
    // The four passes visit each row once. With a height of 10 the order is 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9.
    if (in.interlaced) {
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = start[pass]; y < in.height; y += step[pass]) order.push_back(y);
        }
    } else {
        for (int y = 0; y < in.height; ++y) order.push_back(y);
    }
    std::vector<std::uint8_t> out;
    std::size_t size = 0;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later iterations of the same size write without
        // growing it again.
        out.clear();
        int err = 0;
        GifFileType* gif = EGifOpen(&out, write_to_vector, &err);
        ColorMapObject* cmap = GifMakeMapObject(colors, map.data());
        // The first failing call turns ok false and the conditions below skip the remaining work,
        // but control still reaches the close and the free.
        bool ok = gif != nullptr && cmap != nullptr &&
                  EGifPutScreenDesc(gif, in.width, in.height, in.bits, 0, cmap) == GIF_OK;
        for (int f = 0; ok && f < in.frames; ++f) {
            // EGifPutLine takes a non-const line pointer, though the inputs are shared and const.
            std::vector<std::uint8_t>& px =
                const_cast<std::vector<std::uint8_t>&>(in.pixels[static_cast<std::size_t>(f)]);
            ok = EGifPutImageDesc(gif, 0, 0, in.width, in.height, in.interlaced, nullptr) == GIF_OK;
            for (std::size_t i = 0; ok && i < order.size(); ++i) {
                ok = EGifPutLine(gif, px.data() + static_cast<std::size_t>(order[i]) * in.width,
                                 in.width) == GIF_OK;
            }
        }
        // Closing writes the GIF trailer, so the size is taken only after this. The colour map is
        // still ours to free, since giflib keeps its own copy.
        if (gif != nullptr) EGifCloseFile(gif, &err);
        GifFreeMapObject(cmap);
        if (!ok) {
            state.SkipWithError("giflib failed");
            return;
        }
        size = out.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}

const bool registered = vorn_bench::gif_bench_register("encode", "vorn", &encode_vorn) &&
                        vorn_bench::gif_bench_register("encode", "giflib", &encode_giflib);

}  // namespace
