// Packing a row of colour indices into a bitmap row of 1, 2 or 4 bits per pixel, the first index in
// the most significant bits of the first byte. Indices are ORed in unmasked: bits shifted beyond
// the byte are lost, bits above the bit count fall on the indices to the left in the same byte.
// Eight indices fill whole bytes, so each group of eight is packed on its own: in one 64-bit
// register when all its indices fit the bit count (every index of a well-formed image), else
// index by index.
#pragma once

#include <cstdint>
#include <cstring>

#include "gifread/gif_lzw_state.h"

// One byte from the indices that fall into it, unmasked.
template <std::uint32_t Bits>
inline std::uint8_t gif_pack_byte(const std::uint8_t* indices, std::uint32_t count) {
    std::uint32_t b = 0;
    for (std::uint32_t k = 0; k < count; ++k)
        b |= std::uint32_t{indices[k]} << (8 - Bits - k * Bits);
    return static_cast<std::uint8_t>(b);
}

// Eight indices (x, the first in the low byte), all below 2^Bits, as Bits bytes in the low bytes
// of the result, first byte lowest.
template <std::uint32_t Bits>
GIF_INLINE std::uint64_t gif_pack8(std::uint64_t x) {
    if constexpr (Bits == 1) {
        // Index i, at bit 8i, moves to bit 63 - i; no two products meet, so nothing carries.
        return (x * 0x8040201008040201ull) >> 56;
    } else if constexpr (Bits == 2) {
        // Pairs, then pairs of pairs: a b -> (a << 2 | b), then (ab << 4 | cd).
        x = ((x << 2) | (x >> 8)) & 0x00FF00FF00FF00FFull;
        x = ((x << 4) | (x >> 16)) & 0x000000FF000000FFull;
        return (x | (x >> 24)) & 0xFFFF;
    } else {
        // a b -> (a << 4 | b) in the low byte of each 16-bit lane, then the lanes side by side.
        x = ((x << 4) | (x >> 8)) & 0x00FF00FF00FF00FFull;
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
        return (x | (x >> 16)) & 0xFFFFFFFFull;
    }
}

template <std::uint32_t Bits>
void gif_row_pack_bits(const std::uint8_t* __restrict indices, std::uint32_t width,
                       std::uint8_t* __restrict out) {
    constexpr std::uint32_t kPerByte = 8 / Bits;
    // The bits that an index of the bit count never sets, in each byte of a group of eight.
    constexpr std::uint64_t kHigh = 0x0101010101010101ull * static_cast<std::uint8_t>(0xFF << Bits);
    std::uint32_t i = 0;
    for (; i + 8 <= width; i += 8, out += Bits) {
        const std::uint64_t x = load_le64(indices + i);
        if ((x & kHigh) == 0) {
            const std::uint64_t packed = gif_pack8<Bits>(x);
            for (std::uint32_t k = 0; k < Bits; ++k)
                out[k] = static_cast<std::uint8_t>(packed >> (8 * k));
        } else {
            for (std::uint32_t k = 0; k < Bits; ++k) {
                out[k] = gif_pack_byte<Bits>(indices + i + k * kPerByte, kPerByte);
            }
        }
    }
    for (; i < width; i += kPerByte) {
        *out++ = gif_pack_byte<Bits>(indices + i, width - i < kPerByte ? width - i : kPerByte);
    }
}

inline void gif_row_pack(const std::uint8_t* indices, std::uint32_t width, std::uint32_t bits,
                         std::uint8_t* out) {
    if (bits == 1)
        gif_row_pack_bits<1>(indices, width, out);
    else if (bits == 2)
        gif_row_pack_bits<2>(indices, width, out);
    else
        gif_row_pack_bits<4>(indices, width, out);
}
