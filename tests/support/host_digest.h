// Digests of what a call left at the reference host, for tests that compare two runs (a build
// with another, a stream behaviour with the default one): the bitmap, the GIF tags, the error
// stack and the books, each as a short line of text whose difference a test failure shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vornlzw/platform.h"

namespace vorn_test {

// 64-bit FNV-1a.
struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(const void* data, std::size_t n);
    void add_word(std::uint32_t v) { add(&v, sizeof v); }
    std::string hex() const;
};

// Header, every row in full (so rows never delivered show through the host's fill pattern),
// palette, and the number of rows delivered; "nobitmap" when none was created.
std::string bitmap_digest(VornHandle h);

// Tags 1501 to 1514: how many values each number holds, the byte and word values, the colour
// tables, and the fields and data of every extension record (never the addresses).
std::string gif_tags_digest(VornHandle h);

// The codes of the error stack, the blocks still allocated and whether the contract log is
// clean.
std::string errors_and_books();

}  // namespace vorn_test
