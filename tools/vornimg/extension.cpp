#include "extension.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "errors.h"
#include "vornhost/control.h"

namespace vornimg {

namespace {

#ifndef VORNIMG_LIBDIR_FROM_BINDIR
#define VORNIMG_LIBDIR_FROM_BINDIR "../lib"
#endif

constexpr const char* kExtensionFile = "libvornlzw.so";

using EntryProcFn = decltype(&VornExtEntryProc);
using InfoGetFn = decltype(&VornExtInfoGet);
using InfoSetFn = decltype(&VornExtInfoSet);

// attached is kept apart from library because loading can fail between the two; unloading then
// closes the handles without a detach call.
struct Loaded {
    void* library = nullptr;
    void* host = nullptr;
    EntryProcFn entry = nullptr;
    bool attached = false;
    Extension ext;
};

Loaded g_loaded;

template <typename Fn>
Fn symbol(void* library, const char* name, const std::string& path) {
    void* p = dlsym(library, name);
    if (p == nullptr) fail("the extension " + quoted(path) + " does not export " + name + ".");
    return reinterpret_cast<Fn>(p);
}

// Asks the information getter for an entry point of the current face.
template <typename Fn>
Fn entry_point(InfoGetFn info_get, std::int32_t code, const std::string& path) {
    // Zero counts as no answer, so a getter that reports success without filling word is refused
    // too.
    VornWord word = 0;
    if (info_get(code, &word) != 1 || word == 0) {
        fail("the extension " + quoted(path) + " does not answer information code " +
             std::to_string(code) + " with an entry point.");
    }
    return reinterpret_cast<Fn>(word);
}

}  // namespace

std::string extension_default_path() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return kExtensionFile;
    const std::string exe(buf, static_cast<std::size_t>(n));
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    // Beside the binary in a build; in the library folder of an installation.
    const std::string beside = folder + kExtensionFile;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return folder + VORNIMG_LIBDIR_FROM_BINDIR + "/" + kExtensionFile;
}

const Extension& extension_load(const std::string& path) {
    if (g_loaded.attached) return g_loaded.ext;
    // A bare name would make dlopen search the library path; the user means a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    g_loaded.library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_loaded.library == nullptr) {
        const char* err = dlerror();
        std::string why = err ? err : "unknown error";
        // dlerror starts with the file name, which the sentence already gives.
        if (why.rfind(file + ": ", 0) == 0) why = why.substr(file.size() + 2);
        fail("cannot load the extension " + quoted(path) + ": " + why + ".");
    }
    // The host module is linked into this tool: pass its handle, as a host passes its own. It is
    // found by one of its functions, whatever name and version its file has.
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&vh_variant), &where) != 0 && where.dli_fname != nullptr) {
        g_loaded.host = dlopen(where.dli_fname, RTLD_NOLOAD | RTLD_NOW);
    }
    if (g_loaded.host == nullptr)
        fail("cannot find the reference host module this tool is linked with.");

    g_loaded.entry = symbol<EntryProcFn>(g_loaded.library, "VornExtEntryProc", path);
    const auto info_get = symbol<InfoGetFn>(g_loaded.library, "VornExtInfoGet", path);
    const auto info_set = symbol<InfoSetFn>(g_loaded.library, "VornExtInfoSet", path);

    info_set(VORN_INFO_HOST_MODE, 0);  // bind from the module handle passed below
    if (g_loaded.entry(reinterpret_cast<VornWord>(g_loaded.host), kVornReasonAttach, 0) != 1) {
        fail("the extension " + quoted(path) + " refused to attach to the reference host.");
    }
    g_loaded.attached = true;

    Extension& e = g_loaded.ext;
    info_set(VORN_INFO_FACE, kFaceGif);
    e.gif_header_read = entry_point<GifHeaderReadFn>(info_get, VORN_INFO_GIF_HEADER_READ, path);
    e.gif_read = entry_point<GifReadFn>(info_get, VORN_INFO_GIF_READ, path);
    e.gif_detect = entry_point<GifDetectFn>(info_get, VORN_INFO_GIF_DETECT, path);
    e.gif_page_count = entry_point<GifPageCountFn>(info_get, VORN_INFO_GIF_PAGE_COUNT, path);
    e.gif_write = entry_point<GifWriteFn>(info_get, VORN_INFO_GIF_WRITE, path);
    info_set(VORN_INFO_FACE, kFaceTiffLzw);
    e.tif_compress = entry_point<TifLzwStripCompressFn>(info_get, VORN_INFO_TIF_COMPRESS, path);
    e.tif_decompress = entry_point<TifProcLzwCompFn>(info_get, VORN_INFO_TIF_DECOMPRESS, path);
    info_set(VORN_INFO_FACE, kFaceGif);
    return e;
}

void extension_unload() {
    if (g_loaded.attached)
        g_loaded.entry(reinterpret_cast<VornWord>(g_loaded.host), kVornReasonDetach, 0);
    g_loaded.attached = false;
    if (g_loaded.library != nullptr) dlclose(g_loaded.library);
    if (g_loaded.host != nullptr) dlclose(g_loaded.host);
    g_loaded = Loaded{};
}

}  // namespace vornimg
