// Byte order: loads and stores of stream words in a fixed order, and byte swaps. The machine's
// order is known at compile time (std::endian), so every test of it folds away.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

constexpr bool kHostLittleEndian = std::endian::native == std::endian::little;

// Reverses the bytes of a 16-, 32- or 64-bit word.
template <typename T>
constexpr T byte_swap(T v) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (sizeof(T) == 2) {
        return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(v)));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(v)));
    } else {
        return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(v)));
    }
}

// Eight bytes as a little-endian number (the first byte in the low bits), and back.
inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return kHostLittleEndian ? v : byte_swap(v);
}

inline void store_le64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (!kHostLittleEndian) v = byte_swap(v);
    std::memcpy(p, &v, sizeof v);
}

// Four bytes, the most significant first.
inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (kHostLittleEndian) v = byte_swap(v);
    std::memcpy(p, &v, sizeof v);
}
