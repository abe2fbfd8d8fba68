// A host application in one file: it loads the vornlzw extension by file name at run time,
// attaches it to the reference host (the vornhost library this program is linked with), asks
// for face 0's entry points through the information protocol, and decodes one page of a GIF into
// the host's bitmap, which it then writes as a PPM.
//
//   gif_host [--ext EXTENSION] IN.gif OUT.ppm [PAGE]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vornhost/services.h"
#include "vornlzw/vornlzw.h"

#ifndef GIF_HOST_EXTENSION
#define GIF_HOST_EXTENSION "libvornlzw.so"
#endif

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "gif_host: %s\n", what);
    return 1;
}

// The entry points of face 0 that this host uses.
struct GifFace {
    GifDetectFn detect = nullptr;
    GifPageCountFn page_count = nullptr;
    GifReadFn read = nullptr;
};

// Asks the information getter for one entry point (information codes 1 to 7 of face 0).
template <typename Fn>
Fn entry_point(decltype(&VornExtInfoGet) info_get, std::int32_t code) {
    VornWord word = 0;
    return info_get(code, &word) == 1 ? reinterpret_cast<Fn>(word) : nullptr;
}

// Writes the host's bitmap of h as a binary PPM, through the bitmap's palette.
bool ppm_write(VornHandle h, const char* path) {
    const VornDibHeader* hdr = vh_bitmap_header(h);
    const VornRgbQuad* palette = vh_bitmap_palette(h);
    if (hdr == nullptr || (hdr->bit_count != 8 && hdr->bit_count != 4 && hdr->bit_count != 1))
        return false;
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", hdr->width, hdr->height);
    const int bits = hdr->bit_count;
    for (int y = 0; y < hdr->height; ++y) {
        const std::uint8_t* row = vh_bitmap_row(h, y);
        for (int x = 0; x < hdr->width; ++x) {
            // Indices are packed from the high bit, as in a Windows bitmap.
            const int bit = x * bits;
            const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
            const std::uint8_t rgb[3] = {palette[index].red, palette[index].green,
                                         palette[index].blue};
            std::fwrite(rgb, 1, 3, f);
        }
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string extension = GIF_HOST_EXTENSION;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--ext") == 0) {
        extension = argv[2];
        first = 3;
    }
    if (argc - first < 2) return fail("usage: gif_host [--ext EXTENSION] IN.gif OUT.ppm [PAGE]");
    const char* in = argv[first];
    const char* out = argv[first + 1];
    const int page = argc - first > 2 ? std::atoi(argv[first + 2]) : 1;

    // 1. Load the extension by file name and find its three exports.
    void* library = dlopen(extension.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return fail(dlerror());
    const auto entry =
        reinterpret_cast<decltype(&VornExtEntryProc)>(dlsym(library, "VornExtEntryProc"));
    const auto info_get =
        reinterpret_cast<decltype(&VornExtInfoGet)>(dlsym(library, "VornExtInfoGet"));
    const auto info_set =
        reinterpret_cast<decltype(&VornExtInfoSet)>(dlsym(library, "VornExtInfoSet"));
    if (entry == nullptr || info_get == nullptr || info_set == nullptr)
        return fail("the extension lacks its exports");

    // 2. Attach it to this host: host mode word 0 makes it bind the 46 services from the module
    //    handle passed, the handle of the vornhost library this program is linked with.
    Dl_info self{};
    void* host = nullptr;
    if (dladdr(reinterpret_cast<void*>(&Hst_IO_read), &self) != 0)
        host = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (host == nullptr) return fail("cannot find the host module");
    info_set(VORN_INFO_HOST_MODE, 0);
    if (entry(reinterpret_cast<VornWord>(host), kVornReasonAttach, 0) != 1)
        return fail("the extension refused to attach");

    // 3. Face 0 is the GIF format; its entry points come from the information getter.
    info_set(VORN_INFO_FACE, kFaceGif);
    GifFace gif;
    gif.detect = entry_point<GifDetectFn>(info_get, VORN_INFO_GIF_DETECT);
    gif.page_count = entry_point<GifPageCountFn>(info_get, VORN_INFO_GIF_PAGE_COUNT);
    gif.read = entry_point<GifReadFn>(info_get, VORN_INFO_GIF_READ);
    if (gif.detect == nullptr || gif.page_count == nullptr || gif.read == nullptr)
        return fail("face 0 lacks an entry point");

    // 4. A host stream on the file, positioned at the signature; detect, count, decode.
    int status = 0;
    const VornHandle h = vh_stream_file(in, 0);
    std::uint8_t signature[6] = {};
    std::int32_t pages = 0;
    GIF_PARAMS params = kGifParamsDefault;
    if (h == 0) {
        status = fail("cannot open the input");
    } else if (gif.detect(h, signature, Hst_IO_read(h, signature, sizeof signature)) != 1) {
        status = fail("not a GIF file");
    } else if (Hst_IO_seek(h, 0, kSeekStart) != 0 || gif.page_count(h, 0, &pages) != 0) {
        status = fail("cannot count the pages");
    } else if (Hst_IO_seek(h, 0, kSeekStart) != 0 || gif.read(h, &params, page, 0) != 0) {
        status = fail("cannot decode the page");
    } else if (!ppm_write(h, out)) {
        status = fail("cannot write the output");
    } else {
        const VornDibHeader* hdr = vh_bitmap_header(h);
        std::printf("%s: GIF%s, %d page%s; page %d is %d x %d pixels of %d bits%s\n", in,
                    params.version == 87 ? "87a" : "89a", pages, pages == 1 ? "" : "s", page,
                    hdr->width, hdr->height, hdr->bit_count,
                    params.interlaced ? ", interlaced" : "");
    }
    if (h != 0) vh_stream_close(h);

    // 5. Detach before the library goes.
    entry(reinterpret_cast<VornWord>(host), kVornReasonDetach, 0);
    dlclose(host);
    dlclose(library);
    return status;
}
