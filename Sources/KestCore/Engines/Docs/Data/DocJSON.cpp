/*
 * Reads JSON text into a DocValue tree and writes such a tree back as compact or indented JSON.
 * The reader is a recursive descent over one byte cursor that all its methods share: a value
 * dispatches on its first byte, and arrays and objects call back for their members one level
 * deeper. Errors are thrown with the byte offset where reading stopped. The writer walks the tree
 * the same way, appending to a single string, and its string escaping can also be called alone
 * with a stricter set of escapes.
 */
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Base/TreeDepth.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <cmath>
#include <cstring>

namespace KestCore::DocJSON {

namespace {

// Each reading method is entered with pos_ on the first byte of its construct and leaves it just
// behind the last. The parser keeps only a view, so the text must outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    DocValue document() {
        // A UTF-8 byte order mark is stepped over, not cut off, so reported offsets still count
        // from the start of the file.
        if (text_.size() >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
        skip();
        DocValue out = value(0);
        // Only white space may follow the root value; "1 2" is an error at offset 2.
        skip();
        if (pos_ < text_.size())
            throw DocError("JSON 뒤에 알 수 없는 내용이 있어요 (위치 " + Numbers::decimal(std::int64_t(pos_)) + ").");
        return out;
    }

private:
    [[noreturn]] void fail(const char* message, std::size_t at) const {
        throw DocError(std::string("JSON 형식 오류: ") + message + " (위치 " + Numbers::decimal(std::int64_t(at)) +
                       ")");
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    // Reads without a bounds check, so atEnd() has to be asked first.
    char current() const { return text_[pos_]; }

    void skip() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    DocValue value(int depth) {
        // Bounds the recursion, so deeply nested input ends in an error instead of exhausting the
        // stack. The root is depth 0 and each array or object adds one.
        if (depth >= maxTreeDepth) fail("너무 깊은 중첩", pos_);
        if (atEnd()) fail("값이 없어요", pos_);
        switch (current()) {
        case '"': return string();
        case '[': return array(depth);
        case '{': return object(depth);
        case 't': word("true"); return true;
        case 'f': word("false"); return false;
        case 'n': word("null"); return nullptr;
        // Whatever starts no other value lands here, and number() rejects it when it can take no
        // byte at all. A stray comma or bracket is caught this way.
        default: return number();
        }
    }

    DocValue array(int depth) {
        ++pos_;
        DocArray items;
        skip();
        // Only here may the closing bracket stand where an item could. After a comma the loop
        // demands a value, so "[1,]" fails.
        if (!atEnd() && current() == ']') {
            ++pos_;
            return items;
        }
        for (;;) {
            skip();
            items.push_back(value(depth + 1));
            skip();
            if (atEnd()) fail("] 가 필요해요", pos_);
            if (current() == ',') {
                ++pos_;
                continue;
            }
            if (current() == ']') {
                ++pos_;
                return items;
            }
            fail(", 또는 ] 가 필요해요", pos_);
        }
    }

    DocValue object(int depth) {
        ++pos_;
        DocObject members;
        skip();
        if (!atEnd() && current() == '}') {
            ++pos_;
            return members;
        }
        for (;;) {
            // Catches a key that is no string, and also a comma before the closing brace, as in
            // {"a":1,}.
            if (atEnd() || current() != '"') fail("키는 문자열이어야 해요", pos_);
            std::string key = string();
            skip();
            if (atEnd() || current() != ':') fail(": 가 필요해요", pos_);
            ++pos_;
            skip();
            members.set(key, value(depth + 1));
            skip();
            if (atEnd()) fail("} 가 필요해요", pos_);
            if (current() == ',') {
                ++pos_;
                // The top of the loop expects the quote of the next key at once, so white space
                // has to go first.
                skip();
                continue;
            }
            if (current() == '}') {
                ++pos_;
                return members;
            }
            fail(", 또는 } 가 필요해요", pos_);
        }
    }

    void word(std::string_view w) {
        // The comparison is clipped at the end of the text, so a cut-off "tru" simply does not
        // match.
        if (text_.compare(pos_, w.size(), w) != 0) fail("알 수 없는 값", pos_);
        pos_ += w.size();
    }

    DocValue number() {
        const std::size_t start = pos_;
        bool decimal = false;
        // Takes every byte that could belong to a number, in any order, and leaves it to the
        // number parsers to judge the token.
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
                ++pos_;
            } else if (c == '.' || c == 'e' || c == 'E') {
                decimal = true;
                ++pos_;
            } else {
                break;
            }
        }
        if (pos_ == start) fail("알 수 없는 값", start);
        std::string_view token = text_.substr(start, pos_ - start);
        // A token without point or exponent is tried as an integer first. One that does not fit
        // falls through and is kept as a real.
        if (!decimal)
            if (auto integer = Numbers::parseInteger(token)) return *integer;
        auto real = Numbers::parseDecimal(token);
        if (!real) fail("숫자 형식", pos_);
        // The lexeme travels with the value so that writeDouble can repeat the number as it was
        // spelled, not as rounding to a double would show it.
        return DocReal{real->value, std::move(real->lexeme)};
    }

