/*
 * Reads YAML text into a value tree and writes a tree back as block-style YAML. The Parser first
 * cuts the text into lines with their indents, then descends by indent: block() picks a sequence,
 * mapping or scalar, and the values inside them pass through anchored() and valueAfter(). The
 * methods share the cursor index_ and leave it on the first line they did not use; flow
 * collections are joined into flowText_ and read there by item() and token(). Writing goes through
 * emit(), while needsQuote() asks the reader's own typedScalar() whether a plain text would come
 * back as a string.
 */
#include "KestCore/Engines/Docs/Data/DocYAML.hpp"

#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Base/TreeDepth.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace KestCore::DocYAML {

namespace {

// Entries that one block sequence may hold; sequence() fails on the next one.
constexpr std::size_t maxItems = 9'999'999;
// Nesting allowed within one flow text, whose outermost bracket is at depth 0. item() also adds
// the block depth and checks the sum against maxTreeDepth.
constexpr int maxFlowDepth = 255;
// Aliases copy their anchors; past this many nodes a few hundred bytes could
// otherwise ask for billions.
constexpr std::size_t maxNodes = 10'000'000;
// The copies made for anchors and aliases, in nodes: a floor for small files
// and a share of the file's size for large ones. Each alias takes at least
// two bytes, so only anchors of hundreds of nodes used everywhere reach it,
// while a nesting bomb is stopped at tens of megabytes instead of hundreds.
constexpr std::size_t minCopies = 1'000'000;
constexpr std::size_t copiesPerByte = 8;

bool blank(char c) { return c == ' ' || c == '\t'; }

// substr() clamps to the text, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Space, tab and the other space separators at both ends.
std::string_view trimView(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The Unicode trim runs only if an end is a non-ASCII byte after the blanks are gone, which spares
// plain ASCII lines the decoding.
std::string trim(std::string_view text) {
    text = trimView(text);
    if (!text.empty() &&
        (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80))
        return Unicode::trimSpaces(text);
    return std::string(text);
}

// "-" alone or followed by a blank: a sequence entry.
bool isDash(std::string_view t) { return t == "-" || (t.size() >= 2 && t[0] == '-' && blank(t[1])); }

// One source line with its indent cut off and counted in columns. Block scalars and continued
// quoted scalars read text, where "#" may be content; the rest of the parser reads stripped, which
// has neither comment nor outer spaces. number starts at zero.
struct Line {
    int indent = 0;
    std::string text;
    int number = 0;
    std::string stripped;
};

struct Split {
    std::string key;
    std::string rest;
    // A quoted "<<" is a key like any other, never a merge.
    bool quoted = false;
};

// Removes the quotes and resolves what they escape. A text without a matching pair comes back
// unchanged, and so does a double-quoted one that the JSON reader refuses, quotes included.
std::string unquote(std::string_view t) {
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
        std::string out;
        std::string_view inner = t.substr(1, t.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out.push_back(inner[i]);
            // Skips the second of two apostrophes, so 'it''s' gives it's.
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        return out;
    }
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        std::string json;
        json.reserve(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            // JSON has no \' escape, so its backslash is dropped and the next round copies the
            // apostrophe.
            if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\'') continue;
            json.push_back(t[i]);
            if (t[i] == '\\' && i + 1 < t.size()) json.push_back(t[++i]);
        }
        try {
            DocValue value = DocJSON::parse(json);
            if (const std::string* s = value.string()) return *s;
        } catch (const DocError&) {}
    }
    return std::string(t);
}

// The closing quote of the quote at `open`: a backslash escapes inside double
// quotes, two apostrophes are one inside single quotes. The text's size when
// there is none.
std::size_t closingQuote(std::string_view t, std::size_t open) {
    const char quote = t[open];
    std::size_t i = open + 1;
    for (; i < t.size(); ++i) {
        if (quote == '"' && t[i] == '\\') {
            ++i;
            continue;
        }
        if (t[i] == quote) {
            if (quote == '\'' && i + 1 < t.size() && t[i + 1] == '\'') {
                ++i;
                continue;
            }
            return i;
        }
    }
    return t.size();
}

// Splits "key: value" at the first colon that a blank or the end of the text follows. "12:30" is
// therefore no key, and "a: b: c" gives the key "a" with the rest "b: c". A leading bracket marks
// a flow collection, so no key is looked for there.
std::optional<Split> keySplit(std::string_view t) {
    if (isDash(t)) return std::nullopt;
    if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
        const std::size_t i = closingQuote(t, 0);
        if (i >= t.size()) return std::nullopt;
        // After a quoted key the colon must follow the closing quote directly; otherwise the line
        // is a quoted scalar.
        if (i + 1 >= t.size() || t[i + 1] != ':') return std::nullopt;
        if (i + 2 < t.size() && !blank(t[i + 2])) return std::nullopt;
        return Split{unquote(t.substr(0, i + 1)), trim(t.substr(i + 2)), true};
    }
    if (t.empty() || t.front() == '[' || t.front() == '{') return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == ':' && (i + 1 == t.size() || blank(t[i + 1])))
            return Split{trim(t.substr(0, i)), trim(t.substr(i + 1))};
    return std::nullopt;
}

