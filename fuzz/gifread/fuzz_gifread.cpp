// Fuzz target of the GIF reader: the four entry points on a memory stream of the input. The last
// two bytes choose the options (page, whether the host keeps tags); the rest is the stream. Any
// contract violation logged by the host, or a block left under a call's memory tag, aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/harness.h"

namespace {

void fuzz_check(const char* what) {
    if (vh_contract_count() != 0) {
        std::fprintf(stderr, "%s: contract violation: %s\n", what, vh_contract_message(0));
        std::abort();
    }
    if (vh_mem_outstanding_total() != 0) {
        std::fprintf(stderr, "%s: blocks left allocated\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool attached = [] {
        vh_bitmap_limit_set(1u << 20);  // keep each run small: bigger bitmaps are refused
        return vorn_test::attach_extension();
    }();
    if (!attached) std::abort();
    if (size < 2 || size > (1u << 20)) return 0;
    const std::uint8_t page_byte = data[size - 2];
    const std::uint8_t flags = data[size - 1];
    const auto n = static_cast<std::uint32_t>(size - 2);
    const std::int32_t page = page_byte % 5;  // 0 to 4, 0 meaning 1
    const bool keeps_tags = (flags & 1) == 0;

    vh_reset();
    GIF_detect(0, data, static_cast<std::int32_t>(n));

    {
        vorn_test::MemStream s(data, n);
        std::int32_t count = 0;
        GIF_page_count(s, 0, &count);
        fuzz_check("GIF_page_count");
    }
    vh_reset();
    {
        vorn_test::MemStream s(data, n);
        vh_tags_switches(s, keeps_tags ? 1 : 0, -1);
        VornDibHeader dib{};
        VornRgbQuad palette[256] = {};
        std::uint32_t value = 0;
        GIF_PARAMS params{0, 0, 0};
        GIF_header_read(s, &dib, palette, &value, &params, page);
        fuzz_check("GIF_header_read");
    }
    vh_reset();
    {
        vorn_test::MemStream s(data, n);
        vh_tags_switches(s, keeps_tags ? 1 : 0, -1);
        GIF_PARAMS params{0, 0, 0};
        GIF_read(s, &params, page, 0);
        fuzz_check("GIF_read");
    }
    vh_reset();
    return 0;
}
