/*
 * Turns the command line into an Options value and holds the help texts. cli_parse walks the
 * arguments once from left to right, so options may stand before or after the command and its
 * files. Numeric values go through helpers that check the whole text and its range. Anything
 * malformed is thrown as UsageError with a message for the user. Whether an option suits the
 * command is not checked here, and help is only recorded as a flag; cli_help supplies the text.
 */
#include "cli.h"

#include <cerrno>
#include <cstdlib>

namespace vornimg {

namespace {

// The fallback text of cli_help, so it has to make sense without any command. The commands and
// options are listed by hand: a new branch in cli_parse needs its line here or in the command's
// own text.
const char kToolHelp[] =
    "usage: vornimg [--ext PATH] [--verbose] COMMAND ...\n"
    "\n"
    "Inspect and convert GIF and LZW TIFF images through the vornlzw extension, with BMP, PNG\n"
    "and PPM/PGM as the other side.\n"
    "\n"
    "commands:\n"
    "  info FILE [--json] [--page N]  describe a GIF (screen, pages, extension blocks) or TIFF\n"
    "  convert IN OUT [options]       convert between .gif .tif/.tiff .bmp .png .ppm/.pgm\n"
    "  help [COMMAND]                 show this help or a command's help\n"
    "\n"
    "A FILE, IN or OUT of '-' is standard input or output (OUT then needs --to FORMAT).\n"
    "\n"
    "options for every command:\n"
    "  --ext PATH   load the extension from PATH (default: libvornlzw.so beside vornimg, or in\n"
    "               the library folder of its installation)\n"
    "  --verbose    after a failure, list the host's error records (module, line, code, values)\n"
    "  --help       show help\n"
    "  --version    show the version\n";

const char kInfoHelp[] =
    "usage: vornimg info FILE [--json] [--page N]\n"
    "\n"
    "GIF: version, logical screen, global colour table and loop count, then a line for every\n"
    "page: position, size, depth, interlacing, local colour table, transparency, delay and\n"
    "disposal, with its extension blocks (comments, application blocks, plain text grids)\n"
    "under it, and the blocks after the last image.\n"
    "TIFF: a line for every image: size, photometric interpretation, samples and bits, planar\n"
    "layout, compression, predictor, strips or tiles, subsampling.\n"
    "BMP, PNG, PPM: size and depth.\n"
    "Pages are described without decoding them, so any size is described.\n"
    "\n"
    "  --json     print a JSON document instead of the summary (for scripts)\n"
    "  --page N   describe page N (GIF) or image N (TIFF) only\n";

// The percent signs are plain text, because cli_help returns the string unformatted. Used as a
// printf format, it would ask for arguments nobody passes. The defaults quoted here are typed in,
// not computed, so a change of a default has to be repeated in this text.
const char kConvertHelp[] =
    "usage: vornimg convert IN OUT [options]\n"
    "\n"
    "The formats follow the file names: .gif, .tif/.tiff (LZW, in strips), .bmp, .png,\n"
    ".ppm/.pgm; IN's format is also told from its first bytes. OUT is written in full or not\n"
    "at all. IN '-' reads standard input, OUT '-' writes standard output (with --to).\n"
    "\n"
    "input options:\n"
    "  --page N        the page of a GIF or the image of a TIFF to read (default 1)\n"
    "  --all           every page: OUT is a pattern with one %d for the page number, which\n"
    "                  starts at 1 and takes printf's flags and width (frame-%03d.png gives\n"
    "                  frame-001.png, ...); %% is a percent sign\n"
    "  --coalesce      GIF: compose each page onto the logical screen as a browser shows it\n"
    "                  (disposal, transparency, clipping); the output has the screen's size,\n"
    "                  PNG with alpha where the screen is transparent\n"
    "  --cmyk          keep CMYK TIFF samples as CMYK (colour space level 2); by default they\n"
    "                  are converted to RGB\n"
    "  --max-pixels N  refuse pictures of more than N pixels before anything is allocated\n"
    "                  for them (default 178956970)\n"
    "output options:\n"
    "  --to FORMAT     write FORMAT (gif, tif, bmp, png, ppm) whatever OUT's name\n"
    "  --gif87a        write GIF87a (default GIF89a, or the version of a GIF input)\n"
    "  --interlace     write the GIF rows interlaced\n"
    "  --append        add the picture as a further page to the GIF at OUT (a new GIF when\n"
    "                  OUT does not exist)\n"
    "  --predictor     write the TIFF with the horizontal predictor (8-bit samples)\n"
    "\n"
    "GIF output takes at most 256 colours: palette and grey pictures go as they are, a colour\n"
    "picture with at most 256 distinct colours gets an exact palette, and any other picture is\n"
    "refused. GIF to GIF keeps the screen, the position and every extension block of the page.\n"
    "PPM output is always 8-bit RGB; PNG output is a palette PNG for palette pictures, with\n"
    "the GIF's transparent colour as its tRNS entry. A progress line shows on a terminal while\n"
    "many pages are converted.\n";

// Accepts the whole string or nothing: for '12x' strtol stops at the x, *end is not the terminator
// and the value is refused. Leading blanks and a plus sign pass, since strtol takes them.
std::int32_t page_value(const std::string& s) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // A number too large for long needs no errno test, because strtol then returns the largest or
    // smallest long and both lie outside 1 to 65535. The same range makes the cast below lossless.
    if (s.empty() || *end != '\0' || v < 1 || v > 65535)
        throw UsageError{"--page takes a number from 1 to 65535, not '" + s + "'."};
    return static_cast<std::int32_t>(v);
}

// Up to 2^40 pixels: a terabyte of 8-bit pixels, beyond any host bitmap, and inside every
// product the readers form.
std::int64_t max_pixels_value(const std::string& s) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The limit itself is allowed: 1099511627776 passes and 1099511627777 is refused.
    if (s.empty() || *end != '\0' || errno != 0 || v < 1 || v > (1LL << 40)) {
        throw UsageError{"--max-pixels takes a number from 1 to " + std::to_string(1LL << 40) +
                         ", not '" + s + "'."};
    }
    return v;
}

}  // namespace

