/*
 * Turns JSON text into trees and trees back into text, and gives field-by-field access to one
 * object. Each of the three parsing routes scans the nesting depth first, then hands the text to
 * nlohmann and reports its exceptions as JsonError. Two routes plug their own builder into the SAX
 * parser, one to stop at a value budget, the other to store some numbers as tagged binary values.
 * The writer recognises that tag and puts the number's text back, so both sides must agree on it.
 */
#include "KestCore/Platform/Records/Json.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <charconv>
#include <cmath>

namespace KestCore {

namespace JsonDetail {
// Never returns: the integer branch of JsonReader::decode ends in this call with no return after
// it.
void wrongKind(const std::string& path, const char* expected) {
    throw JsonError(std::string("expected ") + expected, path);
}
} // namespace JsonDetail

namespace JsonText {

namespace {
// nlohmann's DOM is freed recursively, so the depth is checked before parsing.
void checkDepth(std::string_view text) {
    // Only brackets outside strings count, so {"a":"[["} reaches depth 1. Balance is not checked
    // here; stray or missing brackets are left for the parser to reject.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and expose later
            // text as brackets.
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

namespace {

// Builds the tree like Json::parse, and stops at the value past the budget.
class CountingBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    // The `true` makes the base class throw on syntax errors, while running out of budget only
    // returns false. sax_parse is a template on the builder's type, so these non-virtual methods
    // hide the base ones only when it is given a CountingBuilder pointer.
    CountingBuilder(Json& result, std::size_t budget) : json_sax_dom_parser(result, true), left_(budget) {}
    bool over() const { return over_; }

    bool null() { return take() && json_sax_dom_parser::null(); }
    bool boolean(bool value) { return take() && json_sax_dom_parser::boolean(value); }
    bool number_integer(Json::number_integer_t value) { return take() && json_sax_dom_parser::number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) {
        return take() && json_sax_dom_parser::number_unsigned(value);
    }
    bool number_float(Json::number_float_t value, const std::string& lexeme) {
        return take() && json_sax_dom_parser::number_float(value, lexeme);
    }
    bool string(std::string& value) { return take() && json_sax_dom_parser::string(value); }
    bool binary(Json::binary_t& value) { return take() && json_sax_dom_parser::binary(value); }
    bool start_object(std::size_t count) { return take() && json_sax_dom_parser::start_object(count); }
    bool start_array(std::size_t count) { return take() && json_sax_dom_parser::start_array(count); }

private:
    // Runs before the base call, so the value past the budget is never added to the tree. Keys are
    // not counted: {"a":1,"b":[2]} takes four values, and with a budget of 3 the 2 is refused. A
    // text holding exactly the budget passes.
    bool take() {
        if (left_ == 0) {
            over_ = true;
            return false;
        }
        --left_;
        return true;
    }
    std::size_t left_;
    bool over_ = false;
};

} // namespace

Json parse(std::string_view text, std::size_t maxValues) {
    checkDepth(text);
    Json result;
    CountingBuilder builder(result, maxValues);
    try {
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& error) {
        throw JsonError(std::string("not valid JSON (") + error.what() + ")", "");
    }
    // A stop by the budget raises no exception and leaves a partial tree in `result`, so this
    // check must come before the return.
    if (builder.over()) throw JsonError("more than " + std::to_string(maxValues) + " values", "");
    return result;
}

namespace {

// Binary values never come out of JSON text, so one with this subtype can
// only be a number's text put there by parseKeepingNumbers.
constexpr std::uint8_t keptSubtype = 0x4b;

class KeepingBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;
    // Integers too large for 64 bits arrive here as well, already rounded to a double, which is
    // why the decision rests on the lexeme. Without a non-empty lexeme from parseDecimal the
    // number stays an ordinary double.
    bool number_float(double value, const std::string& lexeme) {
        const auto decimal = Numbers::parseDecimal(lexeme);
        if (!decimal || decimal->lexeme.empty()) return json_sax_dom_parser::number_float(value, lexeme);
        Json::binary_t kept(std::vector<std::uint8_t>(lexeme.begin(), lexeme.end()), keptSubtype);
        return binary(kept);
    }
};

// Appends to the caller's string and holds references to it and to the options, so both must
// outlive the writer. `depth` is the level of the value being written and affects only
// indentation: with indent 2 at depth 1, members get 4 spaces and the closing bracket 2.
class Writer {
public:
    Writer(const WriteOptions& options, std::string& out) : options_(options), out_(out) {}

    // Members whose values are already text written at depth + 1.
    void object(const std::vector<std::pair<std::string, std::string>>& members, int depth) {
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, text] : members) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            string(key);
            out_ += options_.indent < 0 ? ":" : ": ";
            // Goes in verbatim, neither checked nor indented again.
            out_ += text;
        }
        newline(depth);
        out_ += '}';
    }

