/*
 * Turns failures into text. Code that hits a problem builds one sentence, naming files through
 * quoted, and passes it to fail, which throws it as a ToolError; the host_ functions read the
 * host's own error stack, in words or as raw records. display_name_set and quoted share one map,
 * so a name must be set before a message about that path is built.
 */
#include "errors.h"

#include <cstdint>
#include <map>

#include "vornhost/control.h"

namespace vornimg {

namespace {

struct CodeText {
    std::int32_t code;
    const char* text;
};

// What the extension's error codes mean, worded for a user.
constexpr CodeText kCodeTexts[] = {
    {-200,
     "a 4-bit image uses the horizontal predictor, which the codec undoes only on 8-, 16- and "
     "32-bit samples"},
    {-1000, "the extension ran out of memory"},
    {-2005, "the requested image is not in the file or a block before it is damaged"},
    {-2052, "the file ends inside a GIF block (it is truncated)"},
    {-2060, "the GIF block structure is malformed"},
    {-2070, "a colour table could not be written"},
    {-2071, "a data block could not be written"},
    {-2072, "a GIF block could not be written"},
    {-2100, "the file ends where a GIF block must begin (it is truncated)"},
    {-2112, "the picture has more than 8 bits per pixel"},
    {-2113, "a GIF item of the source image is missing"},
    {-2391, "the GIF image data has an LZW code size above 8"},
    {-2393, "a byte could not be written"},
    {-2413, "the RGB samples have a bit depth the codec cannot convert"},
    {-2453, "the file could not be positioned"},
    {-2464, "the host could not create or hand out the bitmap (it may lack the memory)"},
    {-2479, "an extension block has an unknown label"},
};

}  // namespace

// Never returns, so callers go on after a failed check without an else branch.
void fail(const std::string& message) { throw ToolError(message); }

namespace {

// A local static is built on first use, so it exists whenever either caller needs it.
std::map<std::string, std::string>& display_names() {
    static std::map<std::string, std::string> names;
    return names;
}

}  // namespace

// The path is the exact key: "a" and "./a" are two entries. Setting a path again replaces its
// name.
void display_name_set(const std::string& path, const std::string& name) {
    display_names()[path] = name;
}

std::string quoted(const std::string& path) {
    const auto it = display_names().find(path);
    // A set name comes back bare, without the quotes a path gets.
    return it != display_names().end() ? it->second : "'" + path + "'";
}

std::string host_error_summary() {
    VhErrorRecord r{};
    // Looks at record 0 alone; host_errors_print shows the rest.
    if (vh_error_count() <= 0 || vh_error_get(0, &r) == 0) return "";
    for (const CodeText& t : kCodeTexts) {
        if (t.code == r.code) return t.text;
    }
    // A code outside the table is still reported, by its number.
    return "the extension reported error " + std::to_string(r.code);
}

void host_errors_print(std::FILE* out) {
    const std::int32_t n = vh_error_count();
    for (std::int32_t i = 0; i < n; ++i) {
        VhErrorRecord r{};
        // A skipped record leaves a gap in the printed numbers, which follow the stack's index.
        if (vh_error_get(i, &r) == 0) continue;
        std::fprintf(out, "  host error %d: module %.16s, line %d, code %d, values %d %d\n", i + 1,
                     r.module, r.line, r.code, r.a, r.b);
    }
    const std::int32_t contracts = vh_contract_count();
    for (std::int32_t i = 0; i < contracts; ++i) {
        std::fprintf(out, "  host contract log: %s\n", vh_contract_message(i));
    }
}

void host_errors_clear() { vh_error_clear(); }

}  // namespace vornimg