// Throws UsageError at the first bad argument. When an option is repeated, the last value wins. A
// --help does not end the parsing, so a bad argument after it is still reported.
Options cli_parse(int argc, char** argv) {
    Options o;
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and steps it, so the loop does not see the value again as an
        // argument of its own. The next argument is taken whatever it looks like: '--to --json'
        // stores '--json' as the format and leaves json unset.
        auto value = [&](const char* opt) -> std::string {
            if (i + 1 >= argc) throw UsageError{std::string(opt) + " needs a value."};
            return argv[++i];
        };
        // The order of the tests matters at the end of the chain: the unknown option test must
        // follow all known names, and plain words come last. It asks for more than one character
        // so that a lone '-' counts as a word, meaning standard input or output. The first plain
        // word becomes the command and the rest become files; --version fills the command too, so
        // a word after it is taken as a file.
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.command = "version";
        else if (a == "--ext")
            o.ext_path = value("--ext");
        else if (a == "--verbose" || a == "-v")
            o.verbose = true;
        else if (a == "--json")
            o.json = true;
        else if (a == "--page")
            o.page = page_value(value("--page")), o.page_given = true;
        else if (a == "--all")
            o.all = true;
        else if (a == "--coalesce")
            o.coalesce = true;
        else if (a == "--to")
            o.to = value("--to");
        else if (a == "--max-pixels")
            o.max_pixels = max_pixels_value(value("--max-pixels"));
        else if (a == "--gif87a")
            o.gif87a = true;
        else if (a == "--interlace")
            o.interlace = true;
        else if (a == "--append")
            o.append = true;
        else if (a == "--predictor")
            o.predictor = true;
        else if (a == "--cmyk")
            o.cmyk = true;
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError{"unknown option '" + a + "'; see vornimg --help."};
        else if (o.command.empty())
            o.command = a;
        else
            o.files.push_back(a);
    }
    // Missing words are no error here: with no arguments the command is empty and files has no
    // entries, and the caller has to deal with both.
    return o;
}

// An empty or unknown command gets the general help instead of an error.
std::string cli_help(const std::string& command) {
    if (command == "info") return kInfoHelp;
    if (command == "convert") return kConvertHelp;
    return kToolHelp;
}

}  // namespace vornimg
