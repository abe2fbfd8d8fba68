// Shared fixture of the GIF reader tests: the extension attached, the host reset before and
// checked after every test (nothing left allocated, no contract violation).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "extension_entry/host.h"
#include "gif_test_util.h"
#include "support/harness.h"

namespace gif_test {

class GifReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
    void TearDown() override {
        EXPECT_EQ(vorn_test::contract_log(), "");
        EXPECT_EQ(vh_mem_outstanding_total(), 0u);
    }
};

struct HeaderResult {
    std::int32_t status = 0;
    VornDibHeader dib{};
    VornRgbQuad palette[256];
    std::uint32_t value_word = 0;
    GIF_PARAMS params{0, 0, 0x5A5A5A5A};
    std::vector<std::int32_t> codes;
    std::int32_t position = 0;
};

inline HeaderResult header_read(VornHandle h, std::int32_t page = 1) {
    HeaderResult r;
    for (VornRgbQuad& q : r.palette) q = VornRgbQuad{0x11, 0x22, 0x33, 0x44};
    r.status = GIF_header_read(h, &r.dib, r.palette, &r.value_word, &r.params, page);
    r.codes = vorn_test::error_codes();
    r.position = Hst_IO_tell(h);
    return r;
}

// Row r of the bitmap as indices (8-bit bitmaps: width bytes).
inline Bytes bitmap_row(VornHandle h, std::int32_t r, std::uint32_t bytes) {
    const std::uint8_t* p = vh_bitmap_row(h, r);
    return p == nullptr ? Bytes{} : Bytes(p, p + bytes);
}

}  // namespace gif_test
