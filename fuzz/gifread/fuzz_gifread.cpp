// Fuzz target of the GIF reader: the four entry points on a memory stream of the input. The last
// two bytes choose the options (page, how the host serves the stream, whether it keeps tags, and
// the geometry of the decoder run); the rest is the stream. Any contract violation logged by the
// host, or a block left under a call's memory tag, aborts, and so does any difference between
// what the entry points leave at the host under the chosen stream behaviour and under the
// default one. The same bytes are also decoded as LZW image data (from the code size byte on) by
// gif_lzw_decode and by the literal model of the tests: any difference in the rows or the end
// position aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gif_test_util.h"
#include "gifread/gif_read_internal.h"
#include "support/harness.h"
#include "support/host_digest.h"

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

// gif_lzw_decode on an 8-bit bitmap against the model.
void fuzz_decoder_differential(const std::uint8_t* data, std::uint32_t n, std::uint8_t a,
                               std::uint8_t b, const VhStreamBehaviour& behaviour) {
    // Small images mostly; with bit 0 large enough (up to 536 x 232) for a run to outgrow the
    // decoder's first history block.
    const std::int32_t scale = (b & 1) != 0 ? 8 : 1;
    const auto width = static_cast<std::int32_t>(1 + a % 67) * scale;
    const auto height = static_cast<std::int32_t>(1 + (b >> 2) % 29) * scale;
    const bool interlaced = (b & 2) != 0;
    const gif_test::Bytes bytes(data, data + n);
    const gif_test::ModelResult m = gif_test::model_decode(
        bytes, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), interlaced);
    vh_reset();
    vorn_test::MemStream s(data, n);
    vh_stream_behaviour_set(s, &behaviour);
    VornDibHeader dib{};
    Hst_DIB_init(&dib, width, height, 8, 0, 0, 0);
    const VornRgbQuad palette[256] = {};
    if (Hst_IO_DIB_create(s, &dib, palette) != 0) std::abort();
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    const GIF_PARAMS params{89, interlaced ? 1u : 0u, 0};
    gif_lzw_decode(s, tag, &params, &dib);
    fuzz_check("gif_lzw_decode");
    if ((m.error != 0) != (vh_error_count() != 0)) std::abort();
    if (m.error != 0) return;
    for (std::int32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = vh_bitmap_row(s, r);
        if (gif_test::Bytes(row, row + width) != m.rows[static_cast<std::size_t>(r)]) {
            std::fprintf(stderr, "row %d differs from the model\n", r);
            std::abort();
        }
    }
    if (Hst_IO_tell(s) != static_cast<std::int32_t>(m.end)) std::abort();
}

// GIF_page_count, GIF_header_read and GIF_read on a stream served the given way: what each left
// at the host (results, rows, tags, positions, error records), which a behaviour must not change.
std::string fuzz_entry_points(const std::uint8_t* data, std::uint32_t n, std::int32_t page,
                              bool keeps_tags, const VhStreamBehaviour& behaviour) {
    std::string out;
    vh_reset();
    {
        vorn_test::MemStream s(data, n);
        vh_stream_behaviour_set(s, &behaviour);
        std::int32_t count = 0;
        const std::int32_t rc = GIF_page_count(s, 0, &count);
        fuzz_check("GIF_page_count");
        out += "count " + std::to_string(rc) + ' ' + std::to_string(count) + " at " +
               std::to_string(s.tell()) + ' ' + vorn_test::errors_and_books() + '\n';
    }
    vh_reset();
    {
        vorn_test::MemStream s(data, n);
        vh_stream_behaviour_set(s, &behaviour);
        vh_tags_switches(s, keeps_tags ? 1 : 0, -1);
        VornDibHeader dib{};
        VornRgbQuad palette[256] = {};
        std::uint32_t value = 0;
        GIF_PARAMS params{0, 0, 0};
        const std::int32_t rc = GIF_header_read(s, &dib, palette, &value, &params, page);
        fuzz_check("GIF_header_read");
        vorn_test::Fnv f;
        f.add(&dib, sizeof dib);
        f.add(palette, sizeof palette);
        f.add(&params, sizeof params);
        out += "header " + std::to_string(rc) + ' ' + f.hex() + " at " + std::to_string(s.tell()) +
               ' ' + vorn_test::gif_tags_digest(s) + ' ' + vorn_test::errors_and_books() + '\n';
    }
    vh_reset();
    {
        vorn_test::MemStream s(data, n);
        vh_stream_behaviour_set(s, &behaviour);
        vh_tags_switches(s, keeps_tags ? 1 : 0, -1);
        GIF_PARAMS params{0, 0, 0};
        const std::int32_t rc = GIF_read(s, &params, page, 0);
        fuzz_check("GIF_read");
        out += "read " + std::to_string(rc) + ' ' + vorn_test::bitmap_digest(s) + " at " +
               std::to_string(s.tell()) + ' ' + vorn_test::gif_tags_digest(s) + ' ' +
               vorn_test::errors_and_books() + '\n';
    }
    return out;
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
    const VhStreamBehaviour behaviour =
        vorn_test::fuzz_stream_behaviour(static_cast<std::uint8_t>(page_byte / 5));
    const bool keeps_tags = (flags & 1) == 0;

    vh_reset();
    GIF_detect(0, data, static_cast<std::int32_t>(n));
    const std::string outcome = fuzz_entry_points(data, n, page, keeps_tags, behaviour);
    const VhStreamBehaviour plain{};
    if (std::memcmp(&behaviour, &plain, sizeof plain) != 0 &&
        fuzz_entry_points(data, n, page, keeps_tags, plain) != outcome) {
        std::fprintf(stderr, "the stream behaviour changed the outcome:\n%s\n%s\n", outcome.c_str(),
                     fuzz_entry_points(data, n, page, keeps_tags, plain).c_str());
        std::abort();
    }
    fuzz_decoder_differential(data, n, page_byte, flags, behaviour);
    vh_reset();
    return 0;
}
