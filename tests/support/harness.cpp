#include "support/harness.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace vorn_test {

VornWord host_module_handle() {
#if defined(_WIN32)
    return reinterpret_cast<VornWord>(GetModuleHandleA("VORNHOST.DLL"));
#else
    // The host is linked into the test, so this only finds the loaded module. It is found by one
    // of its functions: its file carries a version (libvornhost.so.1), and loaders that
    // intercept dlopen, such as the sanitizer runtimes, would not search beside the test.
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&vh_variant), &where) == 0 || where.dli_fname == nullptr)
        return 0;
    void* module = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);  // drop the extra reference; the link keeps it loaded
    return reinterpret_cast<VornWord>(module);
#endif
}

bool attach_extension() {
    // The static initialiser runs once per process, so a failed attach is remembered and not
    // retried. The host mode is set before the entry point is called.
    static const bool attached = [] {
        VornExtInfoSet(VORN_INFO_HOST_MODE, 0);
        return VornExtEntryProc(host_module_handle(), kVornReasonAttach, 0) == 1;
    }();
    return attached;
}

std::vector<std::uint8_t> MemStream::bytes() const {
    const std::uint8_t* data = vh_stream_data(h_);
    const std::uint32_t size = vh_stream_size(h_);
    if (data == nullptr) return {};
    return std::vector<std::uint8_t>(data, data + size);
}

std::int32_t MemStream::tell() const { return Hst_IO_tell(h_); }

std::vector<VhErrorRecord> errors() {
    std::vector<VhErrorRecord> out;
    const std::int32_t n = vh_error_count();
    for (std::int32_t i = 0; i < n; ++i) {
        VhErrorRecord r{};
        if (vh_error_get(i, &r) != 0) out.push_back(r);
    }
    return out;
}

std::vector<std::int32_t> error_codes() {
    std::vector<std::int32_t> out;
    for (const VhErrorRecord& r : errors()) out.push_back(r.code);
    return out;
}

std::string contract_log() {
    std::string out;
    const std::int32_t n = vh_contract_count();
    for (std::int32_t i = 0; i < n; ++i) {
        if (!out.empty()) out += '\n';
        out += vh_contract_message(i);
    }
    return out;
}

void reset_host() { vh_reset(); }

VhStreamBehaviour fuzz_stream_behaviour(std::uint8_t byte) {
    static constexpr VhStreamBehaviour kChoices[8] = {
        {0, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0}, {1024, 0, 0, 0},
        {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {7, 1, 1, 1},
    };
    return kChoices[byte % 8];
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string corpus_dir() {
#if defined(VORN_CORPUS_DIR)
    const std::string dir = VORN_CORPUS_DIR;
#else
    const std::string dir;
#endif
    // The folder counts as present only if its README.md can be opened; a configured path without
    // that file gives an empty string.
    std::ifstream probe(dir + "/README.md");
    return probe ? dir : std::string();
}

}  // namespace vorn_test
