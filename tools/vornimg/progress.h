// A progress line for work over many pages: "vornimg: converting page 12 of 480" on standard
// error, rewritten in place and erased at the end. Shown only when standard error is a terminal,
// so nothing of it reaches a pipe, a file or a log.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vornimg {

class Progress {
public:
    Progress(const char* verb, std::int32_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Work on the next page begins.
    void step();
    // Erases the line (also done by the destructor), before other output takes the terminal.
    void done();

private:
    std::string verb_;
    std::int32_t total_ = 0;
    std::int32_t page_ = 0;
    bool active_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace vornimg
