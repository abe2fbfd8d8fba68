// Output names for every page: a pattern with one printf-style %d conversion for the page
// number ("frame-%03d.png"). The pattern comes from the user, so it is never handed to printf:
// it is checked and expanded here, and only %d with flags (- + space 0) and a width, and %%,
// are taken.
#pragma once

#include <cstdint>
#include <string>

namespace vornimg {

// True when the name holds a %d conversion (with flags and width) that a pattern would expand.
bool page_pattern_has_number(const std::string& name);

// Throws UsageError naming the pattern unless it has exactly one %d conversion and every other
// % starts a %%.
void page_pattern_check(const std::string& pattern);

// The name for page number n (the pattern has been checked).
std::string page_pattern_expand(const std::string& pattern, std::int64_t n);

}  // namespace vornimg