    void value(const Json& v, int depth) {
        switch (v.type()) {
        case Json::value_t::object: object(v, depth); return;
        case Json::value_t::array: array(v, depth); return;
        case Json::value_t::string: string(v.get_ref<const std::string&>()); return;
        case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: out_ += Numbers::decimal(v.get<std::int64_t>()); return;
        // Kept apart from the signed case because values above the int64 maximum would not fit
        // there. The longest has 20 digits, which the buffer holds.
        case Json::value_t::number_unsigned: {
            char buffer[24];
            out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v.get<std::uint64_t>()).ptr);
            return;
        }
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            // JSON has no spelling for infinity or NaN, so these read back as null.
            out_ += std::isfinite(d) ? Numbers::dataText(d) : "null";
            return;
        }
        case Json::value_t::binary:
            if (auto kept = keptNumber(v)) {
                out_ += *kept;
                return;
            }
            out_ += v.dump();
            return;
        case Json::value_t::null:
        case Json::value_t::discarded: out_ += "null"; return;
        }
    }

private:
    void newline(int depth) {
        // A negative indent also drops the line breaks; 0 keeps them without any spaces.
        if (options_.indent < 0) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * static_cast<std::size_t>(options_.indent), ' ');
    }

    void object(const Json& v, int depth) {
        if (v.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            string(key);
            out_ += options_.indent < 0 ? ":" : ": ";
            value(item, depth + 1);
        }
        newline(depth);
        out_ += '}';
    }

    void array(const Json& v, int depth) {
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Json& item : v) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            value(item, depth + 1);
        }
        newline(depth);
        out_ += ']';
    }

    void string(std::string_view text) { appendString(out_, text, options_); }

    const WriteOptions& options_;
    std::string& out_;
};

} // namespace

void appendString(std::string& out, std::string_view text, const WriteOptions& options) {
    if (!Unicode::isValidUTF8(text)) {
        // Invalid UTF-8 is replaced rather than thrown: a file name must never stop a save.
        const std::string replaced = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        if (!options.escapeSlash) {
            out += replaced;
            return;
        }
        // dump has already added quotes and escapes but leaves "/" alone, so slashes are escaped
        // in a second pass.
        for (char c : replaced) {
            if (c == '/') out += "\\/";
            else out += c;
        }
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the plain bytes not yet copied. For a"b the quote at 1 flushes a, writes \" and
    // moves `run` to 2; the append after the loop adds b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes of multi-byte characters are not negative and taken for control
        // characters.
        const auto c = static_cast<unsigned char>(text[i]);
        const bool plain = c >= 0x20 && c != '"' && c != '\\' && !(c == '/' && options.escapeSlash);
        if (plain) continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text, run, std::string::npos);
    out += '"';
}

Json parseKeepingNumbers(std::string_view text) {
    checkDepth(text);
    Json result;
    KeepingBuilder builder(result, true);
    try {
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& error) {
        throw JsonError(std::string("not valid JSON (") + error.what() + ")", "");
    }
    return result;
}

// The view points into `value` and holds only while that value lives unchanged.
std::optional<std::string_view> keptNumber(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const Json::binary_t& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != keptSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string write(const Json& value, const WriteOptions& options) { return write(value, options, 0); }

std::string write(const Json& value, const WriteOptions& options, int depth) {
    std::string text;
    Writer(options, text).value(value, depth);
    return text;
}

std::string writeObject(const std::vector<std::pair<std::string, std::string>>& members, const WriteOptions& options) {
    std::string text;
    Writer(options, text).object(members, 0);
    return text;
}

} // namespace JsonText

// Keeps the address of `value`, not a copy, so the value must outlive the reader. The error uses
// `path_` because `path` has been moved from by then.
JsonReader::JsonReader(const Json& value, std::string path) : value_(&value), path_(std::move(path)) {
    if (!value.is_object()) JsonDetail::wrongKind(path_, "an object");
}

std::string JsonReader::pathOf(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// Absent gives nullptr, while a key holding null gives a pointer to that null value. The
// constructor's object check is what lets this search without testing the kind.
const Json* JsonReader::find(std::string_view key) const {
    auto it = value_->find(std::string(key));
    return it == value_->end() ? nullptr : &*it;
}

bool JsonReader::contains(std::string_view key) const { return find(key) != nullptr; }
bool JsonReader::isNull(std::string_view key) const {
    const Json* v = find(key);
    return v && v->is_null();
}
// Not the opposite of isNull: both are false for an absent key.
bool JsonReader::hasValue(std::string_view key) const {
    const Json* v = find(key);
    return v && !v->is_null();
}

} // namespace KestCore
