// Attach, module choice by the host mode word, binding by name and detach.
#include <gtest/gtest.h>

#include <cstring>

#include "extension_entry/host.h"
#include "extension_entry/library_state.h"
#include "support/harness.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#endif

namespace {

#if defined(_WIN32)
constexpr const char* kVbxFile = "VORNHOST.VBX";
constexpr const char* kOcxFile = "VORNHOST.OCX";
constexpr const char* kIncompleteFile = "VORNHOST_INCOMPLETE.DLL";
bool module_is_loaded(const char* file) { return GetModuleHandleA(file) != nullptr; }
VornWord module_open(const char* file) { return reinterpret_cast<VornWord>(LoadLibraryA(file)); }
void module_close(VornWord m) { FreeLibrary(reinterpret_cast<HMODULE>(m)); }
void* module_symbol(VornWord m, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(m), name));
}
#else
constexpr const char* kVbxFile = "libvornhost-vbx.so";
constexpr const char* kOcxFile = "libvornhost-ocx.so";
constexpr const char* kIncompleteFile = "libvornhost-incomplete.so";
// A module beside the test executable, by full path: loaders that intercept dlopen would not
// search there on their own behalf, and the modules' versioned SONAMEs (libvornhost-vbx.so.1)
// do not match their plain names.
std::string module_path(const char* file) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return file;
    exe[n] = '\0';
    const std::string path(exe);
    return path.substr(0, path.rfind('/') + 1) + file;
}
bool module_is_loaded(const char* file) {
    void* m = dlopen(module_path(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (m != nullptr) dlclose(m);
    return m != nullptr;
}
VornWord module_open(const char* file) {
    return reinterpret_cast<VornWord>(dlopen(module_path(file).c_str(), RTLD_NOW));
}
void module_close(VornWord m) { dlclose(reinterpret_cast<void*>(m)); }
void* module_symbol(VornWord m, const char* name) {
    return dlsym(reinterpret_cast<void*>(m), name);
}
#endif

void* bound_slot(int i) {
    void* fn = nullptr;
    std::memcpy(&fn, reinterpret_cast<const unsigned char*>(&g_host) + i * sizeof(void*),
                sizeof fn);
    return fn;
}

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        VornExtEntryProc(0, kVornReasonDetach, 0);
        VornExtInfoSet(VORN_INFO_HOST_MODE, 0);
    }
    // Leave the extension attached to the linked host for the other tests of this executable.
    void TearDown() override {
        VornExtEntryProc(0, kVornReasonDetach, 0);
        VornExtInfoSet(VORN_INFO_HOST_MODE, 0);
        ASSERT_EQ(VornExtEntryProc(vorn_test::host_module_handle(), kVornReasonAttach, 0), 1);
    }
};

struct ModeCase {
    std::uint32_t mode;
    const char* loads;  // variant file that attach must load, or null for the passed handle
};

TEST_F(EntryTest, ModeWordChoosesTheModule) {
    const ModeCase cases[] = {
        {0x0000, nullptr},       // never set: the passed handle
        {0x0300, nullptr},       // variant without the load flag
        {0x8200, kVbxFile},      // VBX
        {0x8300, kOcxFile},      // OCX
        {0xABCD83FF, kOcxFile},  // further bits in the low byte and above bit 15 change nothing
        {0x8100, nullptr},       // unlisted variant: the passed handle
        {0x9000, nullptr},       // only bit 12 of the variant field
    };
    const VornWord passed = vorn_test::host_module_handle();
    ASSERT_NE(passed, 0u);
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        ASSERT_FALSE(module_is_loaded(kVbxFile));
        ASSERT_FALSE(module_is_loaded(kOcxFile));
        VornExtInfoSet(VORN_INFO_HOST_MODE, c.mode);
        ASSERT_EQ(VornExtEntryProc(passed, kVornReasonAttach, 0), 1);
        if (c.loads == nullptr) {
            EXPECT_EQ(g_state.host_module, passed);
            EXPECT_FALSE(g_state.host_module_loaded);
            EXPECT_EQ(bound_slot(0), module_symbol(passed, "Hst_IO_read"));
        } else {
            EXPECT_TRUE(g_state.host_module_loaded);
            EXPECT_TRUE(module_is_loaded(c.loads));
            EXPECT_EQ(bound_slot(kHostServiceCount - 1),
                      module_symbol(g_state.host_module, "VR_color_space_level_get"));
            EXPECT_NE(bound_slot(0), module_symbol(passed, "Hst_IO_read"));
        }
        EXPECT_EQ(VornExtEntryProc(passed, kVornReasonDetach, 0), 1);
        EXPECT_FALSE(module_is_loaded(c.loads ? c.loads : kVbxFile));
        EXPECT_EQ(g_state.host_module, 0u);
    }
}

TEST_F(EntryTest, DllVariantIsLoadedAndReleased) {
    VornExtInfoSet(VORN_INFO_HOST_MODE, 0x8000);
    ASSERT_EQ(VornExtEntryProc(0, kVornReasonAttach, 0), 1);
    EXPECT_TRUE(g_state.host_module_loaded);
    EXPECT_EQ(bound_slot(0), module_symbol(g_state.host_module, "Hst_IO_read"));
    EXPECT_EQ(VornExtEntryProc(0, kVornReasonDetach, 0), 1);
    EXPECT_FALSE(g_state.host_module_loaded);
}

TEST_F(EntryTest, RefusesAModuleLackingTheLastService) {
    const VornWord incomplete = module_open(kIncompleteFile);
    ASSERT_NE(incomplete, 0u);
    EXPECT_EQ(VornExtEntryProc(incomplete, kVornReasonAttach, 0), 0);
    for (int i = 0; i < kHostServiceCount - 1; ++i) {
        EXPECT_EQ(bound_slot(i), module_symbol(incomplete, kHostServiceNames[i])) << i;
    }
    EXPECT_EQ(bound_slot(kHostServiceCount - 1), nullptr);
    // A failed attach keeps the module recorded; the host's handle is never released.
    EXPECT_EQ(g_state.host_module, incomplete);
    EXPECT_EQ(VornExtEntryProc(0, kVornReasonDetach, 0), 1);
    EXPECT_TRUE(module_is_loaded(kIncompleteFile));
    module_close(incomplete);
}

TEST_F(EntryTest, NoModuleRefusesAttach) {
    EXPECT_EQ(VornExtEntryProc(0, kVornReasonAttach, 0), 0);
}

TEST_F(EntryTest, OtherReasonsChangeNothing) {
    const VornWord passed = vorn_test::host_module_handle();
    ASSERT_EQ(VornExtEntryProc(passed, kVornReasonAttach, 0), 1);
    const HostServiceTable before = g_host;
    for (std::int32_t reason : {0, 3, -1}) {
        EXPECT_EQ(VornExtEntryProc(0, reason, 0), 1);
        EXPECT_EQ(std::memcmp(&before, &g_host, sizeof before), 0);
        EXPECT_EQ(g_state.host_module, passed);
    }
}

TEST_F(EntryTest, RepeatedAttachKeepsOneReference) {
    VornExtInfoSet(VORN_INFO_HOST_MODE, 0x8200);
    ASSERT_EQ(VornExtEntryProc(0, kVornReasonAttach, 0), 1);
    ASSERT_EQ(VornExtEntryProc(0, kVornReasonAttach, 0), 1);
    EXPECT_EQ(VornExtEntryProc(0, kVornReasonDetach, 0), 1);
    EXPECT_FALSE(module_is_loaded(kVbxFile));
}

}  // namespace
