/*
 * Stores a document as a tree of values and writes it as indented JSON or looks members up again.
 * Printing recurses through json_to, which handles objects and arrays itself and leaves single
 * values to scalar_text. Strings and member names both pass through json_escape, so the output is
 * pure ASCII whatever bytes came from a file.
 */
#include "json.h"

namespace vornimg {

namespace {

void json_escape(std::string& s, const std::string& text) {
    s += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    // Bytes of file data are not known to be UTF-8: escape them one by one.
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                    s += buf;
                } else {
                    s += ch;
                }
        }
    }
    s += '"';
}

void pad(std::string& s, int indent) { s.append(static_cast<std::size_t>(indent) * 2, ' '); }

}  // namespace

// Appends without looking for the key or changing the kind, so start from object(). If a key is
// set twice, both are printed and operator[] finds the first.
Json& Json::set(const std::string& key, Json value) {
    members_.emplace_back(key, std::move(value));
    return members_.back().second;
}

Json& Json::push(Json value) {
    items_.push_back(std::move(value));
    return items_.back();
}

std::string Json::scalar_text() const {
    switch (kind_) {
        case Kind::Null: return "null";
        case Kind::Bool: return number_ ? "true" : "false";
        case Kind::Number: return std::to_string(number_);
        default: {
            std::string s;
            json_escape(s, text_);
            return s;
        }
    }
}

void Json::json_to(std::string& s, int indent) const {
    if (kind_ == Kind::Object || kind_ == Kind::Array) {
        const bool obj = kind_ == Kind::Object;
        const std::size_t n = obj ? members_.size() : items_.size();
        s += obj ? '{' : '[';
        for (std::size_t i = 0; i < n; ++i) {
            s += i ? ",\n" : "\n";
            pad(s, indent + 1);
            if (obj) {
                json_escape(s, members_[i].first);
                s += ": ";
                members_[i].second.json_to(s, indent + 1);
            } else {
                items_[i].json_to(s, indent + 1);
            }
        }
        // Empty containers skip the line break and print as {} or [].
        if (n) {
            s += '\n';
            pad(s, indent);
        }
        s += obj ? '}' : ']';
        return;
    }
    s += scalar_text();
}

void Json::print_json(std::FILE* out) const {
    std::string s;
    json_to(s, 0);
    s += '\n';
    std::fputs(s.c_str(), out);
}

const Json& Json::operator[](const std::string& key) const {
    // One shared null outlives every lookup, so chains such as doc["a"]["b"] work when "a" is
    // missing.
    static const Json kNull;
    for (const auto& [k, v] : members_) {
        if (k == key) return v;
    }
    return kNull;
}

std::string json_quoted(const std::string& text) {
    std::string s;
    json_escape(s, text);
    return s;
}

}  // namespace vornimg
