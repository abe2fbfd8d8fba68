// Loading the extension by file name and learning its entry points, as a host application does.
#pragma once

#include <string>

#include "vornlzw/vornlzw.h"

namespace vornimg {

// The entry points the information protocol hands out. Valid while the Extension lives.
struct Extension {
    GifHeaderReadFn gif_header_read = nullptr;     // face 0, code 1
    GifReadFn gif_read = nullptr;                  // code 2
    GifDetectFn gif_detect = nullptr;              // code 3
    GifPageCountFn gif_page_count = nullptr;       // code 4
    GifWriteFn gif_write = nullptr;                // code 7
    TifLzwStripCompressFn tif_compress = nullptr;  // face 1, code 13
    TifProcLzwCompFn tif_decompress = nullptr;     // code 14
};

// Where the extension is: libvornlzw.so beside the running binary (a build), else in the library
// folder of the installation the binary belongs to.
std::string extension_default_path();

// Loads the library at path, attaches it to the reference host this tool is linked with and fills
// the entry points. Throws ToolError with a sentence naming the library when any step fails.
const Extension& extension_load(const std::string& path);

// Detaches and unloads the library, if it was loaded.
void extension_unload();

}  // namespace vornimg
