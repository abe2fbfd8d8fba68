/*
 * Finds, checks and expands the page number in output names. One parser, conversion_at, serves all
 * three functions, so what the check accepts is exactly what expansion understands. Expansion
 * relies on page_pattern_check having passed, because it does not test for malformed conversions.
 */
#include "page_pattern.h"

#include <cstdlib>

#include "cli.h"

namespace vornimg {

namespace {

// Wider fields make names no file system takes.
constexpr std::size_t kMaxWidth = 64;

// Flags and width mean something only when valid is set, and end may be used only when valid or
// percent is set.
struct Conversion {
    bool valid = false;    // a %d with flags and width
    bool percent = false;  // %%
    std::size_t end = 0;   // index after the conversion
    bool left = false, plus = false, space = false, zero = false;
    std::size_t width = 0;
};

// Reads the conversion that starts with the % at i.
Conversion conversion_at(const std::string& s, std::size_t i) {
    Conversion c;
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '%') {
        c.percent = true;
        c.end = j + 1;
        return c;
    }
    for (; j < s.size(); ++j) {
        const char f = s[j];
        if (f == '-')
            c.left = true;
        else if (f == '+')
            c.plus = true;
        else if (f == ' ')
            c.space = true;
        else if (f == '0')
            c.zero = true;
        else
            break;
    }
    std::size_t digits = 0;
    for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j, ++digits) {
        // Three digits are accumulated and a fourth forces the width over the limit, so a long run
        // of digits cannot overflow. Leading zeros were already taken as flags: "%0003d" has width
        // 3.
        if (digits < 3)
            c.width = c.width * 10 + static_cast<std::size_t>(s[j] - '0');
        else
            c.width = kMaxWidth + 1;
    }
    c.valid = j < s.size() && s[j] == 'd' && c.width <= kMaxWidth;
    c.end = j + 1;
    return c;
}

}  // namespace

bool page_pattern_has_number(const std::string& name) {
    for (std::size_t i = name.find('%'); i != std::string::npos; i = name.find('%', i)) {
        const Conversion c = conversion_at(name, i);
        if (c.valid) return true;
        // A malformed % is stepped over by one character, since a conversion may start inside it:
        // in "50%-%d" the first % fails and the second is found.
        i = c.percent ? c.end : i + 1;
    }
    return false;
}

void page_pattern_check(const std::string& pattern) {
    int numbers = 0;
    for (std::size_t i = pattern.find('%'); i != std::string::npos; i = pattern.find('%', i)) {
        const Conversion c = conversion_at(pattern, i);
        if (!c.valid && !c.percent) {
            throw UsageError{"the pattern '" + pattern + "' has a '%' at position " +
                             std::to_string(i + 1) +
                             " that is neither %d (with flags and a width up to " +
                             std::to_string(kMaxWidth) + ") nor %%."};
        }
        numbers += c.valid;
        // Jumping past the conversion keeps "%%d" from counting as a number.
        i = c.end;
    }
    if (numbers != 1) {
        throw UsageError{"the pattern '" + pattern +
                         "' needs exactly one %d for the page number (it has " +
                         std::to_string(numbers) + "), for example 'frame-%03d.png'."};
    }
}

std::string page_pattern_expand(const std::string& pattern, std::int64_t n) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '%') {
            out += pattern[i++];
            continue;
        }
        const Conversion c = conversion_at(pattern, i);
        i = c.end;
        if (c.percent) {
            out += '%';
            continue;
        }
        const std::string digits = std::to_string(n < 0 ? -n : n);
        // As in printf, plus overrides space.
        const std::string sign = n < 0 ? "-" : c.plus ? "+" : c.space ? " " : "";
        const std::size_t used = sign.size() + digits.size();
        // The width is a minimum: longer numbers are not cut, and the test keeps the unsigned
        // subtraction from wrapping.
        const std::size_t pad = c.width > used ? c.width - used : 0;
        // Left alignment overrides zero padding. Zeros go between sign and digits, so "%+05d" with
        // 7 gives "+0007".
        if (c.left) {
            out += sign + digits + std::string(pad, ' ');
        } else if (c.zero) {
            out += sign + std::string(pad, '0') + digits;
        } else {
            out += std::string(pad, ' ') + sign + digits;
        }
    }
    return out;
}

}  // namespace vornimg
