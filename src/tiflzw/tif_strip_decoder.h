// The two halves of the strip decoder's work per code: the general step, which takes any code in
// full generality, and the common-code loop, which takes the codes of well-formed strips while
// they come. Both work on one TifCodeTable.
#pragma once

#include <cstdint>

#include "tiflzw/tif_bit_reader.h"
#include "tiflzw/tif_code_table.h"

// One code that is not Clear, the end code or the first code of a table, in full generality:
// every case of the format, damaged chains and a full table included. Every entry it defines gets
// its prefix, first byte and suffix, and a word where its string stays as it is. Returns false
// when the strip ends (a walk met an undefined entry or a damaged chain, or the capacity was
// reached inside the string).
template <TifPacking kPacking>
bool tif_code_step(TifCodeTable& t, std::uint8_t* out, std::uint32_t capacity, std::uint32_t code);

// Whether the common-code loop can take the next codes: prev's string stays as it is, the table
// is not full, and the block has 8 bytes to read at the position.
template <TifPacking kPacking>
inline bool tif_common_codes_ready(const TifCodeTable& t, const TifBitReader<kPacking>& bits) {
    return t.prev_len != 0 && t.next < kTifCodeMax && bits.position() < bits.fast_end();
}

// Takes codes while they are common: a code with a word, or the code being defined (prev's
// string and its first byte), while the output has room_end - produced bytes of room behind the
// string and the block has 8 more bytes to read. Returns the first code it did not take (already
// read), or kTifNoCode when it stopped before reading one. Call only when tif_common_codes_ready.
template <TifPacking kPacking>
std::uint32_t tif_common_codes(TifCodeTable& t, TifBitReader<kPacking>& bits, std::uint8_t* out,
                               std::uint32_t room_end);
