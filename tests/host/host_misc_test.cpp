// The error stack, attributes, TIFF fields, colour space level, word swaps, services the extension
// must not call, and the four module variants.
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host_test_util.h"

namespace {

using vorn_test::MemStream;
using MiscTest = HostTest;

TEST_F(MiscTest, ErrorStackAnswersTheMostRecentCode) {
    EXPECT_EQ(Hst_AF_error_check(), 0);
    EXPECT_EQ(Hst_AF_error_set("Gifread", 10, -2052, 1, 2), -2052);
    EXPECT_EQ(Hst_AF_error_check(), -2052);
    // Since 0 is the answer for no error, storing a zero code unchanged would make the error
    // invisible. It is turned into -1.
    EXPECT_EQ(Hst_AF_error_set("Gifwrite", 11, 0, 0, 0), -1);  // a zero code still reads as pending
    EXPECT_EQ(Hst_AF_error_check(), -1);
    EXPECT_EQ(Hst_AF_error_set("TifLzw_module_name_too_long", 12, -1000, 3, 4), -1000);
    EXPECT_EQ(Hst_AF_error_check(), -1000);
    const auto errs = vorn_test::errors();
    // The checks above did not take anything off the stack, so all three entries are still there,
    // oldest first.
    ASSERT_EQ(errs.size(), 3u);
    EXPECT_STREQ(errs[0].module, "Gifread");
    EXPECT_EQ(errs[0].line, 10);
    EXPECT_EQ(errs[0].a, 1);
    EXPECT_EQ(errs[0].b, 2);
    // The stored name has 15 characters, which with the terminator makes 16 bytes.
    EXPECT_STREQ(errs[2].module, "TifLzw_module_n");  // cut to fit, terminated
    vh_error_clear();
    EXPECT_EQ(Hst_AF_error_check(), 0);
}

TEST_F(MiscTest, AttributesByAddressAndByValue) {
    MemStream s;
    const std::uint8_t color[3] = {1, 2, 3};
    const std::uint32_t words[5] = {0, 1, 0, 1, 2};
    // The same parameter carries either an address or a number, depending on the attribute. Colour
    // and frame words are passed as pointers cast to VornWord, while the delay is the value
    // itself.
    EXPECT_NE(Hst_IO_attribute_set(s, kAttrTransparentColor, reinterpret_cast<VornWord>(color)), 0);
    EXPECT_NE(Hst_IO_attribute_set(s, kAttrDelay, 65535), 0);
    EXPECT_NE(Hst_IO_attribute_set(s, kAttrFrameWords, reinterpret_cast<VornWord>(words)), 0);

    // The fourth byte is a marker behind the three colour bytes; it must survive the read.
    std::uint8_t got_color[4] = {0, 0, 0, 0xEE};
    std::uint32_t delay = 0;
    std::uint32_t got_words[5] = {};
    EXPECT_EQ(Hst_IO_attribute_get(s, kAttrTransparentColor, got_color), 1);
    EXPECT_EQ(std::memcmp(got_color, "\x01\x02\x03\xEE", 4), 0);  // exactly 3 bytes
    EXPECT_EQ(Hst_IO_attribute_get(s, kAttrDelay, &delay), 1);
    EXPECT_EQ(delay, 65535u);
    EXPECT_EQ(Hst_IO_attribute_get(s, kAttrFrameWords, got_words), 1);
    EXPECT_EQ(std::memcmp(got_words, words, sizeof words), 0);
    vh_attribute_clear(s, kAttrDelay);
    // An attribute that is not set answers 0 and leaves the caller's variable as it was, so a
    // default stored beforehand stays valid.
    delay = 7;
    EXPECT_EQ(Hst_IO_attribute_get(s, kAttrDelay, &delay), 0);
    EXPECT_EQ(delay, 7u);
    expect_no_contract_breach();
    // For an attribute passed by address, a word of 0 is a null pointer. It is refused and logged.
    EXPECT_EQ(Hst_IO_attribute_set(s, kAttrTransparentColor, 0), 0);
    expect_contract_breach("null address");
}

TEST_F(MiscTest, TiffFieldsCopyAtMostTheStoredBytes) {
    const VornWord ctx = vh_tiff_ctx_new();
#if !VORN_32BIT
    // A context value with bits above the low 32 reveals code that squeezes it through a 32-bit
    // integer.
    EXPECT_NE(ctx >> 32, 0u);
#endif
    const std::int16_t sub[2] = {2, 1};
    vh_tiff_ctx_set(ctx, 71, sub, 4);
    std::int16_t out[4] = {9, 9, 9, 9};
    // Eight bytes are asked for but the field holds four, so two values are copied and out[2]
    // keeps its 9.
    EXPECT_NE(Hst_TIF_tag_val_return(ctx, 71, 0, out, 8, 0), 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 9);
    // Set back so that the 2 found below must come from Hst_TIF_tag_data_get and not from the call
    // before.
    out[0] = 9;
    EXPECT_NE(Hst_TIF_tag_data_get(ctx, 71, out, 2), 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    // A tag that was not stored is an ordinary miss: answer 0, nothing logged. A freed context, as
    // used at the end, is logged.
    EXPECT_EQ(Hst_TIF_tag_val_return(ctx, 70, 0, out, 24, 0), 0);
    expect_no_contract_breach();
    vh_tiff_ctx_free(ctx);
    EXPECT_EQ(Hst_TIF_tag_val_return(ctx, 71, 0, out, 4, 0), 0);
    expect_contract_breach("unknown TIFF context");
}

TEST_F(MiscTest, ColourSpaceLevelDefaultsToOneUntilReset) {
    std::int32_t level = 0;
    EXPECT_NE(VR_color_space_level_get(7, &level), 0);
    EXPECT_EQ(level, 1);
    // The level is kept by the host and outlasts single calls; vh_reset below takes it back to 1.
    vh_color_space_level_set(2);
    EXPECT_NE(VR_color_space_level_get(7, &level), 0);
    EXPECT_EQ(level, 2);
    vh_reset();
    VR_color_space_level_get(7, &level);
    EXPECT_EQ(level, 1);
    expect_no_contract_breach();
}

TEST_F(MiscTest, SwapsReadTheBytesInMemory) {
    const std::uint8_t w[2] = {0x12, 0x34};
    const std::uint8_t d[4] = {0x12, 0x34, 0x56, 0x78};
    std::uint16_t wv;
    std::uint32_t dv;
    // Copying the bytes, rather than assigning a number, fixes their order in memory on any
    // processor. The ii swaps then take the first byte as the lowest, giving 0x3412, and the mm
    // swaps take it as the highest, giving 0x1234.
    std::memcpy(&wv, w, 2);
    std::memcpy(&dv, d, 4);
    EXPECT_EQ(Hst_ii_word_swap(wv), 0x3412);
    EXPECT_EQ(Hst_mm_word_swap(wv), 0x1234);
    EXPECT_EQ(Hst_ii_dword_swap(dv), 0x78563412u);
    EXPECT_EQ(Hst_mm_dword_swap(dv), 0x12345678u);
}

TEST_F(MiscTest, ForbiddenServicesWorkButAreLogged) {
    MemStream s;
    EXPECT_EQ(Hst_IO_inst_lookup(s.handle()), s.handle());
    expect_contract_breach("service Hst_IO_inst_lookup called");
    EXPECT_EQ(Hst_IO_open(nullptr, 0), 0u);
    expect_contract_breach("service Hst_IO_open called");
    const VornHandle extra = vh_stream_memory(nullptr, 0);
    // The close succeeds although it is logged, which the next call confirms: the handle is no
    // longer known.
    EXPECT_EQ(Hst_IO_close(extra), 0);
    expect_contract_breach("service Hst_IO_close called");
    EXPECT_EQ(Hst_IO_tell(extra), -1);
    expect_contract_breach("unknown handle");
}

// Each variant is a module of its own: its name, and whether it has the last service.
TEST_F(MiscTest, ModuleVariants) {
    struct Case {
        const char* file;
        const char* name;
        bool complete;
    };
    const Case cases[] = {
        {VH_MODULE_DLL, "DLL", true},
        {VH_MODULE_VBX, "VBX", true},
        {VH_MODULE_OCX, "OCX", true},
        {VH_MODULE_INCOMPLETE, "INCOMPLETE", false},
    };
    for (const Case& c : cases) {
#if defined(_WIN32)
        HMODULE m = LoadLibraryA(c.file);
        ASSERT_NE(m, nullptr) << c.file;
        auto sym = [&](const char* n) { return reinterpret_cast<void*>(GetProcAddress(m, n)); };
#else
        // RTLD_LOCAL keeps the symbols of one variant from serving another, as the modules export
        // the same names. RTLD_NOW makes unresolved functions fail here and not at a later call.
        void* m = dlopen(c.file, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m, nullptr) << dlerror();
        auto sym = [&](const char* n) { return dlsym(m, n); };
#endif
        auto variant = reinterpret_cast<const char* (*)()>(sym("vh_variant"));
        ASSERT_NE(variant, nullptr);
        EXPECT_STREQ(variant(), c.name);
        // Stops one short of the table, because the last service is the one that the incomplete
        // variant lacks. It is checked on its own below, both for presence and for absence.
        for (int i = 0; i < kHostServiceCount - 1; ++i) {
            EXPECT_NE(sym(kHostServiceNames[i]), nullptr) << c.name << " " << kHostServiceNames[i];
        }
        EXPECT_EQ(sym("VR_color_space_level_get") != nullptr, c.complete) << c.name;
#if defined(_WIN32)
        FreeLibrary(m);
#else
        // Function pointers and strings taken from the module die with it, so they are used up
        // within this pass of the loop.
        dlclose(m);
#endif
    }
}

}  // namespace
