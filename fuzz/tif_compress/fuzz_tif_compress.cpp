// The strip compressor against the literal encoder, byte for byte, and read back by the literal
// walk. The first byte gives a repeat count, the second a byte that each repeated copy of the rest
// is xored with times its copy number: long strips with table resets from short inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/harness.h"
#include "tif_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool attached = vorn_test::attach_extension();
    if (!attached || size < 2) return 0;
    const std::size_t copies = 1 + data[0] % 64;
    const std::size_t body = size - 2;
    tif_test::Bytes strip;
    strip.reserve(copies * body);
    for (std::size_t c = 0; c < copies; ++c) {
        for (std::size_t i = 0; i < body; ++i) strip.push_back(static_cast<std::uint8_t>(data[2 + i] ^ (data[1] * c)));
    }
    const auto ours = tif_test::vorn_compress(strip);
    const tif_test::Bytes literal = tif_test::compressor_strip(strip);
    if (ours.out != literal || ours.count != static_cast<std::int32_t>(literal.size()) || ours.result != 0) {
        std::fprintf(stderr, "compressor and literal encoder differ: %zu/%zu bytes\n", ours.out.size(), literal.size());
        std::abort();
    }
    if (tif_test::ref_decode(ours.out, static_cast<std::int32_t>(strip.size())).out != strip) {
        std::fprintf(stderr, "the literal walk does not give the strip back\n");
        std::abort();
    }
    if (vh_contract_count() != 0) std::abort();
    vorn_test::reset_host();
    return 0;
}
