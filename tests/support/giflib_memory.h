// giflib reading from a byte vector in memory, for the oracle tests and the benchmarks.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorn_test {

// The bytes giflib reads and how far it has read; the UserData of DGifOpen.
struct GiflibMemoryReader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos;
};

// giflib's input function over a GiflibMemoryReader: up to n bytes, fewer at the end.
inline int giflib_memory_input(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<GiflibMemoryReader*>(gif->UserData);
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(n), r->data->size() - r->pos);
    std::memcpy(buf, r->data->data() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

}  // namespace vorn_test
