// vornimg: the command-line host of the vornlzw extension.
#include <cstdio>

#include "cli.h"
#include "convert.h"
#include "errors.h"
#include "extension.h"
#include "info.h"
#include "std_streams.h"
#include "tiff_io.h"

#ifndef VORNIMG_VERSION
// Used when the build does not define a version.
#define VORNIMG_VERSION "0"
#endif

namespace vornimg {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Builds the document for one file and prints it. A damaged GIF yields both a document and an
// error text, so the run prints first and then fails with exit code 1.
int info_run(const Extension& ext, const Options& o) {
    // The readers take a path, so standard input is first stored in a file.
    const std::string path = o.files[0] == kStdName ? stdin_spooled() : o.files[0];
    // 0 selects all pages or images.
    const std::int32_t only_page = o.page_given ? o.page : 0;
    Json doc;
    std::string error;
    switch (const Format f = format_of_file(ext, path)) {
        case Format::Gif: doc = gif_info(ext, path, only_page, error); break;
        case Format::Tiff: doc = tiff_info(path, only_page); break;
        case Format::Unknown:
            fail("cannot tell the format of " + quoted(path) +
                 "; info reads GIF, TIFF, BMP, PNG and PPM.");
        default: doc = plain_info(path, f); break;
    }
    if (o.json) {
        doc.print_json(stdout);
    } else {
        info_text_print(doc, stdout);
    }
    // Flushed so that buffered output comes out before the error message on stderr.
    std::fflush(stdout);
    if (!error.empty()) fail(error);  // after what could be read
    return kExitOk;
}

int run(int argc, char** argv) {
    // Declared outside the try block because the ToolError handler reads o.verbose.
    Options o;
    try {
        o = cli_parse(argc, argv);
        if (o.command == "version") {
            std::printf("vornimg %s\n", VORNIMG_VERSION);
            return kExitOk;
        }
        if (o.command == "help") {
            std::fputs(cli_help(o.files.empty() ? "" : o.files[0]).c_str(), stdout);
            return kExitOk;
        }
        if (o.help || o.command.empty()) {
            // Help that was asked for goes to stdout with code 0. A bare call with no command gets
            // the same text on stderr and code 2, so scripts notice it.
            std::fputs(cli_help(o.command).c_str(), o.command.empty() && !o.help ? stderr : stdout);
            return o.help ? kExitOk : kExitUsage;
        }
        if (o.command != "info" && o.command != "convert") {
            throw UsageError{"unknown command '" + o.command + "'; see vornimg --help."};
        }
        // Arguments are checked before the extension is loaded, so a usage mistake does not depend
        // on finding it.
        if (o.command == "convert") convert_validate(o);
        if (o.command == "info" && o.files.size() != 1)
            throw UsageError{"info takes one file; see vornimg info --help."};
        tiff_messages_init(o.verbose);
        picture_limit_set(o.max_pixels);
        const Extension& ext =
            extension_load(o.ext_path.empty() ? extension_default_path() : o.ext_path);
        const int rc = o.command == "info" ? info_run(ext, o) : (convert_run(ext, o), kExitOk);
        extension_unload();
        return rc;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vornimg: %s\n", e.message.c_str());
        return kExitUsage;
    } catch (const ToolError& e) {
        std::fprintf(stderr, "vornimg: %s\n", e.what());
        // The host's messages are printed before the unload below.
        if (o.verbose) host_errors_print(stderr);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vornimg: out of memory.\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornimg: %s.\n", e.what());
    }
    // Shared by the failure handlers above, and reached even when extension_load itself threw.
    extension_unload();
    return kExitFailure;
}

}  // namespace

}  // namespace vornimg

int main(int argc, char** argv) { return vornimg::run(argc, argv); }
