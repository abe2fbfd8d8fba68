// The shipped VORNLZW.DLL as a host sees it: loaded with LoadLibraryA, its exports found by name
// and by ordinal, attached to VORNHOST.DLL by file name, and every entry point called through the
// addresses it hands out. The other suites link the extension's objects into the test program;
// only here do calls cross the DLL boundary, so a wrong calling convention, a decorated name or
// a misnumbered ordinal shows here.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/harness.h"

namespace {

using EntryProcFn = decltype(&VornExtEntryProc);
using InfoGetFn = decltype(&VornExtInfoGet);
using InfoSetFn = decltype(&VornExtInfoSet);

struct Export {
    const char* name;
    WORD ordinal;
};

constexpr Export kExports[] = {
    {"VornExtEntryProc", 1}, {"VornExtInfoGet", 2},    {"VornExtInfoSet", 3},
    {"GIF_read", 100},       {"GIF_header_read", 101}, {"GIF_detect", 102},
    {"GIF_page_count", 103}, {"GIF_write", 104},       {"TIF_Proc_LZW_Comp", 105},
};

// One DLL load for the whole program: attach binds the extension's library-wide service table,
// so every test works on the same loaded copy.
class DllTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dll_ = LoadLibraryA("VORNLZW.DLL");
        if (dll_ == nullptr) return;
        entry_ = reinterpret_cast<EntryProcFn>(symbol("VornExtEntryProc"));
        get_ = reinterpret_cast<InfoGetFn>(symbol("VornExtInfoGet"));
        set_ = reinterpret_cast<InfoSetFn>(symbol("VornExtInfoSet"));
        if (entry_ == nullptr || get_ == nullptr || set_ == nullptr) return;
        // Load flag with variant 0: the extension loads VORNHOST.DLL by name. The test program
        // imports the same module, so the control API below sees the extension's work.
        set_(VORN_INFO_HOST_MODE, kHostModeLoadFlag | kHostModeVariantDll);
        attached_ = entry_(0, kVornReasonAttach, 0) == 1;
    }
    static void TearDownTestSuite() {
        if (dll_ == nullptr) return;
        if (entry_ != nullptr) entry_(0, kVornReasonDetach, 0);
        FreeLibrary(dll_);
        dll_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(dll_, nullptr) << "VORNLZW.DLL not loadable, error " << GetLastError();
        ASSERT_TRUE(attached_) << "attach to VORNHOST.DLL by file name failed";
        vorn_test::reset_host();
        set_(VORN_INFO_FACE, kFaceGif);
    }
    void TearDown() override {
        EXPECT_EQ(vorn_test::contract_log(), "");
        EXPECT_EQ(vh_mem_outstanding_total(), 0u);
        set_(VORN_INFO_FACE, kFaceGif);
    }

    static void* symbol(const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(dll_, name));
    }
    // The address the information getter answers for code, or null when it is not answered.
    static void* entry_point(std::int32_t code) {
        VornWord word = 0;
        if (get_(code, &word) != 1) return nullptr;
        return reinterpret_cast<void*>(word);
    }

    static HMODULE dll_;
    static EntryProcFn entry_;
    static InfoGetFn get_;
    static InfoSetFn set_;
    static bool attached_;
};

HMODULE DllTest::dll_ = nullptr;
EntryProcFn DllTest::entry_ = nullptr;
InfoGetFn DllTest::get_ = nullptr;
InfoSetFn DllTest::set_ = nullptr;
bool DllTest::attached_ = false;

