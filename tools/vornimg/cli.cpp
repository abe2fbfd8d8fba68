/*
 * Turns the command line into an Options value and supplies the help texts. The arguments are
 * scanned once from left to right: options set fields, the first bare word becomes the command and
 * later ones are collected as files. Malformed input is reported by throwing UsageError. Whether
 * an option suits the command, or the number of files is right, is not checked here but left to
 * the caller.
 */
#include "cli.h"

#include <cstdlib>

namespace vornimg {

namespace {

const char kToolHelp[] =
    "usage: vornimg [--ext PATH] [--verbose] COMMAND ...\n"
    "\n"
    "Inspect and convert GIF and LZW TIFF images through the vornlzw extension, with BMP, PNG\n"
    "and PPM/PGM as the other side.\n"
    "\n"
    "commands:\n"
    "  info FILE [--json]        describe a GIF (screen, pages, extension blocks) or TIFF\n"
    "  convert IN OUT [options]  convert between .gif .tif/.tiff .bmp .png .ppm/.pgm\n"
    "  help [COMMAND]            show this help or a command's help\n"
    "\n"
    "options for every command:\n"
    "  --ext PATH   load the extension from PATH (default: libvornlzw.so beside vornimg)\n"
    "  --verbose    after a failure, list the host's error records (module, line, code, values)\n"
    "  --help       show help\n"
    "  --version    show the version\n";

const char kInfoHelp[] =
    "usage: vornimg info FILE [--json]\n"
    "\n"
    "GIF: version, logical screen, global colour table, page count, and for every page its\n"
    "position, size, depth, interlacing, local colour table, transparency, delay and extension\n"
    "blocks (comments, application blocks such as the loop count, plain text grids), and the\n"
    "blocks after the last image.\n"
    "TIFF: every image's size, photometric interpretation, bits and samples, planar layout,\n"
    "compression, predictor, strips and subsampling.\n"
    "BMP, PNG, PPM: size and depth.\n"
    "\n"
    "  --json   print a JSON document instead of text\n";

// These texts are plain literals that nothing ties to cli_parse, so a changed option or default
// has to be edited in both places.
const char kConvertHelp[] =
    "usage: vornimg convert IN OUT [options]\n"
    "\n"
    "The formats follow the file names: .gif, .tif/.tiff (LZW, in strips), .bmp, .png,\n"
    ".ppm/.pgm. OUT is written in full or not at all.\n"
    "\n"
    "input options:\n"
    "  --page N      the page of a GIF or the image of a TIFF to read (default 1)\n"
    "  --cmyk        keep CMYK TIFF samples as CMYK (colour space level 2); by default they\n"
    "                are converted to RGB\n"
    "output options:\n"
    "  --gif87a      write GIF87a (default GIF89a, or the version of a GIF input)\n"
    "  --interlace   write the GIF rows interlaced\n"
    "  --append      add the picture as a further page to the GIF at OUT (a new GIF when\n"
    "                OUT does not exist)\n"
    "  --predictor   write the TIFF with the horizontal predictor (8-bit samples)\n"
    "\n"
    "GIF output takes at most 256 colours: palette and grey pictures go as they are, a colour\n"
    "picture with at most 256 distinct colours gets an exact palette, and any other picture is\n"
    "refused. GIF to GIF keeps the screen, the position and every extension block of the page.\n"
    "PPM output is always 8-bit RGB; PNG output is a palette PNG for palette pictures, with\n"
    "the GIF's transparent colour as its tRNS entry.\n";

// The whole string must be a number: for "2x" strtol stops at the x and the value is refused. A
// number too large for long comes back as the largest or smallest long, so the range test refuses
// it as well.
std::int32_t page_value(const std::string& s) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < 1 || v > 65535) throw UsageError{"--page takes a number from 1 to 65535, not '" + s + "'."};
    return static_cast<std::int32_t>(v);
}

}  // namespace

Options cli_parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and advances it, so the loop skips the value: in "--page 3
        // in.gif" the next argument examined is in.gif. The value is taken as it stands, even when
        // it begins with a dash, so "--ext --json" makes --json the path.
        auto value = [&](const char* opt) -> std::string {
            if (i + 1 >= argc) throw UsageError{std::string(opt) + " needs a value."};
            return argv[++i];
        };
        // Known options are matched before the general dash test, which would reject them. A lone
        // "-" is too short for that test and counts as a bare word. --version overwrites a command
        // already given, and a bare word after it becomes a file.
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.command = "version";
        else if (a == "--ext") o.ext_path = value("--ext");
        else if (a == "--verbose" || a == "-v") o.verbose = true;
        else if (a == "--json") o.json = true;
        else if (a == "--page") o.page = page_value(value("--page"));
        else if (a == "--gif87a") o.gif87a = true;
        else if (a == "--interlace") o.interlace = true;
        else if (a == "--append") o.append = true;
        else if (a == "--predictor") o.predictor = true;
        else if (a == "--cmyk") o.cmyk = true;
        else if (a.size() > 1 && a[0] == '-') throw UsageError{"unknown option '" + a + "'; see vornimg --help."};
        else if (o.command.empty()) o.command = a;
        else o.files.push_back(a);
    }
    return o;
}

// An empty or unknown command, or one without a text of its own, gets the general help rather than
// an error.
std::string cli_help(const std::string& command) {
    if (command == "info") return kInfoHelp;
    if (command == "convert") return kConvertHelp;
    return kToolHelp;
}

}  // namespace vornimg
