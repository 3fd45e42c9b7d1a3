/*
 * Turns TOML text into a DocObject tree and turns a DocValue tree back into TOML text. Reading is
 * a single forward pass: the Parser walks the text with one position and one line counter, keeps
 * the path of the latest table header, and stores each key/value line under that path. Malformed
 * input ends the pass with a DocError that carries the current line number. Writing goes the other
 * way by recursion: emit lays out headers and key lines, and appendInline renders the values to
 * the right of the equals sign. Dates and times come in as strings, and nulls have a special
 * written form because TOML has no null.
 */
#include "KestCore/Engines/Docs/Data/DocTOML.hpp"

#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Base/TreeDepth.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <cmath>
#include <limits>

namespace KestCore::DocTOML {

namespace {

// Bounds the recursion between value and inlineTable. The outermost value has depth 0, so a value
// at depth 256 is refused. This is separate from maxTreeDepth, which also counts the keys leading
// to the value.
constexpr int maxValueDepth = 255;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Empty text gives false, so a lone sign with nothing after it does not pass as an integer in
// bare.
bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!digit(c)) return false;
    return true;
}

// "^[-+]?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$"
bool tomlDecimal(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t start = i;
    while (i < t.size() && digit(t[i])) ++i;
    if (i == start) return false;
    if (i < t.size() && t[i] == '.') {
        // Moves past the dot and restarts the count, so at least one digit must follow: "1.5"
        // passes and "1." does not.
        start = ++i;
        while (i < t.size() && digit(t[i])) ++i;
        if (i == start) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        start = i;
        while (i < t.size() && digit(t[i])) ++i;
        if (i == start) return false;
    }
    return i == t.size();
}

// Offset and local date-times, local dates and local times.
bool dateOrTime(std::string_view t) {
    auto digitsAt = [&](std::size_t at, std::size_t count) {
        // The bounds test lets callers probe any position of a short text.
        if (at + count > t.size()) return false;
        for (std::size_t i = at; i < at + count; ++i)
            if (!digit(t[i])) return false;
        return true;
    };
    auto timeChars = [](char c, bool withDot) { return digit(c) || c == ':' || (withDot && c == '.'); };
    if (digitsAt(0, 2) && t.size() >= 5 && t[2] == ':' && digitsAt(3, 2)) {
        if (t.size() == 5) return true;
        // A bare "07:32" was accepted above; beyond that a second colon with something after it is
        // required, so "07:32:" fails.
        if (t[5] != ':' || t.size() == 6) return false;
        for (std::size_t i = 6; i < t.size(); ++i)
            if (!digit(t[i]) && t[i] != '.') return false;
        return true;
    }
    if (!(digitsAt(0, 4) && t.size() >= 10 && t[4] == '-' && digitsAt(5, 2) && t[7] == '-' && digitsAt(8, 2)))
        return false;
    if (t.size() == 10) return true;
    // The separator may be a space, which is why bare does not end a value at spaces.
    if (t[10] != 'T' && t[10] != ' ') return false;
    std::size_t i = 11;
    const std::size_t start = i;
    while (i < t.size() && timeChars(t[i], true)) ++i;
    if (i == start) return false;
    if (i == t.size()) return true;
    // Z must be the last character.
    if (t[i] == 'Z') return i + 1 == t.size();
    if (t[i] != '+' && t[i] != '-') return false;
    const std::size_t offset = ++i;
    while (i < t.size() && timeChars(t[i], false)) ++i;
    return i > offset && i == t.size();
}