TEST_F(DllTest, ExportsByNameAndOrdinal) {
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        void* by_name = symbol(e.name);
        EXPECT_NE(by_name, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll_, MAKEINTRESOURCEA(e.ordinal))),
                  by_name);
    }
    // Unassigned ordinals, a decorated name and the compressor, which only code 13 hands out.
    for (WORD ordinal : {WORD{4}, WORD{50}, WORD{99}, WORD{106}}) {
        EXPECT_EQ(GetProcAddress(dll_, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    }
    EXPECT_EQ(symbol("VornExtEntryProc@12"), nullptr);
    EXPECT_EQ(symbol("_VornExtEntryProc@12"), nullptr);
    EXPECT_EQ(symbol("tif_lzw_strip_compress"), nullptr);
}

TEST_F(DllTest, EntryPointsFollowTheFaceAndMatchTheExports) {
    const struct {
        std::int32_t code;
        const char* name;
    } gif_codes[] = {
        {VORN_INFO_GIF_HEADER_READ, "GIF_header_read"},
        {VORN_INFO_GIF_READ, "GIF_read"},
        {VORN_INFO_GIF_DETECT, "GIF_detect"},
        {VORN_INFO_GIF_PAGE_COUNT, "GIF_page_count"},
        {VORN_INFO_GIF_WRITE, "GIF_write"},
    };
    for (const auto& c : gif_codes) EXPECT_EQ(entry_point(c.code), symbol(c.name)) << c.name;
    EXPECT_EQ(entry_point(VORN_INFO_TIF_DECOMPRESS), nullptr);

    ASSERT_EQ(set_(VORN_INFO_FACE, kFaceTiffLzw), 1);
    EXPECT_EQ(entry_point(VORN_INFO_TIF_DECOMPRESS), symbol("TIF_Proc_LZW_Comp"));
    EXPECT_NE(entry_point(VORN_INFO_TIF_COMPRESS), nullptr);
    EXPECT_EQ(entry_point(VORN_INFO_GIF_HEADER_READ), nullptr);

    char vendor[32] = {};
    EXPECT_EQ(get_(VORN_INFO_VENDOR, vendor), 1);
    EXPECT_STREQ(vendor, "Kelvanor Corporation");
}

TEST_F(DllTest, GifDetect) {
    auto detect = reinterpret_cast<GifDetectFn>(entry_point(VORN_INFO_GIF_DETECT));
    ASSERT_NE(detect, nullptr);
    const auto* gif89a = reinterpret_cast<const std::uint8_t*>("GIF89a");
    EXPECT_EQ(detect(0, gif89a, 6), 1);
    EXPECT_EQ(detect(0, gif89a, 5), 0);
    EXPECT_EQ(detect(0, reinterpret_cast<const std::uint8_t*>("GIF88a"), 6), 0);
}

// A 7x5 8-bit bitmap written through GIF_write, then counted, described and decoded through the
// reader's entry points: the pixels come back, and every call leaves the books clean.
TEST_F(DllTest, GifWriteThenRead) {
    auto write = reinterpret_cast<GifWriteFn>(entry_point(VORN_INFO_GIF_WRITE));
    auto count = reinterpret_cast<GifPageCountFn>(entry_point(VORN_INFO_GIF_PAGE_COUNT));
    auto header_read = reinterpret_cast<GifHeaderReadFn>(entry_point(VORN_INFO_GIF_HEADER_READ));
    auto read = reinterpret_cast<GifReadFn>(entry_point(VORN_INFO_GIF_READ));
    ASSERT_TRUE(write && count && header_read && read);

    constexpr int kW = 7, kH = 5;
    VornRgbQuad palette[256] = {};
    for (int i = 0; i < 256; ++i) {
        palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i / 2), 0};
    }
    auto pixel = [](int x, int y) { return static_cast<std::uint8_t>((x * 37 + y * 11) & 0xFF); };

    vorn_test::MemStream out;
    VornDibHeader hdr{};
    Hst_DIB_init(&hdr, kW, kH, 8, 0, 0, 0);
    ASSERT_EQ(Hst_IO_DIB_create(out, &hdr, palette), 0);
    const std::int32_t row_bytes = Hst_DIB_bytes_per_raster_get(&hdr);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) row[static_cast<std::size_t>(x)] = pixel(x, y);
        ASSERT_EQ(Hst_IO_raster_set(out, row.data(), y, row_bytes), 0);
    }
    GIF_PARAMS params{89, 0, 0};
    ASSERT_EQ(write(out, &params, 1, 0, 0), 0) << testing::PrintToString(vorn_test::error_codes());

    vorn_test::MemStream in(out.bytes());
    std::int32_t pages = 0;
    ASSERT_EQ(count(in, 0, &pages), 0);
    EXPECT_EQ(pages, 1);
    ASSERT_EQ(Hst_IO_seek(in, 0, 0), 0);

    VornDibHeader described{};
    VornRgbQuad described_palette[256] = {};
    std::uint32_t value_word = 0;
    GIF_PARAMS read_params{0, 7, 0};
    ASSERT_EQ(header_read(in, &described, described_palette, &value_word, &read_params, 1), 0);
    EXPECT_EQ(described.width, kW);
    EXPECT_EQ(described.height, kH);
    EXPECT_EQ(described.bit_count, 8);
    EXPECT_EQ(value_word, 8u);
    EXPECT_EQ(read_params.version, 89u);
    EXPECT_EQ(read_params.interlaced, 0u);
    EXPECT_EQ(std::memcmp(described_palette, palette, sizeof palette), 0);

    ASSERT_EQ(Hst_IO_seek(in, 0, 0), 0);
    ASSERT_EQ(read(in, &read_params, 1, 0), 0) << testing::PrintToString(vorn_test::error_codes());
    const VornDibHeader* decoded = vh_bitmap_header(in);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->width, kW);
    ASSERT_EQ(decoded->height, kH);
    EXPECT_EQ(vh_bitmap_rows_set(in), kH);
    for (int y = 0; y < kH; ++y) {
        const std::uint8_t* got = vh_bitmap_row(in, y);
        ASSERT_NE(got, nullptr);
        for (int x = 0; x < kW; ++x) EXPECT_EQ(got[x], pixel(x, y)) << x << "," << y;
    }
    EXPECT_EQ(vorn_test::errors().size(), 0u);
}

