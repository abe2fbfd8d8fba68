// A small ordered document model for `info`: built once, printed as JSON (--json) or as indented
// text for a person.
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
    void print_text(std::FILE* out) const;

private:
    explicit Json(Kind k) : kind_(k) {}
    void json_to(std::string& s, int indent) const;
    void text_to(std::string& s, int indent) const;
    std::string scalar_text() const;

    Kind kind_ = Kind::Null;
    std::int64_t number_ = 0;
    std::string text_;
    std::vector<std::pair<std::string, Json>> members_;
    std::vector<Json> items_;
};

}  // namespace vornimg
