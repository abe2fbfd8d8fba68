// Test helpers of the TIFF LZW codec: a plain, literal strip decoder (the reference the fast
// decoder is checked against), a small LZW encoder and code packer for strips in either packing,
// and runners for the decoder and the compressor through the reference host.
#pragma once

#include <cstdint>
#include <vector>

#include "extension_entry/faces.h"
#include "tiflzw/tif_internal.h"
#include "vornhost/control.h"

namespace tif_test {

using Bytes = std::vector<std::uint8_t>;

// Packs codes at the widths a decoder reads them with: 9 bits after Clear, one more when the
// next free code reaches 511 / 1023 / 2047 (MSB-first) or 512 / 1024 / 2048 (LSB-first).
Bytes pack_codes(const std::vector<std::uint32_t>& codes, bool lsb);

struct EncodeOptions {
    bool hold = false;  // at a full table: go on without Clear (no entry gets 4095)
    bool end_code = true;
};
// LZW codes of data: Clear, the codes, EndOfInformation.
std::vector<std::uint32_t> lzw_codes(const Bytes& data, const EncodeOptions& options = {});

// The literal strip walk: one byte at a time, prefix / first byte / suffix tables and a string
// stack. consumed is the number of bytes of the strip from which bits were taken.
struct RefResult {
    Bytes out;
    std::uint32_t consumed = 0;
};
RefResult ref_decode(const Bytes& strip, std::int32_t capacity);

// The decoder under test, on a memory stream holding strip (optionally after lead bytes).
struct DecodeResult {
    Bytes out;
    std::int32_t position = 0;  // stream position after the call
    std::int32_t result = 0;
    bool past_capacity_intact = true;  // nothing was written behind the capacity
};
class Work {
public:
    Work();
    const TifLzwWork& areas() const { return work_; }
    void scribble(std::uint8_t value);  // fills the areas, as a previous strip would

private:
    std::vector<std::uint16_t> prefix_;
    Bytes first_, suffix_, stack_, input_;
    TifLzwWork work_{};
};
// behaviour: how the host serves the stream (vh_stream_behaviour_set), the default when null.
DecodeResult vorn_decode(const Bytes& strip, std::int32_t capacity, Work* work = nullptr,
                         const VhStreamBehaviour* behaviour = nullptr);

// The compressor under test on a fresh memory stream.
struct CompressResult {
    Bytes out;
    std::int32_t count = 0;
    std::int32_t result = 0;
};
CompressResult vorn_compress(const Bytes& data);

// The strip our compressor writes for data: the codes of lzw_codes packed MSB-first, as
// pack_codes does, except that EndOfInformation keeps the width of the code before it (where that
// code's entry takes the decoder's next code to 511, 1023 or 2047, pack_codes widens first).
Bytes compressor_strip(const Bytes& data);

// Codes of an MSB-first strip as our compressor writes it (widths grow one code early).
std::vector<std::uint32_t> unpack_msb(const Bytes& strip);

// Deterministic test data.
Bytes noise(std::size_t n, std::uint32_t seed);
Bytes photo_like(std::size_t n, std::uint32_t seed);

}  // namespace tif_test
