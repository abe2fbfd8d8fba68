// Byte order helpers: the argument is taken as the bytes it occupies in memory, read as a
// little-endian (ii) or big-endian (mm) number, and returned in machine order.
#include <cstring>

#include "host_internal.h"
#include "vornhost/services.h"

namespace {
template <typename T>
T from_bytes(T v, bool little) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    T out = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t k = little ? sizeof(T) - 1 - i : i;
        out = static_cast<T>((out << 8) | b[k]);
    }
    return out;
}
}  // namespace

extern "C" {

std::uint16_t VORN_CALL Hst_ii_word_swap(std::uint16_t value) { return from_bytes(value, true); }
std::uint16_t VORN_CALL Hst_mm_word_swap(std::uint16_t value) { return from_bytes(value, false); }
std::uint32_t VORN_CALL Hst_ii_dword_swap(std::uint32_t value) { return from_bytes(value, true); }
std::uint32_t VORN_CALL Hst_mm_dword_swap(std::uint32_t value) { return from_bytes(value, false); }

}  // extern "C"
