// The strip decoder on a memory stream, against the literal walk. The first two bytes give the
// capacity (13 bits, little-endian, times 8) and, in the top 3 bits, how the host serves the
// stream; the rest is the strip, whose own first two bytes choose the packing. The work areas
// carry over from input to input, as they do from strip to strip. Under every host, one that
// refuses relative seeks backwards included, the output and the stream position after the strip
// are the literal walk's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/harness.h"
#include "tif_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool attached = vorn_test::attach_extension();
    static tif_test::Work work;
    if (!attached || size < 2) return 0;
    const std::int32_t capacity = (data[0] | ((data[1] & 0x1F) << 8)) * 8;
    const VhStreamBehaviour behaviour =
        vorn_test::fuzz_stream_behaviour(static_cast<std::uint8_t>(data[1] >> 5));
    const tif_test::Bytes strip(data + 2, data + size);
    const auto ours = tif_test::vorn_decode(strip, capacity, &work, &behaviour);
    const auto ref = tif_test::ref_decode(strip, capacity);
    if (!ours.past_capacity_intact) {
        std::fprintf(stderr, "decoder wrote behind the capacity\n");
        std::abort();
    }
    if (ours.out != ref.out || ours.position != static_cast<std::int32_t>(ref.consumed)) {
        std::fprintf(stderr, "decoder and literal walk differ: %zu/%zu bytes, position %d/%u\n",
                     ours.out.size(), ref.out.size(), ours.position, ref.consumed);
        std::abort();
    }
    if (vh_contract_count() != 0) std::abort();
    vorn_test::reset_host();
    return 0;
}
