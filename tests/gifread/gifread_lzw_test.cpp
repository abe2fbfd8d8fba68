// The LZW decoder: crafted code streams with known rows, and a differential test against the
// literal model of gif_test_util.cpp on valid, random and malformed streams.
#include "gifread/gif_read_internal.h"
#include "gifread_fixture.h"

namespace gif_test {
namespace {

struct Decoded {
    std::int32_t status = 0;
    std::vector<VhErrorRecord> errors;
    std::vector<Bytes> rows;  // width bytes each; empty when the row was never delivered
    std::vector<Bytes> raw;   // whole host rows, padding included
    std::int32_t end = 0;
};

Decoded host_decode(const Bytes& data, std::int32_t width, std::int32_t height, bool interlaced,
                    std::int32_t bits = 8) {
    vorn_test::reset_host();
    vorn_test::MemStream s(data);
    VornDibHeader dib{};
    Hst_DIB_init(&dib, width, height, bits, 0, 0, 0);
    const VornRgbQuad palette[256] = {};
    EXPECT_EQ(Hst_IO_DIB_create(s, &dib, palette), 0);
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    const GIF_PARAMS params{89, interlaced ? 1u : 0u, 0};
    Decoded d;
    d.status = gif_lzw_decode(s, tag, &params, &dib);
    EXPECT_EQ(vh_mem_outstanding(tag), 0u);
    d.errors = vorn_test::errors();
    const auto row_bytes = static_cast<std::uint32_t>(Hst_DIB_bytes_per_raster_get(&dib));
    for (std::int32_t r = 0; r < height; ++r) {
        Bytes raw = bitmap_row(s, r, row_bytes);
        d.rows.push_back(Bytes(
            raw.begin(), raw.begin() + (bits == 8 ? width : static_cast<std::int32_t>(row_bytes))));
        d.raw.push_back(raw);
    }
    d.end = s.tell();
    return d;
}

Bytes framed(std::uint8_t k, const Bytes& lzw, std::size_t chunk = 255, bool terminator = true) {
    Bytes out = {k};
    sub_blocks(out, lzw, chunk, terminator);
    return out;
}

Bytes concat_rows(const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

TEST_F(GifReadTest, CraftedCodeStreams) {
    struct Case {
        const char* name;
        std::uint8_t k;
        std::vector<std::uint32_t> codes;
        std::int32_t width, height;
        Bytes expect;  // all rows, top to bottom
    } cases[] = {
        // Code size 2: clear 4, end 5, first free code 6; codes widen to 4 bits at next free 8.
        {"code equal to next free", 2, {4, 1, 6, 5}, 3, 1, {1, 1, 1}},
        {"next free right after widening",
         2,
         {4, 1, 2, 6, 7, 9, 5},
         9,
         1,
         {1, 2, 1, 2, 2, 1, 2, 1, 2}},
        // 12 is above the next free code 8: the previous string plus its first index.
        {"code above next free", 2, {4, 1, 2, 6, 12, 5}, 7, 1, {1, 2, 1, 2, 1, 2, 1}},
        {"first code after clear is 300", 8, {256, 300, 256, 5, 257}, 2, 1, {44, 5}},
        {"first code after clear above the roots", 2, {4, 7, 1, 5}, 2, 1, {7, 1}},
        {"string carried to the next row", 2, {4, 3, 3, 6, 7, 5}, 3, 2, {3, 3, 3, 3, 3, 3}},
        {"clear keeps the row and stack", 2, {4, 1, 4, 2, 5}, 2, 1, {1, 2}},
        {"end code before the last row", 2, {4, 1, 1, 5, 1}, 2, 2, {1, 1, 0, 0}},
        {"code size 0 never widens", 0, {1, 0, 0, 0, 0}, 4, 1, {0, 0, 0, 0}},
        {"code size 1 never widens", 1, {2, 1, 0, 1, 1, 1, 0, 3}, 6, 1, {1, 0, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d =
            host_decode(framed(c.k, pack_codes(c.k, c.codes)), c.width, c.height, false);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(concat_rows(d.rows), c.expect);
    }
}

// The worked example of src/gifread/README.md, byte for byte.
TEST_F(GifReadTest, ReadmeExample) {
    const Bytes data = {0x02, 0x04, 0x8C, 0x23, 0x19, 0x05, 0x00, 0x3B};
    EXPECT_EQ(pack_codes(2, {4, 1, 6, 1, 2, 9, 1, 5}), Bytes(data.begin() + 2, data.begin() + 6));
    const Decoded d = host_decode(data, 4, 2, false);
    EXPECT_EQ(d.rows, (std::vector<Bytes>{{1, 1, 1, 1}, {2, 2, 2, 1}}));
    EXPECT_EQ(d.end, 7);
}

// The full table: the code after the next free code reaches 4095 defines entry 4095, once; later
// codes define nothing until a clear, and codes stay 12 bits wide.
TEST_F(GifReadTest, FullTableTakesNoEntries) {
    // Roots drive the next free code to 4095: entry 4094 = 251 252, the last root is 252.
    std::vector<std::uint32_t> fill = {256, 0};
    for (std::uint32_t i = 0; i < 4095 - 258; ++i) fill.push_back(i & 0xFF);
    const std::int32_t filled = 1 + (4095 - 258);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> tail;
        Bytes expect;  // the indices after the fill
    } cases[] = {
        // 7 defines 4095 = 252 7; 9 would redefine it under a held table (7 9).
        {"4095 defined once", {7, 9, 4095, 4094, 256, 1, 257}, {7, 9, 252, 7, 251, 252, 1}},
        // 4095 as the next free code: the previous string plus its first index.
        {"4095 as the next free code", {4095, 5, 4095, 256, 2, 257}, {252, 252, 5, 252, 252, 2}},
        // No entry after the fill: roots alone, then a string from before, all at 12 bits.
        {"full table, no clear",
         {3, 3, 3, 258, 4094, 4095, 257},
         {3, 3, 3, 0, 0, 251, 252, 252, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> codes = fill;
        codes.insert(codes.end(), c.tail.begin(), c.tail.end());
        const Bytes data = framed(8, pack_codes(8, codes));
        const std::int32_t width = filled + static_cast<std::int32_t>(c.expect.size());
        const Decoded d = host_decode(data, width, 1, false);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.rows[0],
                  model_decode(data, static_cast<std::uint32_t>(width), 1, false).rows[0]);
        EXPECT_EQ(Bytes(d.rows[0].begin() + filled, d.rows[0].end()), c.expect);
    }
}

TEST_F(GifReadTest, TruncationAndSkipping) {
    const Bytes pixels = {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 3, 3, 3, 3, 2, 2, 2, 2};  // 4 x 5
    const Bytes lzw = lzw_encode(pixels, 2);
    // Terminator in the middle of row 2: rows 0, 1 decoded, rows 2 to 4 zero.
    Bytes cut = {2};
    sub_blocks(cut, Bytes(lzw.begin(), lzw.begin() + 3));
    cut.push_back(0x3B);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const ModelResult m = model_decode(cut, 4, 5, interlaced);
        const Decoded d = host_decode(cut, 4, 5, interlaced);
        EXPECT_EQ(d.status, 0);
        EXPECT_TRUE(d.errors.empty());
        EXPECT_EQ(d.rows, m.rows);
        EXPECT_EQ(d.end, static_cast<std::int32_t>(cut.size()) - 1);  // after the terminator
        // Zero rows are whole host rows: their padding is cleared too.
        const std::size_t zero_row = interlaced ? 1 : 4;  // the last row in delivery order
        EXPECT_EQ(d.raw[zero_row], Bytes(4, 0));
    }
    const Decoded plain = host_decode(cut, 4, 5, false);
    EXPECT_EQ(concat_rows(plain.rows),
              (Bytes{1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Complete rows, then more data: skipped through the terminator; the end code is never read.
    Bytes more = {2};
    Bytes longer = pixels;  // ten pixels more than the image has
    longer.insert(longer.end(), 10, 1);
    Bytes extra = lzw_encode(longer, 2);
    extra.insert(extra.end(), 600, 0xAB);
    sub_blocks(more, extra, 77);
    more.push_back(0x3B);
    const Decoded d = host_decode(more, 4, 5, false);
    EXPECT_EQ(concat_rows(d.rows), pixels);
    EXPECT_EQ(d.end, static_cast<std::int32_t>(more.size()) - 1);

    // Data that ends without a terminator: zero rows, stream at its end, no error.
    Bytes open = {2};
    sub_blocks(open, Bytes(lzw.begin(), lzw.begin() + 2), 255, false);
    const Decoded o = host_decode(open, 4, 5, false);
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(o.rows[4], Bytes(4, 0));
    EXPECT_EQ(o.end, static_cast<std::int32_t>(open.size()));
}

TEST_F(GifReadTest, CodeSizeFailures) {
    const Decoded big = host_decode({9, 1, 0, 0}, 2, 2, false);
    ASSERT_EQ(big.errors.size(), 1u);
    EXPECT_EQ(big.errors[0].code, kErrGifCodeSizeTooLarge);
    EXPECT_EQ(big.errors[0].a, 9);
    EXPECT_EQ(big.rows[0], Bytes(2, 0xCD));  // nothing delivered
    const Decoded none = host_decode({}, 2, 2, false);
    ASSERT_EQ(none.errors.size(), 1u);
    EXPECT_EQ(none.errors[0].code, kErrGifUnreadableIntroducer);
    EXPECT_EQ(none.errors[0].a, 0);
    EXPECT_EQ(none.rows[1], Bytes(2, 0xCD));
    // Only the code size byte: every row is a zero row, quietly.
    const Decoded only = host_decode({2}, 2, 2, false);
    EXPECT_TRUE(only.errors.empty());
    EXPECT_EQ(only.rows[1], Bytes(2, 0));
}

TEST_F(GifReadTest, PackingOfNarrowDepths) {
    struct Case {
        const char* name;
        std::int32_t bits;
        Bytes indices;  // one row
        Bytes expect;   // packed row, host padding excluded
    } cases[] = {
        {"1 bit, 3 at the first pixel", 1, {3, 0, 0, 0, 0, 0, 0, 0, 1}, {0x80, 0x80}},
        {"1 bit, 3 at the second pixel", 1, {0, 3, 0}, {0xC0}},
        {"1 bit pattern", 1, {1, 0, 1, 1, 0, 0, 1, 0, 1, 1}, {0xB2, 0xC0}},
        {"4 bits", 4, {1, 2, 3}, {0x12, 0x30}},
        {"4 bits, index 17 at the second pixel", 4, {0, 17}, {0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = static_cast<std::int32_t>(c.indices.size());
        const Decoded d = host_decode(framed(5, lzw_encode(c.indices, 5)), w, 1, false, c.bits);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(Bytes(d.rows[0].begin(),
                        d.rows[0].begin() + static_cast<std::ptrdiff_t>(c.expect.size())),
                  c.expect);
        EXPECT_EQ(d.raw[0].back(), 0);  // packed rows go over with their padding cleared
    }
}

// Random and malformed code streams decode exactly as the literal model does.
TEST_F(GifReadTest, DifferentialAgainstLiteralModel) {
    Rng rng(2024);
    int compared = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        const std::uint8_t k =
            static_cast<std::uint8_t>(rng.below(10) < 8 ? 2 + rng.below(7) : rng.below(2));
        const std::uint32_t clear = 1u << k;
        const std::int32_t width =
            static_cast<std::int32_t>(1 + rng.below(iter % 5 == 0 ? 300 : 40));
        const std::int32_t height = static_cast<std::int32_t>(1 + rng.below(24));
        const bool interlaced = rng.below(2) != 0;
        Bytes lzw;
        if (rng.below(3) == 0 && k >= 2) {
            // A valid stream of low-entropy pixels: long strings that cross rows.
            Bytes px(static_cast<std::size_t>(width * height));
            std::uint8_t v = 0;
            for (auto& p : px) {
                if (rng.below(9) == 0) v = static_cast<std::uint8_t>(rng.below(clear));
                p = v;
            }
            const bool deferred = rng.below(4) == 0;  // the table fills and is kept
            lzw = lzw_encode(px, k, rng.below(2) != 0 ? 0 : 1 + rng.below(deferred ? 6000 : 300),
                             deferred);
        } else {
            // Random codes: roots, table codes, codes above the next free code, clears, ends.
            std::vector<std::uint32_t> codes;
            const int n = static_cast<int>(rng.below(iter % 7 == 0 ? 5000 : 400));
            std::uint32_t nf = clear + 2;
            for (int i = 0; i < n; ++i) {
                const std::uint32_t pick = rng.below(100);
                std::uint32_t c = 0;
                if (pick < 2) {
                    c = clear;
                } else if (pick < 3) {
                    c = clear + 1;
                } else if (pick < 40) {
                    c = rng.below(clear);
                } else if (pick < 85) {
                    c = clear + 2 + rng.below(nf - clear - 1);
                } else {
                    c = rng.below(4096);
                }
                codes.push_back(c);
                if (c == clear)
                    nf = clear + 2;
                else if (nf < 4095)
                    ++nf;
            }
            lzw = pack_codes(k, codes);
        }
        Bytes data = {k};
        const std::size_t chunk = 1 + rng.below(255);
        sub_blocks(data, lzw, chunk, rng.below(4) != 0);
        if (rng.below(4) == 0 && !data.empty())
            data.resize(rng.below(static_cast<std::uint32_t>(data.size())));
        if (rng.below(3) == 0) sub_blocks(data, Bytes(rng.below(600), 0x5C), 1 + rng.below(255));
        data.push_back(0x3B);

        const ModelResult m = model_decode(data, static_cast<std::uint32_t>(width),
                                           static_cast<std::uint32_t>(height), interlaced);
        const Decoded d = host_decode(data, width, height, interlaced);
        ASSERT_EQ(d.errors.empty(), m.error == 0) << "iteration " << iter;
        if (m.error != 0) {
            ASSERT_EQ(d.errors[0].code, m.error);
            continue;
        }
        ASSERT_EQ(d.rows, m.rows) << "iteration " << iter;
        ASSERT_EQ(d.end, static_cast<std::int32_t>(m.end)) << "iteration " << iter;
        ++compared;
    }
    EXPECT_GT(compared, 2500);
}

// Runs of nearly all roots (noise) and runs of long strings, between frequent clears, at several
// code sizes and widths: the decoder switches the way it writes strings from run to run.
TEST_F(GifReadTest, NoiseAndRunsBetweenClears) {
    Rng rng(77);
    for (const std::uint8_t k : {2, 5, 8}) {
        for (const std::int32_t width : {1, 13, 300}) {
            const std::int32_t height = 60000 / width;
            Bytes px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            std::uint8_t v = 0;
            for (std::size_t i = 0; i < px.size(); ++i) {
                const bool noise = (i / 7000) % 2 == 0;
                if (noise || rng.below(40) == 0) v = static_cast<std::uint8_t>(rng.below(1u << k));
                px[i] = v;
            }
            const Bytes data = framed(k, lzw_encode(px, k, 1500));
            const Decoded d = host_decode(data, width, height, false);
            const ModelResult m = model_decode(data, static_cast<std::uint32_t>(width),
                                               static_cast<std::uint32_t>(height), false);
            ASSERT_EQ(d.rows, m.rows) << int{k} << " " << width;
            EXPECT_EQ(concat_rows(d.rows), px) << int{k} << " " << width;
        }
    }
}

// One run of 1.4 million indices with no clear: its strings reach back to the start of the run,
// so the decoder keeps the whole run, growing its history block on the way; when the host
// refuses the growth the decode fails with -1000 and leaves nothing allocated.
TEST_F(GifReadTest, LongRunWithoutClearGrowsTheHistory) {
    const std::int32_t width = 1400, height = 1000;
    Bytes px(static_cast<std::size_t>(width) * height, 3);
    for (std::size_t i = 0; i < px.size(); i += 100003) px[i] = 4;  // a few strings break off
    const Bytes data = framed(3, lzw_encode(px, 3));
    vorn_test::reset_host();
    vh_fault_arm(VH_FAULT_ALLOC, 0, VH_FAULT_FAIL, 0);  // counts the allocations
    const Decoded d = host_decode(data, width, height, false);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(concat_rows(d.rows), px);
    EXPECT_GE(vh_fault_calls(VH_FAULT_ALLOC), 3);

    vorn_test::reset_host();
    vorn_test::MemStream s(data);
    VornDibHeader dib{};
    Hst_DIB_init(&dib, width, height, 8, 0, 0, 0);
    const VornRgbQuad palette[256] = {};
    ASSERT_EQ(Hst_IO_DIB_create(s, &dib, palette), 0);
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    const GIF_PARAMS params{89, 0, 0};
    vh_fault_arm(VH_FAULT_ALLOC, 3, VH_FAULT_FAIL, 0);  // the fixed block, the history, its growth
    EXPECT_NE(gif_lzw_decode(s, tag, &params, &dib), 0);
    EXPECT_EQ(vorn_test::error_codes(), std::vector<std::int32_t>{kErrNoMemory});
    EXPECT_EQ(vh_mem_outstanding(tag), 0u);
}

// A run of long strings that outgrows the first history block, then malformed codes whose walks
// pass through its spans: as the model, at several seeds.
TEST_F(GifReadTest, MalformedCodesAfterALongRun) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        Rng rng(seed);
        std::vector<std::uint32_t> codes = {256, 5};
        for (std::uint32_t c = 258; c < 258 + 440; ++c) codes.push_back(c);  // 5, 5 5, 5 5 5, ...
        std::uint32_t next = 258 + 440;
        for (int i = 0; i < 300; ++i) {
            const std::uint32_t pick = rng.below(10);
            codes.push_back(pick < 3   ? rng.below(256)
                            : pick < 8 ? 258 + rng.below(next - 258)
                                       : rng.below(4096));
            if (next < 4095) ++next;
        }
        codes.push_back(257);
        const Bytes data = framed(8, pack_codes(8, codes));
        const Decoded d = host_decode(data, 400, 300, seed % 2 == 0);
        const ModelResult m = model_decode(data, 400, 300, seed % 2 == 0);
        ASSERT_EQ(d.rows, m.rows) << "seed " << seed;
        EXPECT_EQ(d.end, static_cast<std::int32_t>(m.end));
    }
}

// Streams that go on with a full table (a "deferred clear"), with and without a late clear:
// the decoder keeps every entry until the clear and reproduces the image.
TEST_F(GifReadTest, DeferredClearStreams) {
    Rng rng(4095);
    for (const std::uint8_t k : {2, 8}) {
        for (const std::uint32_t clear_every : {0u, 9000u}) {
            const std::int32_t width = 173, height = 400;
            Bytes px(static_cast<std::size_t>(width) * height);
            std::uint8_t v = 0;
            for (std::size_t i = 0; i < px.size(); ++i) {
                if ((i / 5000) % 2 == 0 || rng.below(30) == 0)
                    v = static_cast<std::uint8_t>(rng.below(1u << k));
                px[i] = v;
            }
            const Bytes data = framed(k, lzw_encode(px, k, clear_every, true));
            const Decoded d = host_decode(data, width, height, false);
            const ModelResult m = model_decode(data, width, height, false);
            EXPECT_GT(m.full_table_codes, 1000u) << int{k};
            ASSERT_EQ(d.rows, m.rows) << int{k} << " " << clear_every;
            EXPECT_EQ(concat_rows(d.rows), px) << int{k} << " " << clear_every;
        }
    }
}

// Narrow images with long runs: strings many rows long wait on the stack.
TEST_F(GifReadTest, StringsLongerThanRows) {
    for (std::int32_t width : {1, 2, 3, 7}) {
        Bytes px(static_cast<std::size_t>(width) * 4000, 5);
        for (std::size_t i = 0; i < px.size(); i += 997) px[i] = 6;
        const Bytes data = framed(3, lzw_encode(px, 3));
        const Decoded d = host_decode(data, width, 4000, width == 3);
        const ModelResult m =
            model_decode(data, static_cast<std::uint32_t>(width), 4000, width == 3);
        ASSERT_EQ(d.rows, m.rows) << width;
        if (width != 3) {
            EXPECT_EQ(concat_rows(d.rows), px);
        }
    }
}

}  // namespace
}  // namespace gif_test