// Recursive-descent reader over one text. Each helper starts at pos_ and leaves it just past what
// it consumed, so the order of calls is the grammar. An instance serves one document call, because
// the position is not rewound.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {
        // A leading UTF-8 byte order mark is skipped, as it would otherwise be taken for the start
        // of a key.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    DocObject document() {
        DocObject root;
        // Path of the latest header, empty until the first one. Under [a.b], the line "c.d = 1"
        // gets the path a, b, c and stores d there.
        std::vector<std::string> current;
        wsNl();
        while (pos_ < s_.size()) {
            if (s_[pos_] != '[') {
                std::vector<std::string> parts = keyPath();
                ws();
                if (!at('=')) throw fail("= 가 필요해요");
                ++pos_;
                ws();
                // Checked before the value is read, so header and key depth together stay within
                // the tree limit. The same sum is then passed on as the level at which the value
                // starts.
                if (current.size() + parts.size() > static_cast<std::size_t>(maxTreeDepth))
                    throw fail("너무 깊은 중첩");
                DocValue value = this->value(0, static_cast<int>(current.size() + parts.size()));
                endOfLine();
                std::vector<std::string> path = current;
                // Leaves out the last part, which names the value itself. keyPath returns at least
                // one part, so end() - 1 is valid.
                path.insert(path.end(), parts.begin(), parts.end() - 1);
                storeMember(root, path, parts, std::move(value));
            } else {
                ++pos_;
                const bool arrayHeader = at('[');
                if (arrayHeader) ++pos_;
                ws();
                std::vector<std::string> parts = keyPath();
                ws();
                if (!at(']')) throw fail("] 가 필요해요");
                ++pos_;
                if (arrayHeader) {
                    if (!at(']')) throw fail("]] 가 필요해요");
                    ++pos_;
                }
                endOfLine();
                if (parts.size() > static_cast<std::size_t>(maxTreeDepth)) throw fail("너무 깊은 중첩");
                // Walks to the parent only; the last part is handled below because [x] and [[x]]
                // treat it differently.
                DocObject* parent = walk(root, parts, parts.size() - 1);
                DocValue* present = parent->find(parts.back());
                if (arrayHeader) {
                    // Each repeated [[x]] appends a new empty table. walk enters the last table of
                    // an array, so the key lines that follow land in this one.
                    if (present && present->array()) present->array()->push_back(DocObject());
                    else if (present) *present = DocArray{DocObject()};
                    else parent->set(parts.back(), DocArray{DocObject()});
                } else if (!present) {
                    parent->set(parts.back(), DocObject());
                }
                // Moved last, since parts.back() is still needed while the header is being stored.
                current = std::move(parts);
            }
            wsNl();
        }
        return root;
    }

