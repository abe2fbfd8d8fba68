// Standard input and output as files: '-' as an input is standard input, copied to a temporary
// file first (the readers and libtiff need to seek, and a pipe cannot); '-' as an output is
// standard output, which receives the finished file at the end, so that a failure sends nothing.
#pragma once

#include <string>

namespace vornimg {

constexpr const char* kStdName = "-";

// The path of a temporary file that holds all of standard input; messages name it "standard
// input". The file is removed at exit. Throws when standard input cannot be read.
const std::string& stdin_spooled();

// The path as the user gave it: '-' for the copy of standard input, else path itself.
std::string shown_path(const std::string& path);

// The folder for temporary files (TMPDIR, else /tmp), with a trailing slash.
std::string temp_folder();

// Copies a finished file to standard output; throws when standard output takes it short.
void stdout_send(const std::string& path);

// Refuses to write a picture to standard output when it is a terminal.
void stdout_check_not_terminal();

}  // namespace vornimg
