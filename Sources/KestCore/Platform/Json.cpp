#include "KestCore/Platform/Json.hpp"

namespace KestCore {

namespace JsonDetail {
void wrongKind(const std::string& path, const char* expected) {
    throw JsonError(std::string("expected ") + expected, path);
}
} // namespace JsonDetail

namespace JsonText {

namespace {
// nlohmann's DOM is freed recursively, so the depth is checked before parsing.
void checkDepth(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth) throw JsonError("nesting is deeper than " + std::to_string(maxDepth), "");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}
} // namespace

Json parse(std::string_view text) {
    checkDepth(text);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw JsonError(std::string("not valid JSON (") + error.what() + ")", "");
    }
}

std::string write(const Json& value, const WriteOptions& options) {
    // Invalid UTF-8 is replaced rather than thrown: a file name must never stop a save.
    std::string text = value.dump(options.indent, ' ', false, Json::error_handler_t::replace);
    if (!options.escapeSlash) return text;
    // "/" can only stand inside strings in JSON text, so a plain replacement is exact.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/') escaped += "\\/";
        else escaped += c;
    }
    return escaped;
}

} // namespace JsonText

JsonReader::JsonReader(const Json& value, std::string path) : value_(&value), path_(std::move(path)) {
    if (!value.is_object()) JsonDetail::wrongKind(path_, "an object");
}

std::string JsonReader::pathOf(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const Json* JsonReader::find(std::string_view key) const {
    auto it = value_->find(std::string(key));
    return it == value_->end() ? nullptr : &*it;
}

bool JsonReader::contains(std::string_view key) const { return find(key) != nullptr; }
bool JsonReader::isNull(std::string_view key) const {
    const Json* v = find(key);
    return v && v->is_null();
}
bool JsonReader::hasValue(std::string_view key) const {
    const Json* v = find(key);
    return v && !v->is_null();
}

} // namespace KestCore