// Face 1 end to end: a strip coded by the compressor of code 13, decoded by TIF_Proc_LZW_Comp
// with all 19 arguments into an 8-bit grey bitmap. The strip is long and repetitive enough to
// take the code width to 12 bits and through a Clear.
TEST_F(DllTest, TiffStripCompressThenDecompress) {
    ASSERT_EQ(set_(VORN_INFO_FACE, kFaceTiffLzw), 1);
    auto compress = reinterpret_cast<TifLzwStripCompressFn>(entry_point(VORN_INFO_TIF_COMPRESS));
    auto decompress = reinterpret_cast<TifProcLzwCompFn>(entry_point(VORN_INFO_TIF_DECOMPRESS));
    ASSERT_TRUE(compress && decompress);

    constexpr int kW = 97, kH = 611;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kW) * kH);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        pixels[i] = static_cast<std::uint8_t>((i % 13 == 0) ? (seed >> 24) : (i / 300));
    }

    vorn_test::MemStream strip;
    std::int32_t strip_bytes = static_cast<std::int32_t>(pixels.size());
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    ASSERT_EQ(compress(strip, tag, pixels.data(), &strip_bytes), 0);
    ASSERT_GT(strip_bytes, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(strip_bytes), vh_stream_size(strip));

    // The strip sits behind a few bytes of something else, as in a TIFF file.
    constexpr std::uint32_t kBase = 3, kOffset = 5;
    std::vector<std::uint8_t> file(kBase + kOffset, 0xEE);
    const std::vector<std::uint8_t> coded = strip.bytes();
    file.insert(file.end(), coded.begin(), coded.end());
    vorn_test::MemStream in(file);

    VornDibHeader image{};
    Hst_DIB_init(&image, kW, kH, 8, 0, 0, 0);
    VornRgbQuad grey[256] = {};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        grey[i] = {v, v, v, 0};
    }
    ASSERT_EQ(Hst_IO_DIB_create(in, &image, grey), 0);
    const VornDibHeader no_alpha{};
    const std::int16_t bits[] = {8};
    const std::uint32_t offsets[] = {kOffset};
    const std::uint32_t counts[] = {static_cast<std::uint32_t>(strip_bytes)};
    const std::int32_t result =
        decompress(in, 0, tag, &image, &no_alpha, kBase, /*planar_config=*/1, /*photometric=*/1,
                   /*fill_order=*/1, /*predictor=*/1, bits, /*samples_per_pixel=*/1,
                   /*extra_samples=*/0, /*rows_per_strip=*/kH, /*strip_count=*/1,
                   /*strips_per_plane=*/1, offsets, counts, /*strip_entries=*/1);
    ASSERT_EQ(result, 0) << testing::PrintToString(vorn_test::error_codes());
    EXPECT_EQ(vh_mem_outstanding(tag), 0u);
    EXPECT_EQ(vh_bitmap_rows_set(in), kH);
    for (int y = 0; y < kH; ++y) {
        const std::uint8_t* got = vh_bitmap_row(in, y);
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(std::memcmp(got, &pixels[static_cast<std::size_t>(y) * kW], kW), 0)
            << "row " << y;
    }
}

}  // namespace
