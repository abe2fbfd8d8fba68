// Building GIF streams in tests: block writers, an LZW encoder, a code packer for hand-made code
// sequences, and a plain, literal model of the row decoder to compare the extension against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gif_test {

using Bytes = std::vector<std::uint8_t>;

// Header and logical screen; table is appended as given (its size must match flags).
Bytes screen(std::uint16_t width, std::uint16_t height, std::uint8_t flags, const Bytes& table = {},
             const char* version = "89a", std::uint8_t background = 0, std::uint8_t aspect = 0);
// Image descriptor (with its 0x2C byte) and local table.
void image_descriptor(Bytes& out, std::uint16_t left, std::uint16_t top, std::uint16_t width,
                      std::uint16_t height, std::uint8_t flags, const Bytes& table = {});
// Data bytes as sub-blocks of at most chunk bytes, then the terminator.
void sub_blocks(Bytes& out, const Bytes& data, std::size_t chunk = 255, bool terminator = true);
// A whole image: descriptor, code size byte, LZW data of the indices.
void image(Bytes& out, std::uint16_t width, std::uint16_t height, const Bytes& indices,
           std::uint8_t min_code_size, std::uint8_t flags = 0, const Bytes& table = {},
           std::uint16_t left = 0, std::uint16_t top = 0);
void graphic_control(Bytes& out, std::uint8_t packed, std::uint16_t delay, std::uint8_t transparent,
                     std::uint8_t terminator = 0);
void comment(Bytes& out, const std::string& text, std::size_t chunk = 255);
void application(Bytes& out, const Bytes& fixed_part, const Bytes& data);
// A colour table of n triples (r, g, b) = (i, 2i, 3i) mod 256 + salt.
Bytes ramp_table(std::uint32_t entries, std::uint8_t salt = 0);

// LZW data (without framing) of indices with the given minimum code size: clear, codes, end.
// clear_every > 0 sends a clear after that many codes, for streams that clear often; with
// defer_clear a full table is kept (no entries are added) until clear_every asks for a clear.
Bytes lzw_encode(const Bytes& indices, std::uint8_t min_code_size, std::uint32_t clear_every = 0,
                 bool defer_clear = false);
// Packs hand-made codes LSB first, each with the width a decoder has when it reads it.
Bytes pack_codes(std::uint8_t min_code_size, const std::vector<std::uint32_t>& codes);

// The decoder, step by step as the format describes it, on the bytes from the code size byte on.
// Features of a code stream in which decoders commonly part ways (see the oracle test).
enum ModelFlag : unsigned {
    kModelAboveNextFree = 1,  // a code above the next free code
    kModelTruncated = 4,      // the data ended before the last row
    kModelSmallCodeSize = 8,  // minimum code size 0 or 1
};
struct ModelResult {
    int error = 0;                       // -2100 or -2391, else 0
    unsigned flags = 0;                  // ModelFlag bits
    std::vector<Bytes> rows;             // bitmap rows of indices (width each); zero rows 0
    std::size_t end = 0;                 // offset after the last byte consumed
    std::uint32_t full_table_codes = 0;  // codes decoded while the table was full
};
ModelResult model_decode(const Bytes& data, std::uint32_t width, std::uint32_t height,
                         bool interlaced);

// A small deterministic generator.
struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    std::uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }
};

}  // namespace gif_test