// Brackets still open, carried across the pieces of a joined flow text.
struct Balance {
    // Signed, because a stray closing bracket may take it below zero. balanced() accepts that too,
    // so flowJoined() stops there instead of taking in the rest of the file.
    long depth = 0;
    char quote = 0;
    void feed(std::string_view text) {
        for (char c : text) {
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                --depth;
            }
        }
    }
    bool balanced() const { return depth <= 0; }
};

// Types one scalar in a fixed order: quoted, null, boolean, special float, integer, decimal, and
// string when nothing else fits. It gives no value, and sets unclosed, just when an opening quote
// has no matching last character.
std::optional<DocValue> typedScalar(std::string_view raw, bool& unclosed) {
    const std::string text = trim(raw);
    unclosed = false;
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        if (text.size() >= 2 && text.back() == text.front()) return DocValue(unquote(text));
        unclosed = true;
        return std::nullopt;
    }
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return DocValue();
    if (text == "true" || text == "True" || text == "TRUE") return DocValue(true);
    if (text == "false" || text == "False" || text == "FALSE") return DocValue(false);
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (text == ".inf" || text == ".Inf" || text == "+.inf") return DocValue(inf);
    if (text == "-.inf" || text == "-.Inf") return DocValue(-inf);
    if (text == ".nan" || text == ".NaN") return DocValue(std::numeric_limits<double>::quiet_NaN());
    {
        std::string_view digits = text;
        // front() is valid here, since an empty text has already returned as null.
        if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
        bool allDigits = !digits.empty();
        for (char c : digits) allDigits &= c >= '0' && c <= '9';
        // A run of digits that parseInteger() refuses falls through and is offered to
        // parseDecimal() below.
        if (allDigits)
            if (auto value = Numbers::parseInteger(text)) return DocValue(*value);
    }
    // The prefix is cut before parsing in its base: 0x1F gives 31, and 0o17 below gives 15.
    if (startsWith(text, "0x") && text.size() > 2)
        if (auto value = Numbers::parseInteger(std::string_view(text).substr(2), 16)) return DocValue(*value);
    if (startsWith(text, "0o") && text.size() > 2)
        if (auto value = Numbers::parseInteger(std::string_view(text).substr(2), 8)) return DocValue(*value);
    // The lexeme goes along with the double, so appendScalar() can write the number from its
    // original spelling.
    if (auto number = Numbers::parseDecimal(text)) return DocValue(DocReal{number->value, std::move(number->lexeme)});
    return DocValue(text);
}

class Parser {
public:
    // The copy budget is eight nodes per byte, held between two bounds: up to 125,000 bytes the
    // floor of 1,000,000 applies, and from 1,250,000 bytes on the cap of 10,000,000.
    explicit Parser(std::string_view text)
        : maxCopies_(std::min(maxNodes, std::max(minCopies, copiesPerByte * text.size()))) {
        prepare(text);
    }

    // Blank and comment lines at the start are skipped, and a text with nothing else is null. The
    // first line with content sets the base indent, so a document indented as a whole reads like
    // one at column zero.
    DocValue document() {
        std::size_t first = 0;
        while (first < lines_.size() && lines_[first].stripped.empty()) ++first;
        if (first == lines_.size()) return nullptr;
        index_ = first;
        return block(lines_[first].indent);
    }

private:
    // Reports the line under the cursor, or the last line once the cursor has passed the end.
    // Stored numbers start at zero, hence the + 1.
    [[noreturn]] void fail(const std::string& message) const {
        int number = 1;
        if (!lines_.empty()) number = (index_ < lines_.size() ? lines_[index_] : lines_.back()).number + 1;
        throw DocError("YAML 형식 오류 (" + Numbers::decimal(number) + "번째 줄): " + message);
    }