private:
    // Builds the error and leaves the throw to the caller, which keeps the exit visible there. The
    // message uses line_ as it stands at the time of the call.
    DocError fail(const std::string& message) const {
        return DocError("TOML 형식 오류 (" + Numbers::decimal(line_) + "번째 줄): " + message);
    }

    bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

    void ws() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }

    // Used between statements and inside arrays, where line breaks and comments carry no meaning.
    // A comment is skipped up to its line feed, which the next turn of the loop consumes and
    // counts.
    void wsNl() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '\n') {
                ++pos_;
                ++line_;
            } else if (c == '#') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    // Ensures that nothing but blanks or a comment follows a statement. The line feed stays
    // unread, so that the following wsNl counts it; consuming it here without raising line_ would
    // shift later error lines.
    void endOfLine() {
        ws();
        if (at('#'))
            while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
        if (at('\r')) ++pos_;
        if (pos_ < s_.size() && s_[pos_] != '\n') throw fail("줄 끝에 예상하지 못한 내용");
    }

    // The tables of `path` up to `count` parts, entered or made; arrays of
    // tables lead into their last table. Walked in place, nothing copied back.
    DocObject* walk(DocObject& root, const std::vector<std::string>& path, std::size_t count) {
        DocObject* table = &root;
        for (std::size_t i = 0; i < count; ++i) {
            DocValue* present = table->find(path[i]);
            if (!present) {
                // Enters the table through the value that set returns, so later changes reach the
                // tree and not a copy.
                table = table->set(path[i], DocObject()).object();
            } else if (DocObject* inner = present->object()) {
                table = inner;
            } else if (DocArray* items = present->array()) {
                // Keys can only go below an array whose last item is a table; an empty array or
                // one ending in a scalar is a conflict.
                if (items->empty() || !items->back().object()) throw fail("배열 테이블 충돌");
                table = items->back().object();
            } else {
                throw fail("키 충돌: " + path[i]);
            }
        }
        return table;
    }

    // A key/value line: the tables before its last part are walked or made
    // (the newest table of an array of tables taking the keys), then the
    // last part is stored once.
    void storeMember(DocObject& root, const std::vector<std::string>& path, const std::vector<std::string>& parts,
                     DocValue value) {
        // Stops one table short, and the last path part is resolved below. The ternary keeps the
        // count from wrapping round when a top-level key has an empty path.
        DocObject* table = walk(root, path, path.size() > 0 ? path.size() - 1 : 0);
        if (!path.empty()) {
            DocValue* present = table->find(path.back());
            if (!present) {
                table = table->set(path.back(), DocObject()).object();
            } else if (DocObject* inner = present->object()) {
                table = inner;
            } else if (DocArray* items = present->array(); items && !items->empty() && items->back().object()) {
                table = items->back().object();
            } else {
                throw fail("키 충돌");
            }
        }
        // The duplicate test comes before set, so the first definition is still in place when the
        // error is raised. The message shows the key as written on the line, without its header.
        if (table->find(parts.back())) {
            std::string dotted;
            for (const auto& part : parts) dotted += (dotted.empty() ? "" : ".") + part;
            throw fail("같은 키가 두 번 정의됐어요: " + dotted);
        }
        table->set(parts.back(), std::move(value));
    }

    // Reads a dotted key of one or more parts, with blanks allowed around the dots, so "a . b"
    // gives a and b. It returns with pos_ on the first character that is neither blank nor a dot,
    // and the caller checks whether that is the expected '=' or ']'.
    std::vector<std::string> keyPath() {
        std::vector<std::string> parts;
        for (;;) {
            ws();
            if (at('"')) {
                parts.push_back(basicString());
            } else if (at('\'')) {
                parts.push_back(literalString());
            } else {
                const std::size_t start = pos_;
                while (pos_ < s_.size()) {
                    const char c = s_[pos_];
                    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || digit(c) || c == '_' || c == '-') {
                        ++pos_;
                        continue;
                    }
                    // Any other ASCII character ends a bare part. Bytes from 0x80 up are decoded
                    // as a whole scalar, so letters, marks and numbers of other scripts can stand
                    // in a key without quotes.
                    if (static_cast<unsigned char>(c) < 0x80) break;
                    auto [scalar, length] = Unicode::scalarAt(s_, pos_);
                    if (!Unicode::isLetter(scalar) && !Unicode::isMark(scalar) && !Unicode::isNumber(scalar)) break;
                    pos_ += length;
                }
                if (pos_ == start) throw fail("키가 필요해요");
                parts.emplace_back(s_.substr(start, pos_ - start));
            }
            // Tested after each part, so an overlong key stops here and does not first build the
            // whole list.
            if (parts.size() > static_cast<std::size_t>(maxTreeDepth)) throw fail("너무 깊은 중첩");
            ws();
            if (!at('.')) return parts;
            ++pos_;
        }
    }

    // `depth` counts arrays and inline tables; `level` the whole tree's depth.
    DocValue value(int depth, int level) {
        if (depth > maxValueDepth || level > maxTreeDepth) throw fail("너무 깊은 중첩");
        if (pos_ >= s_.size()) throw fail("값이 필요해요");
        const char c = s_[pos_];
        if (c == '"') return basicString();
        if (c == '\'') return literalString();
        if (c == '{') return inlineTable(depth, level);
        if (c == '[') {
            ++pos_;
            DocArray items;
            for (;;) {
                // Runs again after each comma, so "[1, 2, ]" finds the bracket at the top of the
                // loop and ends with two items.
                wsNl();
                if (at(']')) {
                    ++pos_;
                    return items;
                }
                items.push_back(value(depth + 1, level + 1));
                wsNl();
                if (at(',')) {
                    ++pos_;
                    continue;
                }
                if (at(']')) {
                    ++pos_;
                    return items;
                }
                throw fail(", 또는 ] 가 필요해요");
            }
        }
        return bare();
    }

    // Entered with pos_ on the opening brace. Blanks are skipped with ws and not wsNl, so a line
    // break between members is an error, unlike in arrays. After a comma another key is required.
    DocValue inlineTable(int depth, int level) {
        ++pos_;
        ws();
        DocObject table;
        if (at('}')) {
            ++pos_;
            return table;
        }
        ws();
        std::vector<std::string> parts = keyPath();
        for (;;) {
            ws();
            if (!at('=')) throw fail("= 가 필요해요");
            ++pos_;
            ws();
            // A dotted key adds one level for each part: in "{ a.b = 1 }" at level 2, the value is
            // read at level 4. The recursion depth still grows by one.
            DocValue member = value(depth + 1, level + static_cast<int>(parts.size()));
            walk(table, parts, parts.size() - 1)->set(parts.back(), std::move(member));
            ws();
            if (at(',')) {
                ++pos_;
                ws();
                parts = keyPath();
                continue;
            }
            if (at('}')) {
                ++pos_;
                return table;
            }
            throw fail(", 또는 } 가 필요해요");
        }
    }

    // Takes everything up to a delimiter, trims it, then tries the forms in turn: words, prefixed
    // integers, integers, decimals, dates. The first match wins and a text that fits none is an
    // error.
    DocValue bare() {
        const std::size_t start = pos_;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            // The carriage return is a stop so that CRLF line ends do not become part of the
            // value.
            if (c == ',' || c == ']' || c == '}' || c == '\n' || c == '#' || c == '\r') break;
            ++pos_;
        }
        const std::string text = Unicode::trimSpaces(s_.substr(start, pos_ - start));
        if (text == "true") return true;
        if (text == "false") return false;
        constexpr double inf = std::numeric_limits<double>::infinity();
        if (text == "inf" || text == "+inf") return inf;
        if (text == "-inf") return -inf;
        if (text == "nan" || text == "+nan" || text == "-nan") return std::numeric_limits<double>::quiet_NaN();
        // Digit separators are dropped for the number tests, so 1_000 is read as 1000. The date
        // test and the error message use the untouched text.
        std::string plain;
        for (char c : text)
            if (c != '_') plain.push_back(c);
        // "0xFF" loses its prefix and is parsed as FF in base 16, giving 255. When no integer
        // results, the text falls through to the later tests.
        for (auto [prefix, base] : {std::pair{"0x", 16}, std::pair{"0o", 8}, std::pair{"0b", 2}})
            if (plain.size() > 2 && plain.compare(0, 2, prefix) == 0)
                if (auto number = Numbers::parseInteger(std::string_view(plain).substr(2), base)) return *number;
        std::string_view unsigned_ = plain;
        if (!unsigned_.empty() && (unsigned_.front() == '+' || unsigned_.front() == '-')) unsigned_.remove_prefix(1);
        // The digits are checked without the sign, but parsed with it. If parseInteger yields
        // nothing, the next test can still take the text as a real, because tomlDecimal also
        // accepts plain digits.
        if (allDigits(unsigned_))
            if (auto number = Numbers::parseInteger(plain)) return *number;
        if (tomlDecimal(plain))
            if (auto number = Numbers::parseDecimal(plain)) return DocReal{number->value, std::move(number->lexeme)};
        if (dateOrTime(text)) return text;
        // Quotes at most 40 scalars of the value, cut between scalars so that the message does not
        // end in half a UTF-8 sequence.
        throw fail("알 수 없는 값: " + std::string(std::string_view(text).substr(0, prefixOf(text, 40))));
    }

    // Bytes of the first `count` scalars.
    static std::size_t prefixOf(std::string_view text, std::size_t count) {
        std::size_t at = 0;
        for (std::size_t n = 0; n < count && at < text.size(); ++n) at += Unicode::scalarAt(text, at).length;
        return at;
    }

    // Expects pos_ on the backslash and leaves it after the whole escape, returning the bytes it
    // stands for.
    std::string escape() {
        ++pos_;
        if (pos_ >= s_.size()) throw fail("이스케이프");
        const char c = s_[pos_++];
        switch (c) {
        case '"': return "\"";
        case '\\': return "\\";
        case 'b': return "\b";
        case 'e': return "\x1B";
        case 'f': return "\f";
        case 'n': return "\n";
        case 'r': return "\r";
        case 't': return "\t";
        case 'u':
        case 'U': {
            const std::size_t count = c == 'u' ? 4 : 8;
            if (pos_ + count > s_.size()) throw fail("유니코드 이스케이프");
            std::uint32_t code = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const int v = Numbers::hexValue(s_[pos_ + i]);
                if (v < 0) throw fail("유니코드 이스케이프");
                code = code * 16 + static_cast<std::uint32_t>(v);
            }
            // Surrogates and numbers beyond the Unicode range are not scalar values and have no
            // valid UTF-8 form.
            if (code >= 0x110000 || (code >= 0xD800 && code <= 0xDFFF)) throw fail("유니코드 이스케이프");
            pos_ += count;
            std::string out;
            Unicode::appendUTF8(out, code);
            return out;
        }
        default: {
            // c was already consumed, so the scalar starts one byte back; the whole of it is shown
            // even when it takes several bytes.
            std::string letter(s_.substr(pos_ - 1, Unicode::scalarAt(s_, pos_ - 1).length));
            throw fail("알 수 없는 이스케이프 \\" + letter);
        }
        }
    }

    // Three quotes open a multi-line string; a line break right after them is not content.
    bool openMultiLine(char quote) {
        // On a mismatch nothing is consumed, and the caller goes on with the single-line form. An
        // empty "" ends up there too, unless a third quote follows.
        if (s_.substr(pos_, 3) != std::string(3, quote)) return false;
        pos_ += 3;
        if (at('\r')) ++pos_;
        if (at('\n')) {
            ++pos_;
            ++line_;
        }
        return true;
    }

    // Three quotes close it; quotes right after them belong to the content.
    bool closeMultiLine(char quote, std::string& out) {
        if (s_.substr(pos_, 3) != std::string(3, quote)) return false;
        pos_ += 3;
        // The first three quotes count as the closing ones and the surplus is appended. Since all
        // are the same character the result is equal: five quotes at the end put two into the
        // content.
        while (at(quote)) {
            out.push_back(quote);
            ++pos_;
        }
        return true;
    }

    // Reads a double-quoted string, as a value or a key part, with escapes decoded. Both forms
    // start on the opening quote and end after the closing one.
    std::string basicString() {
        std::string out;
        if (openMultiLine('"')) {
            for (;;) {
                if (pos_ >= s_.size()) throw fail("닫히지 않은 문자열");
                const char c = s_[pos_];
                if (closeMultiLine('"', out)) return out;
                if (c == '\n') {
                    out.push_back('\n');
                    ++line_;
                    ++pos_;
                } else if (c == '\\') {
                    // A backslash with nothing but blanks before the line break joins lines: the
                    // break and all white space after it vanish, so "a \" followed by "   b" on
                    // the next line gives "a b". Otherwise pos_ has not moved and escape handles
                    // the backslash.
                    std::size_t after = pos_ + 1;
                    while (after < s_.size() && (s_[after] == ' ' || s_[after] == '\t')) ++after;
                    if (after < s_.size() && (s_[after] == '\r' || s_[after] == '\n')) {
                        pos_ = after;
                        while (pos_ < s_.size() &&
                               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) {
                            if (s_[pos_] == '\n') ++line_;
                            ++pos_;
                        }
                    } else {
                        out += escape();
                    }
                } else {
                    out.push_back(c);
                    ++pos_;
                }
            }
        }
        ++pos_;
        for (;;) {
            // A line feed ends the single-line form with an error, so a forgotten quote is
            // reported on its own line.
            if (pos_ >= s_.size() || s_[pos_] == '\n') throw fail("닫히지 않은 문자열");
            const char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                out += escape();
            } else {
                out.push_back(c);
                ++pos_;
            }
        }
    }

    // Single-quoted counterpart of basicString: backslashes are ordinary characters, so the
    // single-line form can copy its content as one slice.
    std::string literalString() {
        std::string out;
        if (openMultiLine('\'')) {
            for (;;) {
                if (pos_ >= s_.size()) throw fail("닫히지 않은 문자열");
                if (closeMultiLine('\'', out)) return out;
                if (s_[pos_] == '\n') ++line_;
                out.push_back(s_[pos_++]);
            }
        }
        ++pos_;
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != '\'' && s_[pos_] != '\n') ++pos_;
        if (pos_ >= s_.size() || s_[pos_] == '\n') throw fail("닫히지 않은 문자열");
        out.assign(s_.substr(start, pos_ - start));
        ++pos_;
        return out;
    }

    // A view, not a copy, so the text must outlive the parser.
    std::string_view s_;
    // Byte offset of the next unread character.
    std::size_t pos_ = 0;
    // Counted from 1 for error messages. Every step that consumes a line feed has to raise it,
    // including those inside multi-line strings.
    int line_ = 1;
};

