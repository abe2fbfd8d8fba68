// The strip compressor against the literal encoder, byte for byte, and read back by the literal
// walk. The low 6 bits of the first byte give a repeat count, the second a byte that each
// repeated copy of the rest is xored with times its copy number: long strips with table resets
// from short inputs. The top 2 bits of the first byte make the host fail a write: none, the nth
// write once, the nth and every later one (a full disk), or the nth moving half its bytes and
// every later one nothing (n = 1 + second byte % 4). What the stream then holds must be the
// start of the literal strip, with nothing written after the failure, and the call must report it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/harness.h"
#include "tif_test_util.h"

namespace {

struct WriteFault {
    bool armed;
    std::int32_t mode;
    std::int32_t sticky;
};

void fail(const char* what, std::size_t ours, std::size_t literal) {
    std::fprintf(stderr, "%s: %zu/%zu bytes\n", what, ours, literal);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool attached = vorn_test::attach_extension();
    if (!attached || size < 2) return 0;
    const std::size_t copies = 1 + data[0] % 64;
    static constexpr WriteFault kFaults[4] = {{false, VH_FAULT_FAIL, 0},
                                              {true, VH_FAULT_FAIL, 0},
                                              {true, VH_FAULT_FAIL, 1},
                                              {true, VH_FAULT_SHORT, 1}};
    const WriteFault fault = kFaults[data[0] >> 6];
    const std::size_t body = size - 2;
    tif_test::Bytes strip;
    strip.reserve(copies * body);
    for (std::size_t c = 0; c < copies; ++c) {
        for (std::size_t i = 0; i < body; ++i)
            strip.push_back(static_cast<std::uint8_t>(data[2 + i] ^ (data[1] * c)));
    }
    const tif_test::Bytes literal = tif_test::compressor_strip(strip);

    vorn_test::MemStream s;
    const VhStreamBehaviour behaviour{0, 0, 0, fault.sticky};
    vh_stream_behaviour_set(s, &behaviour);
    if (fault.armed) vh_fault_arm(VH_FAULT_WRITE, 1 + data[1] % 4, fault.mode, 0);
    std::int32_t count = static_cast<std::int32_t>(strip.size());
    const std::int32_t result =
        tif_lzw_strip_compress(s, Hst_AF_mem_unique_tag_get(), strip.data(), &count);
    vh_fault_disarm_all();
    const tif_test::Bytes ours = s.bytes();
    const bool whole = ours == literal;
    if (!fault.armed &&
        (!whole || count != static_cast<std::int32_t>(literal.size()) || result != 0)) {
        fail("compressor and literal encoder differ", ours.size(), literal.size());
    }
    // After a failed write nothing more may be written: the stream holds a start of the strip.
    if (ours.size() > literal.size() || !std::equal(ours.begin(), ours.end(), literal.begin())) {
        fail("the stream is not a start of the literal strip", ours.size(), literal.size());
    }
    if ((result != 0) == whole || count < 0 || static_cast<std::size_t>(count) > ours.size()) {
        fail("the failed write is not reported or not counted as written", ours.size(),
             literal.size());
    }
    if (whole && tif_test::ref_decode(ours, static_cast<std::int32_t>(strip.size())).out != strip) {
        std::fprintf(stderr, "the literal walk does not give the strip back\n");
        std::abort();
    }
    if (vh_contract_count() != 0) std::abort();
    vorn_test::reset_host();
    return 0;
}