    // Stores the lines of the first document. content turns true at the first line with more than
    // a comment, after which "---" ends the reading; taken turns true at the first stored line,
    // after which "%" no longer marks a directive.
    void prepare(std::string_view text) {
        bool content = false;
        bool taken = false;
        int number = 0;
        // The number advances on skipped lines too, so error messages count lines as they stand in
        // the file.
        for (std::size_t at = 0; at < text.size(); ++number) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view raw = text.substr(at, end - at);
            at = end + 1;
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            if (number == 0 && startsWith(raw, "\xEF\xBB\xBF")) raw.remove_prefix(3);
            if (!taken && startsWith(raw, "%")) continue;
            if (startsWith(raw, "---")) {
                if (content) break;
                std::string rest = trim(raw.substr(3));
                if (!rest.empty() && rest.front() != '#') {
                    // A value on the marker line itself becomes a line at column zero, so "--- a:
                    // 1" reads like "a: 1".
                    add(0, rest, number);
                    content = true;
                    taken = true;
                }
                continue;
            }
            if (startsWith(raw, "...")) break;
            // Tabs count as two spaces only where they indent; in content they stay.
            int indent = 0;
            std::size_t i = 0;
            for (; i < raw.size() && blank(raw[i]); ++i) indent += raw[i] == '\t' ? 2 : 1;
            add(indent, raw.substr(i), number);
            taken = true;
            content |= !lines_.back().stripped.empty();
        }
    }

    void add(int indent, std::string_view text, int number) {
        Line line{indent, std::string(text), number, {}};
        line.stripped = stripComment(line.text);
        lines_.push_back(std::move(line));
    }

    bool more() const { return index_ < lines_.size(); }
    const std::string& stripped() const { return lines_[index_].stripped; }

    void skipBlank() {
        while (more() && stripped().empty()) ++index_;
    }

    struct Depth {
        // The check comes before the increment: when fail() throws here the destructor does not
        // run, and depth_ must still be unchanged.
        explicit Depth(Parser& parser) : parser(parser) {
            if (parser.depth_ >= maxTreeDepth) parser.fail("너무 깊은 중첩");
            ++parser.depth_;
        }
        ~Depth() { --parser.depth_; }
        Parser& parser;
    };

    // Finished nodes pass through here to be counted, as anchored() takes the size of a value from
    // how far nodes_ has moved. A node built without it would make alias copies look cheaper than
    // they are.
    DocValue made(DocValue value) {
        ++nodes_;
        return value;
    }

    DocValue scalar(std::string_view text) {
        bool unclosed = false;
        auto value = typedScalar(text, unclosed);
        if (!value) fail("닫히지 않은 따옴표");
        return made(std::move(*value));
    }

    // Reads whatever starts at the next line with content. A sequence or mapping takes that line's
    // real indent; the parameter only says how far left a plain scalar may continue.
    DocValue block(int indent) {
        skipBlank();
        if (!more()) return made(nullptr);
        std::string t = stripped();
        if (isDash(t)) return sequence(lines_[index_].indent);
        if (keySplit(t)) return mapping(lines_[index_].indent);
        // The cursor passes the first line before the joining starts, because both ways of joining
        // append from the line under it.
        ++index_;
        if (t.front() == '[' || t.front() == '{') return flowJoined(std::move(t));
        // Plain text runs on, joined by single spaces, until an empty line, a smaller indent or a
        // line that is a key of its own.
        while (more() && !stripped().empty() && lines_[index_].indent >= indent && !keySplit(stripped())) {
            t.push_back(' ');
            t.append(stripped());
            ++index_;
        }
        return scalar(t);
    }

    DocValue flowJoined(std::string t) {
        Balance balance;
        balance.feed(t);
        while (!balance.balanced() && more()) {
            t.push_back(' ');
            t += stripped();
            // Just the new piece is fed, since Balance keeps its state between calls; feeding the
            // whole text again would count its brackets twice.
            balance.feed(" " + stripped());
            ++index_;
        }
        // One buffer is enough, because item() and token() never go back to reading lines and so
        // cannot start a second flow text.
        flowText_ = t;
        flowPos_ = 0;
        return item(0);
    }

    DocValue sequence(int indent) {
        Depth guard(*this);
        DocArray items;
        for (;;) {
            skipBlank();
            // A line at another indent ends this sequence and stays under the cursor for the
            // caller to judge.
            if (!more() || lines_[index_].indent != indent) break;
            Line& line = lines_[index_];
            if (!isDash(line.stripped)) break;
            // Where the item's own text starts, tabs counted as two columns.
            std::size_t start = 1;
            // In "-   a: 1" at indent 0 the loop adds three blanks to column 1, giving column 4,
            // so further keys of that item must stand at column 4 as well.
            int column = indent + 1;
            for (; start < line.stripped.size() && blank(line.stripped[start]); ++start)
                column += line.stripped[start] == '\t' ? 2 : 1;
            const std::string_view itemText = std::string_view(line.stripped).substr(start);
            // An item starting with an anchor or alias goes to anchored() instead, as keySplit()
            // would read "&x a: 1" as the key "&x a".
            if (!itemText.empty() && itemText.front() != '&' && itemText.front() != '*' && keySplit(itemText)) {
                rewrite(column, start);
                items.push_back(mapping(column));
            } else if (isDash(itemText)) {
                // Checked before the line is cut, so a line of a million dashes fails at once.
                if (depth_ + 1 >= maxTreeDepth) fail("너무 깊은 중첩");
                rewrite(indent + 2, start);
                items.push_back(sequence(indent + 2));
            } else {
                std::string text = trim(itemText);
                ++index_;
                // Passes false, because a dash in this same column is the next item and not the
                // value of an empty one.
                items.push_back(anchored(std::move(text), indent, false));
            }
            if (items.size() > maxItems) fail("항목이 너무 많아요");
        }
        return made(std::move(items));
    }

    // The current line becomes the item's own text at its column. Cut in
    // place: the text after a dash is already free of its comment.
    void rewrite(int indent, std::size_t start) {
        Line& line = lines_[index_];
        line.indent = indent;
        line.stripped.erase(0, start);
        line.text.assign(line.stripped);
    }

    DocValue mapping(int indent) {
        Depth guard(*this);
        DocObject members;
        for (;;) {
            skipBlank();
            if (!more()) break;
            const Line& line = lines_[index_];
            if (line.indent < indent) break;
            // Deeper lines that belong to a value were used up while reading it, so one met here
            // belongs to nothing.
            if (line.indent > indent) fail("들여쓰기가 맞지 않아요");
            auto split = keySplit(line.stripped);
            if (!split) {
                if (isDash(line.stripped)) break;
                fail("키: 값 형식이 아니에요");
            }
            ++index_;
            // Passes true, because YAML lets the sequence under a key stand in the key's own
            // column.
            DocValue value = anchored(split->rest, indent, true);
            // Merged members fill in just the keys not yet present, and a key written later
            // replaces a merged one through set(). With {a: 1, b: 2} merged, "b: 3" wins both
            // before and after the merge line.
            if (split->key == "<<" && !split->quoted) {
                if (DocObject* merged = value.object())
                    for (auto& [key, member] : merged->pairs())
                        if (!members.find(key)) members.set(key, std::move(member));
                continue;
            }
            members.set(split->key, std::move(value));
        }
        return made(std::move(members));
    }

    // Takes an anchor and then a tag off the front of a value before reading it. The tag is
    // dropped and the value is typed by its text; a text starting with "!=" is content, not a tag.
    DocValue anchored(std::string text, int parentIndent, bool sameIndentSequence) {
        std::optional<std::string> anchor;
        if (!text.empty() && text.front() == '&') {
            std::size_t end = 1;
            while (end < text.size() && !blank(text[end])) ++end;
            anchor = text.substr(1, end - 1);
            text = trim(std::string_view(text).substr(end));
        }
        if (startsWith(text, "!!") || (startsWith(text, "!") && !startsWith(text, "!="))) {
            std::size_t end = 0;
            while (end < text.size() && !blank(text[end])) ++end;
            text = trim(std::string_view(text).substr(end));
        }
        // The difference after reading is the size of the value, including what aliases inside it
        // expanded to.
        const std::size_t before = nodes_;
        DocValue value = valueAfter(std::move(text), parentIndent, sameIndentSequence);
        if (anchor) {
            // The anchor keeps its own copy for later aliases.
            const std::size_t nodes = nodes_ - before;
            copy(nodes);
            // Stored once the value is whole, so an alias within its own anchor finds an earlier
            // anchor of that name or null, and no cycle can form. A repeated name replaces the
            // earlier anchor.
            anchors_[*anchor] = Anchor{value, nodes};
        }
        return value;
    }

    // An unknown name reads as null. A known one is charged by its stored size without walking it:
    // an anchor of 1,000 nodes used three times adds 3,000 to nodes_ and, with the anchor's own
    // copy, 4,000 to copies_.
    DocValue alias(std::string_view name) {
        auto found = anchors_.find(std::string(name));
        if (found == anchors_.end()) return made(nullptr);
        copy(found->second.nodes);
        nodes_ += found->second.nodes;
        if (nodes_ > maxNodes) fail("별칭 확장이 너무 커요");
        return found->second.value;
    }

    // Counted before the copy is made, so a refused one costs nothing.
    void copy(std::size_t nodes) {
        copies_ += nodes;
        if (copies_ > maxCopies_) fail("별칭 확장이 너무 커요");
    }

    // Reads the value after a key or dash: p is the indent of that parent, and s says whether a
    // sequence in the parent's own column counts as the value. The first character picks the form.
    DocValue valueAfter(std::string text, int p, bool s) {
        if (!text.empty() && text.front() == '*') return alias(std::string_view(text).substr(1));
        if (!text.empty() && (text.front() == '|' || text.front() == '>')) return blockScalar(text, p);
        if (text.empty()) {
            skipBlank();
            if (!more()) return made(nullptr);
            const Line& line = lines_[index_];
            if (line.indent > p) return block(line.indent);
            if (s && line.indent == p && isDash(line.stripped)) return block(line.indent);
            // The next line belongs to the parent or further out, so in "a:" followed by "b: 1"
            // the value of "a" is null.
            return made(nullptr);
        }
        if (text.front() == '[' || text.front() == '{') return flowJoined(std::move(text));
        if (text.front() == '"') {
            if (text.size() < 2 || text.back() != '"' || endsWith(text, "\\\"")) {
                while (more()) {
                    text.push_back(' ');
                    // Read from text and not stripped, since a "#" inside the quotes is content.
                    text.append(trim(lines_[index_].text));
                    ++index_;
                    if (text.back() == '"') break;
                }
            }
        } else if (text.front() == '\'') {
            continueSingleQuoted(text);
        } else {
            // Continuation lines must be indented deeper than the parent, and a key or a dash ends
            // the scalar.
            while (more() && !stripped().empty() && lines_[index_].indent > p && !keySplit(stripped()) &&
                   !isDash(stripped())) {
                text.push_back(' ');
                text.append(stripped());
                ++index_;
            }
        }
        return scalar(text);
    }

    // A single-quoted scalar runs on over the next lines until its closing
    // apostrophe, as writers fold long strings: a line break reads as a
    // space, an empty line as a line break, and each line's outer spaces go.
    void continueSingleQuoted(std::string& text) {
        // Kept across rounds, so the search for the closing apostrophe goes on where it stopped
        // and a long scalar is scanned once.
        std::size_t at = 1;
        auto closed = [&] {
            for (; at < text.size(); ++at) {
                if (text[at] != '\'') continue;
                if (at + 1 < text.size() && text[at + 1] == '\'') {
                    ++at;
                    continue;
                }
                return true;
            }
            return false;
        };
        bool broken = false;
        bool ran = false;
        while (!closed() && more()) {
            ran = true;
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
            // Removing trailing blanks may have left the position past the end of the text.
            at = std::min(at, text.size());
            const std::string next = trim(lines_[index_].text);
            ++index_;
            if (next.empty()) {
                // An empty line gives the break itself, and broken then holds back the joining
                // space: 'a, an empty line and b' read as a, line break, b.
                text.push_back('\n');
                broken = true;
                continue;
            }
            if (!broken) text.push_back(' ');
            broken = false;
            text.append(next);
        }
        // A comment after the closing apostrophe of a continued scalar.
        if (ran && at + 1 < text.size()) {
            const std::string rest = trim(std::string_view(text).substr(at + 1));
            // Text after the apostrophe that is not a comment stays, for scalar() to judge the
            // whole.
            if (rest.empty() || rest.front() == '#') text.resize(at + 1);
        }
    }

    DocValue blockScalar(const std::string& header, int p) {
        const bool folded = header.front() == '>';
        enum { clip, strip, keep } chomp = clip;
        if (header.find('-') != std::string::npos) chomp = strip;
        else if (header.find('+') != std::string::npos) chomp = keep;
        std::vector<std::string> pieces;
        // The first line with text sets the base indent, and a negative value means none has been
        // seen yet.
        int base = -1;
        while (more()) {
            const Line& line = lines_[index_];
            // A line of blanks has empty text whatever its indent, so it does not end the block.
            if (line.text.empty()) {
                pieces.emplace_back();
            } else {
                if (base < 0) base = line.indent;
                if (line.indent < base || line.indent <= p) break;
                // Indent beyond the base is content and is put back as spaces: with base 4, a line
                // at 6 gets two.
                pieces.push_back(std::string(static_cast<std::size_t>(line.indent - base), ' ') + line.text);
            }
            ++index_;
        }
        // Empty lines at the end are counted and taken off, because the chomping mode alone
        // decides what becomes of them.
        std::size_t trailing = 0;
        while (!pieces.empty() && pieces.back().empty()) {
            pieces.pop_back();
            ++trailing;
        }
        std::string out;
        if (!folded) {
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (i) out.push_back('\n');
                out += pieces[i];
            }
        } else if (!pieces.empty()) {
            std::string joined = pieces[0];
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                const std::string& previous = pieces[i - 1];
                const std::string& piece = pieces[i];
                // Folding joins two lines by a space only if both have text and neither is
                // indented further; otherwise the break stays.
                const bool space =
                    !piece.empty() && !previous.empty() && piece.front() != ' ' && previous.front() != ' ';
                joined.push_back(space ? ' ' : '\n');
                joined += piece;
            }
            for (std::size_t i = 0; i < joined.size(); ++i) {
                out.push_back(joined[i]);
                // An empty line between two texts left two breaks in joined, one on each side of
                // it, and they stand for one: "a", "", "b" gives a, one break, b.
                if (joined[i] == '\n' && i + 1 < joined.size() && joined[i + 1] == '\n') ++i;
            }
        }
        // Keeping adds the last text line's own break to the counted empty lines, so two empty
        // lines after "x" give three breaks. Clipping gives one break, or none when the block has
        // no text.
        if (chomp == keep) out.append(trailing + 1, '\n');
        else if (chomp == clip && !pieces.empty()) out.push_back('\n');
        return made(std::move(out));
    }

    // --- flow collections, over flowText_ from flowPos_

    void skipFlowBlanks() {
        while (flowPos_ < flowText_.size() && blank(flowText_[flowPos_])) ++flowPos_;
    }
    bool flowEnd() const { return flowPos_ >= flowText_.size(); }

    DocValue item(int depth) {
        // Flow nesting does not raise depth_, so both depths are added to bound the whole
        // recursion.
        if (depth > maxFlowDepth || depth_ + depth >= maxTreeDepth) fail("너무 깊은 중첩");
        skipFlowBlanks();
        // A text that ends early gives null here, and the collection around it then fails for want
        // of its closing bracket.
        if (flowEnd()) return made(nullptr);
        const char c = flowText_[flowPos_];
        if (c == '[') {
            ++flowPos_;
            DocArray items;
            for (;;) {
                skipFlowBlanks();
                // Tested before reading an item, so [] is empty and the comma in [a, ] adds no
                // null.
                if (!flowEnd() && flowText_[flowPos_] == ']') {
                    ++flowPos_;
                    return made(std::move(items));
                }
                items.push_back(item(depth + 1));
                skipFlowBlanks();
                if (!flowEnd() && flowText_[flowPos_] == ',') {
                    ++flowPos_;
                    continue;
                }
                if (!flowEnd() && flowText_[flowPos_] == ']') {
                    ++flowPos_;
                    return made(std::move(items));
                }
                fail("] 가 필요해요");
            }
        }
        if (c == '{') {
            ++flowPos_;
            DocObject members;
            for (;;) {
                skipFlowBlanks();
                if (!flowEnd() && flowText_[flowPos_] == '}') {
                    ++flowPos_;
                    return made(std::move(members));
                }
                DocValue key = token(true, true);
                // A key token is a string unless the text has ended, so this catches an unfinished
                // mapping.
                if (!key.string()) fail("키가 필요해요");
                skipFlowBlanks();
                DocValue value;
                if (!flowEnd() && flowText_[flowPos_] == ':') {
                    ++flowPos_;
                    value = item(depth + 1);
                } else {
                    // A key without a colon has a null value, as both keys have in {a, b}.
                    value = made(nullptr);
                }
                members.set(*key.string(), std::move(value));
                if (flowEnd()) fail("} 가 필요해요");
                skipFlowBlanks();
                if (!flowEnd() && flowText_[flowPos_] == ',') {
                    ++flowPos_;
                    continue;
                }
                if (!flowEnd() && flowText_[flowPos_] == '}') {
                    ++flowPos_;
                    return made(std::move(members));
                }
                fail("} 가 필요해요");
            }
        }
        return token(false, false);
    }

    DocValue token(bool stopAtColon, bool keyPosition) {
        skipFlowBlanks();
        if (flowEnd()) return made(nullptr);
        const char first = flowText_[flowPos_];
        if (first == '"' || first == '\'') {
            const std::size_t i = closingQuote(flowText_, flowPos_);
            // closingQuote() gives the text's size for an unclosed quote, so one past it must be
            // clamped.
            const std::size_t end = std::min(i + 1, flowText_.size());
            std::string quoted = flowText_.substr(flowPos_, end - flowPos_);
            flowPos_ = end;
            return made(unquote(quoted));
        }
        // A plain token ends at a comma or closing bracket, and a key also at a colon that a blank
        // or the end follows: {a: 1} has the key "a", but {a:1} the key "a:1".
        std::size_t i = flowPos_;
        for (; i < flowText_.size(); ++i) {
            const char c = flowText_[i];
            if (c == ',' || c == ']' || c == '}') break;
            if (stopAtColon && c == ':' && (i + 1 == flowText_.size() || blank(flowText_[i + 1]))) break;
        }
        std::string text = trim(std::string_view(flowText_).substr(flowPos_, i - flowPos_));
        flowPos_ = i;
        // Keys stay text, so {1: x} has the key "1" and not an integer.
        if (keyPosition) return made(std::move(text));
        if (!text.empty() && text.front() == '*') return alias(std::string_view(text).substr(1));
        return scalar(text);
    }

    struct Anchor {
        DocValue value;
        std::size_t nodes = 0;
    };

    // Filled by prepare() and not resized afterwards, so references to a line stay valid while
    // nested values are read; only rewrite() changes a line.
    std::vector<Line> lines_;
    std::size_t index_ = 0;
    std::unordered_map<std::string, Anchor> anchors_;
    // Block sequences and mappings now open, kept by Depth.
    int depth_ = 0;
    std::size_t nodes_ = 0;
    std::size_t copies_ = 0;
    std::size_t maxCopies_;
    std::string flowText_;
    std::size_t flowPos_ = 0;
};

} // namespace

