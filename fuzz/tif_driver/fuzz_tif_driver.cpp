// TIF_Proc_LZW_Comp with its TIFF fields and the way the host serves the stream taken from the
// input's first 32 bytes; the rest is the stream the strips are read from. The host must log no
// contract violation and the call must leave nothing allocated.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/harness.h"

namespace {

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool attached = vorn_test::attach_extension();
    if (!attached || size < 32) return 0;
    // The calls of byte() below take 25 of these 32 bytes in a fixed order, so a field added after
    // the last one leaves the meaning of existing inputs alone, while one inserted earlier shifts
    // it.
    Reader r{data, 32};
    const std::int32_t width = 1 + r.byte() % 70;
    const std::int32_t height = 1 + r.byte() % 40;
    static const std::int32_t kBitmapBits[] = {1, 4, 8, 24, 32};
    const std::int32_t bitmap_bits = kBitmapBits[r.byte() % 5];
    // The value 0x2A, for example, gives planar 3, fill 1, predictor 2, no alpha, no offset table,
    // byte order 0 and level 1. TIFF defines only planar 1 and 2; 3 and 4 stand for damaged files.
    const std::uint8_t flags = r.byte();
    const std::int32_t planar = 1 + (flags & 3);  // 1, 2, 3, 4
    const std::int32_t fill = 1 + ((flags >> 2) & 1);
    const std::int32_t predictor = 1 + ((flags >> 3) & 1);
    const bool alpha = (flags >> 4) & 1;
    const bool offsets_given = ((flags >> 5) & 1) == 0;
    const std::int32_t order = (flags >> 6) & 1;
    vh_color_space_level_set(1 + ((flags >> 7) & 1));
    static const std::int32_t kPhotometric[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::int32_t photometric = kPhotometric[r.byte() % 10];
    const std::int32_t spp = r.byte() % 9;  // 0 to 8
    static const std::int16_t kBits[] = {1, 2, 4, 8, 8, 8, 16, 16, 5, 6, 3, 32, 0, 12};
    // One entry more than the largest spp, 8; each entry draws its own depth, so mixed depths
    // occur.
    std::vector<std::int16_t> bits(9);
    for (auto& b : bits) b = kBits[r.byte() % 14];
    const std::int32_t extra = r.byte() % 3;
    // Read as signed, the byte 0xFF becomes -1; 0 and other negative counts occur too.
    const std::int32_t rows_per_strip = static_cast<std::int8_t>(r.byte());  // -1 included
    const std::int32_t strip_count = r.byte() % 12;
    const std::int32_t strips_per_plane = r.byte() % 6;
    // Drawn apart from strip_count, so the table may be shorter than the strips announced, as with
    // 3 entries for 11 strips.
    const std::int32_t entries = r.byte() % 16;
    const std::int16_t sub[2] = {static_cast<std::int16_t>(r.byte() % 6),
                                 static_cast<std::int16_t>(r.byte() % 6)};
    const std::uint8_t spacing = r.byte();
    const std::uint8_t luma = r.byte();
    const VhStreamBehaviour behaviour = vorn_test::fuzz_stream_behaviour(r.byte());

    const std::uint8_t* rest = data + 32;
    const std::size_t rest_size = size - 32;
    vorn_test::MemStream h(rest, static_cast<std::uint32_t>(rest_size));
    vh_stream_behaviour_set(h, &behaviour);
    Hst_IO_byte_order_set(h, order);
    VornDibHeader hdr{}, ahdr{};
    Hst_DIB_init(&hdr, width, height, bitmap_bits, 0, 0, 0);
    Hst_IO_DIB_create(h, &hdr, nullptr);
    if (alpha) {
        Hst_DIB_init(&ahdr, width, height, 8, 0, 0, 0);
        vh_alpha_create(h, &ahdr);
    }
    const VornWord ctx = vh_tiff_ctx_new();
    if (sub[0] != 0) vh_tiff_ctx_set(ctx, 71, sub, 4);
    if (luma != 0) {
        const std::uint32_t k[6] = {luma, 255u, static_cast<std::uint32_t>(luma % 7),
                                    7u,   1u,   luma % 3u};
        vh_tiff_ctx_set(ctx, 70, k, sizeof k);
    }
    // Strip offsets spread over the stream.
    std::vector<std::uint32_t> offsets(entries > 0 ? static_cast<std::size_t>(entries) : 1);
    // The remainder keeps each offset inside the stream and lets later strips lie before earlier
    // ones: spacing 4 and 100 bytes give 0, 35, 70, 5. An empty stream is handled apart, as its
    // size would be a zero divisor.
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        offsets[i] =
            rest_size == 0 ? 0 : static_cast<std::uint32_t>((i * (spacing + 1u) * 7u) % rest_size);
    }
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    // No result is checked, since random fields may rightly make the call fail; what counts is the
    // state it leaves at the host.
    TIF_Proc_LZW_Comp(h, ctx, tag, &hdr, &ahdr, 0, planar, photometric, fill, predictor,
                      bits.data(), spp, extra, rows_per_strip, strip_count, strips_per_plane,
                      offsets_given ? offsets.data() : nullptr, nullptr, entries);
    vh_tiff_ctx_free(ctx);
    if (vh_mem_outstanding(tag) != 0) std::abort();
    if (vh_contract_count() != 0) std::abort();
    // Comes after the checks, which read the state it clears; the next input relies on it, as
    // nothing is reset at the start.
    vorn_test::reset_host();
    return 0;
}
