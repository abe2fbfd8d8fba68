// Failures of the tool: one plain sentence for the user, and the host's error records behind it.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vornimg {

// A failure that ends the command. The message is one sentence naming the file and what went
// wrong; main prints it, and the host's error records under --verbose.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void fail(const std::string& message);

// "'path'" for messages, or the name set for the path ("standard input" for the file that holds
// what was read from it).
std::string quoted(const std::string& path);
void display_name_set(const std::string& path, const std::string& name);

// The first host error record's meaning in words, e.g. "the GIF stream ends inside a block", or
// "" when the host's error stack is empty.
std::string host_error_summary();

// Prints every record of the host's error stack (module, line, code, values) to out.
void host_errors_print(std::FILE* out);

// Clears the host's error stack, so that a later failure is reported on its own.
void host_errors_clear();

}  // namespace vornimg