// A quote opens just at the start or after a blank, an opening bracket, a colon or a comma, so the
// apostrophe in "don't" is a letter. Likewise "#" needs the start or a blank before it, and "a#b"
// stays whole.
std::string stripComment(std::string_view line) {
    char quote = 0;
    char previous = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if ((c == '"' || c == '\'') && (i == 0 || blank(previous) || previous == '[' || previous == '{' ||
                                               previous == ':' || previous == ',')) {
            quote = c;
        } else if (c == '#' && (i == 0 || blank(previous))) {
            return trim(line.substr(0, i));
        }
        previous = c;
    }
    return trim(line);
}

// A parser serves one text, since its cursor, anchors and counters are not reset.
DocValue parse(std::string_view text) { return Parser(text).document(); }

// --- writing

namespace {

// Plain texts that readers of the older YAML (1.1) type as something else:
// its booleans (y and n included, which some readers honour), nulls, integers
// with underscores, base prefixes, leading-zero octal and base 60, floats,
// dates and timestamps, and the merge and value keys.
bool olderYamlTyped(std::string_view s) {
    // No alternative of the pattern starts with another character, so most texts skip the
    // expression. A new alternative needs its first character added here. The text must not be
    // empty.
    if (std::string_view("yYnNtTfFoO~<=+-.0123456789").find(s.front()) == std::string_view::npos) return false;
    static const std::optional<Regex> pattern =
        Regex::compile("^(?:y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
                       "|~|null|Null|NULL"
                       "|[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
                       "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+"
                       "|[-+]?[0-9][0-9_]*\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?"
                       "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
                       "|[0-9]{4}-[0-9]{2}-[0-9]{2}"
                       "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]*)?"
                       "(?:[ \\t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?"
                       "|<<|=)$");
    // If the expression did not compile, the text counts as typed and gets quotes, which costs
    // nothing but looks.
    return !pattern || pattern->firstMatch(s).has_value();
}

// Line and paragraph separators end lines there; U+FFFE and U+FFFF it refuses.
bool olderYamlBreaks(std::string_view s) {
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]), d = static_cast<unsigned char>(s[i + 1]),
                            e = static_cast<unsigned char>(s[i + 2]);
        if ((c == 0xE2 && d == 0x80 && (e == 0xA8 || e == 0xA9)) || (c == 0xEF && d == 0xBF && e >= 0xBE)) return true;
    }
    return false;
}

} // namespace

