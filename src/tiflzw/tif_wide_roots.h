// Groups of sixteen roots with AVX-512 (with VBMI): where a table's codes are nearly all roots
// (noise), the common-code loop takes sixteen codes of one width in one step. Built only for x86
// compilers that know the target attribute, and run only on the machine's AVX-512 path
// (tif_vector.cpp); everything else takes groups of four in plain code.
#pragma once

#include "tiflzw/tif_internal.h"

#if TIF_VECTOR_X86 && defined(__x86_64__) && !defined(_WIN32)
// Windows is left out: GCC there does not align the stack for spilled 64-byte registers.
#define TIF_WIDE_ROOTS 1
#else
#define TIF_WIDE_ROOTS 0
#endif

#include <cstdint>

constexpr std::uint32_t kTifWideGroup = 16;  // codes in one wide group
// Bytes read from a group's first byte: sixteen codes of 12 bits from any bit of it need 25.
constexpr std::uint32_t kTifWideBytes = 32;

#if TIF_WIDE_ROOTS
// GCC 12 takes the placeholder operand of the unmasked intrinsics for an uninitialized value.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include <array>
#include <cstddef>

#include "tiflzw/tif_bit_reader.h"
#include "tiflzw/tif_code_table.h"

#define TIF_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2")))

// Sixteen codes of kWidth bits, each in a 32-bit lane: lane i takes the four bytes from byte
// kWidth * i / 8 of the group on (in the order that puts the code's first bit highest MSB-first,
// lowest LSB-first), and is shifted right by where the code lies in them. The vpermb indices of
// those bytes:
template <TifPacking kPacking, std::uint32_t kWidth>
constexpr std::array<std::uint8_t, 64> tif_wide_gather() {
    std::array<std::uint8_t, 64> idx{};
    for (std::uint32_t i = 0; i < kTifWideGroup; ++i) {
        const std::uint32_t byte = kWidth * i / 8;
        for (std::uint32_t j = 0; j < 4; ++j)
            idx[4 * i + j] = static_cast<std::uint8_t>(
                kPacking == TifPacking::kMsbFirst ? byte + 3 - j : byte + j);
    }
    return idx;
}
// The lane shifts for a group that starts at bit 0 of its first byte; a start at bit b of it
// shifts every lane by b less (MSB-first) or more (LSB-first).
template <TifPacking kPacking, std::uint32_t kWidth>
constexpr std::array<std::int32_t, 16> tif_wide_shifts() {
    std::array<std::int32_t, 16> s{};
    for (std::uint32_t i = 0; i < kTifWideGroup; ++i) {
        const std::uint32_t in_byte = kWidth * i % 8;
        s[i] = static_cast<std::int32_t>(kPacking == TifPacking::kMsbFirst ? 32 - kWidth - in_byte
                                                                           : in_byte);
    }
    return s;
}
template <TifPacking kPacking, std::uint32_t kWidth>
inline constexpr std::array<std::uint8_t, 64> kTifWideGather = tif_wide_gather<kPacking, kWidth>();
template <TifPacking kPacking, std::uint32_t kWidth>
inline constexpr std::array<std::int32_t, 16> kTifWideShifts = tif_wide_shifts<kPacking, kWidth>();

// vpermt2b indices for the entries defined by roots, from their bytes (the first table) and the
// bytes 0, 2 and prev's byte (the second): entry j of a group of roots is the pair of the bytes
// of codes j - 1 and j, kind 2; entry 0 the pair of prev's byte and the first code's.
inline constexpr std::array<std::uint8_t, 128> tif_wide_pair_indices() {
    std::array<std::uint8_t, 128> idx{};
    for (std::uint32_t j = 0; j < kTifWideGroup; ++j) {
        std::uint8_t* e = &idx[8 * j];
        e[0] = static_cast<std::uint8_t>(j > 0 ? j - 1 : 66);  // 66: byte 2 of the second table
        e[1] = static_cast<std::uint8_t>(j);
        for (std::uint32_t k = 2; k < 7; ++k) e[k] = 64;  // byte 0 of the second table: zero
        e[7] = 65;                                        // byte 1 of the second table: kind 2
    }
    return idx;
}
inline constexpr std::array<std::uint8_t, 128> kTifWidePairs = tif_wide_pair_indices();

// The sixteen codes of kWidth bits from bit on: their low bytes go to out (16 bytes, always), and
// the entries words[0 .. roots) that the leading roots define (roots: how many of the codes,
// from the first on, are roots; 16 when all are), words[0] as if prev were the root prev_byte.
// Nothing is stored from words[roots] on: those entries are not defined yet. last is the last
// code's low byte (a register copy: read back from out, it would wait for the store). The block
// must hold kTifWideBytes bytes from bit's byte on.
template <TifPacking kPacking, std::uint32_t kWidth>
TIF_WIDE_TARGET inline std::uint32_t tif_wide_roots(const std::uint8_t* block, std::size_t bit,
                                                    std::uint8_t* out, std::uint64_t* words,
                                                    std::uint32_t prev_byte, std::uint32_t& last) {
    static_assert(kHostLittleEndian);
    const __m512i bytes = _mm512_zextsi256_si512(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + (bit >> 3))));
    const __m512i lanes =
        _mm512_permutexvar_epi8(_mm512_loadu_si512(kTifWideGather<kPacking, kWidth>.data()), bytes);
    const __m512i base = _mm512_loadu_si512(kTifWideShifts<kPacking, kWidth>.data());
    const __m512i start = _mm512_set1_epi32(static_cast<std::int32_t>(bit & 7));
    const __m512i codes =
        _mm512_srlv_epi32(lanes, kPacking == TifPacking::kMsbFirst ? _mm512_sub_epi32(base, start)
                                                                   : _mm512_add_epi32(base, start));
    // Bits 8 and up of each code (above them, the bits of neighbouring codes): zero for a root.
    constexpr std::int32_t kHigh = ((1 << kWidth) - 1) & ~0xFF;
    const __mmask16 strings = _mm512_test_epi32_mask(codes, _mm512_set1_epi32(kHigh));
    const std::uint32_t roots = _tzcnt_u32(strings | 0x10000u);
    const __m128i low = _mm512_cvtepi32_epi8(codes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    last = static_cast<std::uint32_t>(_mm_extract_epi8(low, 15));
    const __m512i table = _mm512_zextsi128_si512(low);
    const __m512i kinds = _mm512_zextsi128_si512(
        _mm_cvtsi32_si128(static_cast<std::int32_t>(0x0200u | prev_byte << 16)));
    const std::uint32_t keep = _bzhi_u32(0xFFFFu, roots);
    _mm512_mask_storeu_epi64(
        words, static_cast<__mmask8>(keep),
        _mm512_permutex2var_epi8(table, _mm512_loadu_si512(kTifWidePairs.data()), kinds));
    _mm512_mask_storeu_epi64(
        words + 8, static_cast<__mmask8>(keep >> 8),
        _mm512_permutex2var_epi8(table, _mm512_loadu_si512(kTifWidePairs.data() + 64), kinds));
    return roots;
}

#endif  // TIF_WIDE_ROOTS