// Narrower than what keyPath accepts: only ASCII letters, digits, '_' and '-' are written bare, so
// keys in other scripts come out through DocJSON::escape.
bool bareKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || digit(c) || c == '_' || c == '-')) return false;
    return true;
}

void appendKey(std::string& out, std::string_view key) {
    if (bareKey(key)) out += key;
    else DocJSON::escape(out, key, true);
}

// Renders a value on one line, recursing through arrays and tables. It appends to out, so nested
// values share one buffer.
void appendInline(std::string& out, const DocValue& value) {
    switch (value.kind()) {
    case DocValue::Kind::boolean: out += *value.boolean() ? "true" : "false"; return;
    case DocValue::Kind::integer: out += Numbers::decimal(*value.integer()); return;
    case DocValue::Kind::real: {
        const DocReal& real = *value.real();
        // The words nan and inf are used when there is no lexeme. A real that has one goes to
        // scalarText, even if its value is infinite.
        if (real.lexeme().empty() && std::isnan(real.value)) out += "nan";
        else if (real.lexeme().empty() && std::isinf(real.value)) out += real.value > 0 ? "inf" : "-inf";
        else out += value.scalarText();
        return;
    }
    case DocValue::Kind::string: DocJSON::escape(out, *value.string(), true); return;
    // Inside arrays and inline tables a null still needs a value in its place, so it becomes a
    // pair of quotes. Null members of a table written by emit turn into comments instead.
    case DocValue::Kind::null: out += "\"\""; return;
    case DocValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const DocValue& item : *value.array()) {
            if (!first) out += ", ";
            first = false;
            appendInline(out, item);
        }
        out.push_back(']');
        return;
    }
    case DocValue::Kind::object: {
        const DocObject& table = *value.object();
        if (table.empty()) {
            out += "{  }";
            return;
        }
        out += "{ ";
        bool first = true;
        for (const auto& [key, member] : table.pairs()) {
            if (!first) out += ", ";
            first = false;
            appendKey(out, key);
            out += " = ";
            appendInline(out, member);
        }
        out += " }";
        return;
    }
    }
}

