#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace vornimg {

namespace {

// Redrawing more often than this costs time and shows nothing a person could read.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(const char* verb, std::int32_t total)
    : verb_(verb), total_(total), active_(total > 1 && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { done(); }

void Progress::step() {
    ++page_;
    if (!active_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first and the last page are always drawn; the ones between at most every interval.
    if (page_ != 1 && page_ != total_ && now - last_ < kRedrawInterval) return;
    last_ = now;
    std::fprintf(stderr, "\rvornimg: %s page %d of %d", verb_.c_str(), page_, total_);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::done() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);  // back to the start of the line, and erase it
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace vornimg