    int hex4(std::size_t at) const {
        // Gives -1 when fewer than four bytes remain or one is no hex digit; every valid result
        // lies between 0 and 0xFFFF.
        if (at + 4 > text_.size()) return -1;
        int code = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            int digit = Numbers::hexValue(text_[i]);
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        return code;
    }

    std::string string() {
        ++pos_;
        std::string out;
        // Set once a byte of 0x80 or above is seen, so pure ASCII strings skip the UTF-8 check at
        // the end.
        bool wide = false;
        for (;;) {
            // Plain bytes are copied in runs.
            std::size_t run = pos_;
            while (run < text_.size() && text_[run] != '"' && text_[run] != '\\') {
                wide |= static_cast<unsigned char>(text_[run]) >= 0x80;
                ++run;
            }
            out.append(text_.data() + pos_, run - pos_);
            pos_ = run;
            if (atEnd()) fail("닫히지 않은 문자열", pos_);
            if (current() == '"') {
                ++pos_;
                break;
            }
            ++pos_;
            if (atEnd()) fail("닫히지 않은 문자열", pos_);
            char c = text_[pos_++];
            switch (c) {
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                int code = hex4(pos_);
                if (code < 0) fail("\\u 이스케이프", pos_);
                pos_ += 4;
                std::uint32_t scalar = static_cast<std::uint32_t>(code);
                if (code >= 0xD800 && code <= 0xDBFF) {
                    int low =
                        pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u' ? hex4(pos_ + 2) : -1;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        scalar = 0x10000 + (static_cast<std::uint32_t>(code) - 0xD800) * 0x400 +
                                 (static_cast<std::uint32_t>(low) - 0xDC00);
                        // The second escape is consumed only when it completes the pair. Otherwise
                        // the first half becomes U+FFFD and the text after it is read on its own.
                        pos_ += 6;
                    } else {
                        scalar = 0xFFFD;
                    }
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    // A low half with no high half before it stands for no character and could not
                    // be encoded as valid UTF-8.
                    scalar = 0xFFFD;
                }
                Unicode::appendUTF8(out, scalar);
                break;
            }
            // Quote, backslash and slash stand for themselves after a backslash, and unknown
            // escapes are treated alike: the backslash goes, the character stays.
            default: wide |= static_cast<unsigned char>(c) >= 0x80; out.push_back(c);
            }
        }
        // The check runs on the finished string, as bytes of one character may come from several
        // runs.
        if (wide && !Unicode::isValidUTF8(out)) return Unicode::repairedUTF8(out);
        return out;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

void writeDouble(std::string& out, const DocReal& real) {
    // The source spelling comes first, so a number read and written again keeps its form, "1.50"
    // for instance. JSON has no infinity or NaN, hence null for those.
    if (!real.lexeme().empty()) out += real.lexeme();
    else if (!std::isfinite(real.value)) out += "null";
    else out += Numbers::dataText(real.value);
}