// Tells whether an array can be written as [[x]] sections. An empty one cannot, because zero
// sections would drop the key; it is written inline, as is an array with any item that is not a
// table.
bool tableArray(const DocValue& value) {
    const DocArray* items = value.array();
    if (!items || items->empty()) return false;
    for (const DocValue& item : *items)
        if (!item.object()) return false;
    return true;
}

// Writes one table in two passes, plain members before subtables. The order matters: a key line
// after a [header] would belong to that header's table. Both passes use the same test, so each
// member is handled by exactly one of them.
void emit(std::string& out, const DocObject& table, std::string& header) {
    for (const auto& [key, value] : table.pairs()) {
        if (value.object() || tableArray(value)) continue;
        if (value.isNull()) {
            out += "# " + key + " = null\n";
            continue;
        }
        appendKey(out, key);
        out += " = ";
        appendInline(out, value);
        out.push_back('\n');
    }
    for (const auto& [key, value] : table.pairs()) {
        if (!value.object() && !tableArray(value)) continue;
        // header is one buffer shared by the whole recursion. With "a" in it, key b makes it "a.b"
        // for the nested call, and the resize at the end of the loop cuts it back to length 1 for
        // the next sibling.
        const std::size_t mark = header.size();
        if (!header.empty()) header.push_back('.');
        appendKey(header, key);
        if (const DocObject* inner = value.object()) {
            out += "\n[" + header + "]\n";
            emit(out, *inner, header);
        } else {
            for (const DocValue& item : *value.array()) {
                out += "\n[[" + header + "]]\n";
                // tableArray has checked that each item is a table, so object() is not null here.
                emit(out, *item.object(), header);
            }
        }
        header.resize(mark);
    }
}

} // namespace

// Throws DocError on malformed text. The parser is a temporary that views text only during this
// call.
DocObject parse(std::string_view text) { return Parser(text).document(); }

std::string inlineText(const DocValue& value) {
    std::string out;
    appendInline(out, value);
    return out;
}

// Writes a whole document. TOML needs a table at the top, so an array is placed under "items" and
// any other value that is not a table under "value".
std::string write(const DocValue& value) {
    // Declared outside the branch because root may point to it until emit is done.
    DocObject wrapped;
    const DocObject* root = value.object();
    if (!root) {
        wrapped.set(value.array() ? "items" : "value", value);
        root = &wrapped;
    }
    std::string out;
    std::string header;
    emit(out, *root, header);
    // emit puts a blank line before each header. When the root has no plain members that would
    // open the text, so {a: {b: 1}} starts with "[a]" once the first line feed is removed.
    if (!out.empty() && out.front() == '\n') out.erase(0, 1);
    return out;
}

} // namespace KestCore::DocTOML
