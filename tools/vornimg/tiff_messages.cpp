/*
 * Keeps libtiff's latest error text in a global until tiff_last_error takes it, so callers clear
 * it before an operation and read it after a failure. The handlers are process-wide and take
 * effect once tiff_messages_init has run.
 */
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

#include "tiff_io.h"

namespace vornimg {

namespace {

std::string g_last_error;
bool g_verbose = false;

void tiff_on_error(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof(buf), fmt, ap);
    // A later error replaces an earlier one, cut to 511 characters.
    g_last_error = buf;
    if (g_verbose) std::fprintf(stderr, "  libtiff error (%s): %s\n", module ? module : "-", buf);
}

void tiff_on_warning(const char* module, const char* fmt, va_list ap) {
    if (!g_verbose) return;
    char buf[512];
    std::vsnprintf(buf, sizeof(buf), fmt, ap);
    std::fprintf(stderr, "  libtiff warning (%s): %s\n", module ? module : "-", buf);
}

}  // namespace

void tiff_messages_init(bool verbose) {
    g_verbose = verbose;
    TIFFSetErrorHandler(tiff_on_error);
    TIFFSetWarningHandler(tiff_on_warning);
}

std::string tiff_last_error(const std::string& path) {
    std::string s;
    s.swap(g_last_error);
    // libtiff starts many messages with the file's name, which the sentence around it gives.
    if (!path.empty() && s.rfind(path + ": ", 0) == 0) s.erase(0, path.size() + 2);
    return s;
}

}  // namespace vornimg