void indent(std::string& out, int count) { out.append(static_cast<std::size_t>(count) * 2, ' '); }

} // namespace

DocValue parse(std::string_view text) { return Parser(text).document(); }

void escape(std::string& out, std::string_view text, bool deleteAndC1) {
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back('"');
    // Marks the first byte not yet copied. Bytes that need no escape are appended in one piece
    // when the next escape or the end is reached, so each branch that escapes must move it past
    // what it replaced.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (deleteAndC1 &&
            (c == 0x7F || (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(text[i + 1]) <= 0x9F))) {
            out.append(text.data() + run, i - run);
            const unsigned code = c == 0x7F ? 0x7F : static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out.push_back(digits[code >> 4]);
            out.push_back(digits[code & 0xF]);
            run = i + 1;
            continue;
        }
        // U+2028 and U+2029 break lines in the older YAML, U+FFFE and U+FFFF
        // are no characters it reads at all; escaped they survive.
        if (deleteAndC1 && i + 2 < text.size() &&
            ((c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
              (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) ||
             (c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
              static_cast<unsigned char>(text[i + 2]) >= 0xBE))) {
            out.append(text.data() + run, i - run);
            out += c == 0xE2 ? (text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029")
                             : (text[i + 2] == '\xBE' ? "\\ufffe" : "\\uffff");
            // The character takes three bytes; two are skipped here and the loop steps over the
            // third.
            i += 2;
            run = i + 1;
            continue;
        }
        // The stricter cases have to be handled before this line, because DEL and the multi-byte
        // characters are all at or above 0x20 and would pass as plain text.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            out += "\\u00";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

std::string escape(std::string_view text, bool deleteAndC1) {
    std::string out;
    escape(out, text, deleteAndC1);
    return out;
}

// The level matters only for pretty output. The caller has already placed the cursor, so the
// opening bracket is never indented: at level 1, items get four spaces and the closing bracket
// two.
void write(std::string& out, const DocValue& value, bool pretty, int level) {
    switch (value.kind()) {
    case DocValue::Kind::boolean: out += *value.boolean() ? "true" : "false"; return;
    case DocValue::Kind::integer: out += Numbers::decimal(*value.integer()); return;
    case DocValue::Kind::real: writeDouble(out, *value.real()); return;
    case DocValue::Kind::string: escape(out, *value.string()); return;
    case DocValue::Kind::null: out += "null"; return;
    case DocValue::Kind::array: {
        const DocArray& items = *value.array();
        // Empty arrays stay on one line even in pretty output; objects below do the same.
        if (items.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const DocValue& item : items) {
            if (!first) out.push_back(',');
            first = false;
            // Each item starts its own line one level deeper, and the closing bracket returns to
            // the level of the value. [1] at level 0 becomes "[", then "  1", then "]".
            if (pretty) {
                out.push_back('\n');
                indent(out, level + 1);
            }
            write(out, item, pretty, level + 1);
        }
        if (pretty) {
            out.push_back('\n');
            indent(out, level);
        }
        out.push_back(']');
        return;
    }
    case DocValue::Kind::object: {
        const DocObject& members = *value.object();
        if (members.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : members.pairs()) {
            if (!first) out.push_back(',');
            first = false;
            if (pretty) {
                out.push_back('\n');
                indent(out, level + 1);
            }
            // Keys and string values use the plain escape, which leaves DEL and the C1 controls as
            // they are, since JSON allows them.
            escape(out, key);
            out += pretty ? ": " : ":";
            write(out, member, pretty, level + 1);
        }
        if (pretty) {
            out.push_back('\n');
            indent(out, level);
        }
        out.push_back('}');
        return;
    }
    }
}

std::string write(const DocValue& value, bool pretty, int level) {
    std::string out;
    write(out, value, pretty, level);
    return out;
}

} // namespace KestCore::DocJSON
