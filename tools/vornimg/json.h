// A small ordered document model for `info`: built once, printed as JSON (--json) or read back
// by the text summaries for people.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vornimg {

class Json {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Json() = default;
    static Json object() { return Json(Kind::Object); }
    static Json array() { return Json(Kind::Array); }
    Json(bool v) : kind_(Kind::Bool), number_(v ? 1 : 0) {}
    Json(std::int64_t v) : kind_(Kind::Number), number_(v) {}
    Json(std::int32_t v) : kind_(Kind::Number), number_(v) {}
    Json(std::uint32_t v) : kind_(Kind::Number), number_(v) {}
    Json(std::string v) : kind_(Kind::String), text_(std::move(v)) {}
    Json(const char* v) : kind_(Kind::String), text_(v) {}

    // Object member (kept in insertion order) and array item; both return the new value, valid
    // until the next set or push on this object.
    Json& set(const std::string& key, Json value);
    Json& push(Json value);

    void print_json(std::FILE* out) const;

    // Reading back. A missing member is a null value.
    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    const Json& operator[](const std::string& key) const;
    const std::vector<Json>& items() const { return items_; }
    std::int64_t number() const { return number_; }
    bool flag() const { return number_ != 0; }
    const std::string& text() const { return text_; }

private:
    explicit Json(Kind k) : kind_(k) {}
    void json_to(std::string& s, int indent) const;
    std::string scalar_text() const;

    Kind kind_ = Kind::Null;
    std::int64_t number_ = 0;
    std::string text_;
    std::vector<std::pair<std::string, Json>> members_;
    std::vector<Json> items_;
};

// A string in double quotes, with line breaks, quotes, control and non-ASCII bytes escaped as
// in JSON, so that any text stays on one line.
std::string json_quoted(const std::string& text);

}  // namespace vornimg