bool needsQuote(std::string_view s) {
    if (s.empty()) return true;
    // The reader trims plain text, so outer spaces survive only in quotes.
    if (trim(s) != s) return true;
    // Needed beside the typedScalar() test below, which takes words such as "yes" and "off" for
    // strings.
    static constexpr std::string_view words[] = {"true", "false", "null",  "~",    "yes", "no", "on",
                                                 "off",  "True",  "False", "Null", "Yes", "No"};
    for (auto word : words)
        if (s == word) return true;
    bool unclosed = false;
    auto typed = typedScalar(s, unclosed);
    if (!typed || !typed->string()) return true;
    // These characters have a meaning of their own at the start of a value; elsewhere just the
    // pairs tested next do.
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(s.front()) != std::string_view::npos) return true;
    if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos || s.back() == ':')
        return true;
    if (olderYamlTyped(s) || olderYamlBreaks(s)) return true;
    // A document marker where a key or a document's only value starts.
    if (s.starts_with("...") || s.starts_with("---")) return true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Line breaks and tabs count here too, so a text of several lines is quoted wherever
        // emit() does not write it as a block.
        if (c < 0x20 || c == 0x7F) return true;
        // C1 controls, U+0080 to U+009F.
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
    }
    return false;
}

namespace {

void appendString(std::string& out, std::string_view s) {
    if (needsQuote(s)) DocJSON::escape(out, s, true);
    else out += s;
}

void appendScalar(std::string& out, const DocValue& value) {
    switch (value.kind()) {
    case DocValue::Kind::boolean: out += *value.boolean() ? "true" : "false"; return;
    case DocValue::Kind::integer: out += Numbers::decimal(*value.integer()); return;
    case DocValue::Kind::real: {
        const DocReal& real = *value.real();
        std::string text;
        if (!real.lexeme().empty()) text = real.lexeme();
        else if (std::isnan(real.value)) text = ".nan";
        else if (std::isinf(real.value)) text = real.value > 0 ? ".inf" : "-.inf";
        else text = Numbers::dataText(real.value);
        // Readers of the older YAML take an exponent only after a point and with a sign.
        const std::size_t e = text.find_first_of("eE");
        // The sign goes in first: it lands after the "e", so that position still holds for the
        // insertion before it. "1e5" becomes "1e+5" and then "1.0e+5".
        if (e != std::string::npos && e + 1 < text.size() && text[e + 1] != '-' && text[e + 1] != '+')
            text.insert(e + 1, "+");
        if (e != std::string::npos && text.find('.') == std::string::npos) text.insert(e, ".0");
        out += text;
        return;
    }
    case DocValue::Kind::string: appendString(out, *value.string()); return;
    case DocValue::Kind::null: out += "null"; return;
    // emit() sends only empty containers here; scalar() may pass full ones.
    case DocValue::Kind::array:
    case DocValue::Kind::object: DocJSON::write(out, value, false, 0); return;
    }
}

// Whether a literal block of the text reads back as the same text.
bool blockReadsBack(std::string_view s) {
    if (s.find('\n') == std::string_view::npos || s.back() == ' ') return false;
    std::string_view body = s;
    while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    // A text of line breaks alone would give the reader no line to take the base indent from.
    if (body.empty()) return false;
    bool firstText = true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = body.find('\n', start);
        std::string_view piece =
            body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A line of blanks only reads back as an empty line.
        if (!piece.empty() && piece.find_first_not_of(' ') == std::string_view::npos) return false;
        if (!piece.empty() && firstText) {
            // The reader takes the base indent from this line, so its leading space would be lost
            // as indentation.
            if (piece.front() == ' ') return false;
            firstText = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return false;
    }
    return !olderYamlBreaks(s);
}

// Writes a value as whole lines at two spaces per level. Non-empty containers nest as blocks,
// while empty ones and scalars fit on the line of their dash or key.
void emit(std::string& out, const DocValue& value, int level) {
    const std::string pad(static_cast<std::size_t>(level) * 2, ' ');
    if (const DocArray* items = value.array()) {
        if (items->empty()) {
            out += pad + "[]\n";
            return;
        }
        for (const DocValue& item : *items) {
            if (item.array() && !item.array()->empty()) {
                out += pad + "-\n";
                emit(out, item, level + 1);
            } else if (item.object() && !item.object()->empty()) {
                std::string inner;
                emit(inner, item, level + 1);
                out += pad + "- ";
                // The mapping was written one level deeper, and its first indent is cut off to
                // make room for the dash. At level 1 the pad and "- " are four characters, just as
                // many as are cut, so the later keys line up.
                out.append(inner, static_cast<std::size_t>(level + 1) * 2);
            } else {
                out += pad + "- ";
                appendScalar(out, item);
                out.push_back('\n');
            }
        }
        return;
    }
    if (const DocObject* members = value.object()) {
        if (members->empty()) {
            out += pad + "{}\n";
            return;
        }
        for (const auto& [key, member] : members->pairs()) {
            out += pad;
            appendString(out, key);
            if (member.object() && !member.object()->empty()) {
                out += ":\n";
                emit(out, member, level + 1);
            } else if (member.array() && !member.array()->empty()) {
                out += ":\n";
                // Written in the key's own column, which valueAfter() accepts for sequences under
                // a key.
                emit(out, member, level);
            } else if (member.string() && blockReadsBack(*member.string())) {
                std::string_view text = *member.string();
                std::size_t finals = 0;
                while (finals < text.size() && text[text.size() - 1 - finals] == '\n') ++finals;
                // The header tells the reader how to end the text: "|-" for no final break, "|"
                // for one, "|+" for more.
                out += finals == 0 ? ": |-\n" : finals == 1 ? ": |\n" : ": |+\n";
                // The loop ends its last line with a break of its own, so one is taken off first.
                // "a" with two breaks is written as "|+", a line "a" and a blank line, and
                // blockScalar() turns that one trailing line into two breaks again.
                if (finals) text.remove_suffix(1);
                for (std::size_t start = 0;;) {
                    std::size_t end = text.find('\n', start);
                    out += pad + "  ";
                    out += text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
                    out.push_back('\n');
                    if (end == std::string_view::npos) break;
                    start = end + 1;
                }
            } else {
                out += ": ";
                appendScalar(out, member);
                out.push_back('\n');
            }
        }
        return;
    }
    out += pad;
    appendScalar(out, value);
    out.push_back('\n');
}

} // namespace

// The one-line form of a value, without indent or line end.
std::string scalar(const DocValue& value) {
    std::string out;
    appendScalar(out, value);
    return out;
}

// Starts at level 0, so the text begins in the first column and, when it is not empty, ends with a
// line break.
std::string write(const DocValue& value) {
    std::string out;
    emit(out, value, 0);
    return out;
}

} // namespace KestCore::DocYAML
