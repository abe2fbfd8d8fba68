// Command-line parsing: commands, options and the help texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace vornimg {

struct Options {
    std::string command;  // "info", "convert", "" (none), "help", "version"
    std::vector<std::string> files;
    std::string ext_path;  // --ext
    bool verbose = false;
    bool json = false;
    bool help = false;
    std::int32_t page = 1;
    bool page_given = false;
    bool all = false;       // every page, to a pattern
    bool coalesce = false;  // GIF pages composed onto the screen
    std::string to;         // output format by name ("png"), for '-' and odd names
    std::int64_t max_pixels = kDefaultMaxPixels;
    bool gif87a = false;
    bool interlace = false;
    bool append = false;
    bool predictor = false;
    bool cmyk = false;
};

// Parses argv; throws UsageError for unknown options or missing values.
Options cli_parse(int argc, char** argv);

// Help for the tool ("") or one command.
std::string cli_help(const std::string& command);

struct UsageError {
    std::string message;
};

}  // namespace vornimg
