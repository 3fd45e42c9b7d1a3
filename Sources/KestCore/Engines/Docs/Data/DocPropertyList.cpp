/*
 * Reads a property list in any of three encodings into a DocPlist tree and writes such a tree back
 * as XML. read picks the reader by the leading bytes: Binary for "bplist", readXML for XML
 * openings, and Text for the rest, which must be valid UTF-8. The readers build the tree by
 * recursion, passing the depth down and counting nodes in a Budget that lasts for one read, so
 * nesting and total size stay bounded however the input is built. What they refuse ends in fail,
 * and readXML turns parser errors into the same DocError. Writing is a separate recursion through
 * emit and needs no reader state.
 */
#include "KestCore/Engines/Docs/Data/DocPropertyList.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"
#include "KestCore/Platform/Xml/XmlText.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace KestCore::DocPropertyList {

namespace {

constexpr const char* unreadable = "속성 목록(plist)을 읽지 못했어요.";
// Seconds from 1970 to the reference date of property-list dates, 2001-01-01.
constexpr std::int64_t referenceEpoch = 978'307'200;

// Being noreturn lets callers end a branch here without a return value, as the default case in
// Binary::object does.
[[noreturn]] void fail() { throw DocError(unreadable); }

// Counts values as they are built, not as they are stored: a binary object referred to a thousand
// times costs a thousand. Exactly maxNodes values pass and the next one throws.
struct Budget {
    std::int64_t nodes = 0;
    void count() {
        if (++nodes > maxNodes) fail();
    }
};

// Takes big-endian 16-bit units. A surrogate pair joins into one code point: D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
void appendUTF16(std::string& out, std::string_view bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit =
            (char32_t(static_cast<unsigned char>(bytes[i])) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        // The i + 3 test makes sure a whole second unit is there before it is read.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low =
                (char32_t(static_cast<unsigned char>(bytes[i + 2])) << 8) | static_cast<unsigned char>(bytes[i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                Unicode::appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Together with the loop's own step this passes four bytes, so the low surrogate
                // is not read again by itself.
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner has no UTF-8 form, so U+FFFD takes its place and the
        // rest of the string survives.
        Unicode::appendUTF8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
    }
}

// ---- binary

class Binary {
public:
    // Checks the trailer once, so the other methods can rely on it: the sizes are 1 to 8, top_ is
    // a real index, and the whole offset table lies between the 8-byte header and the trailer.
    explicit Binary(std::string_view bytes) : bytes_(bytes) {
        if (bytes.size() < 8 + 32) fail();
        const std::string_view trailer = bytes.substr(bytes.size() - 32);
        offsetSize_ = static_cast<unsigned char>(trailer[6]);
        refSize_ = static_cast<unsigned char>(trailer[7]);
        count_ = number(trailer.substr(8, 8));
        top_ = number(trailer.substr(16, 8));
        tableAt_ = number(trailer.substr(24, 8));
        // Must come before the division below, which a zero offset size would break. The upper
        // bound keeps each number within 64 bits.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) fail();
        const std::uint64_t end = bytes.size() - 32;
        if (count_ < 1 || top_ >= count_ || tableAt_ < 8 || tableAt_ > end) fail();
        // Divides instead of multiplying, since count_ * offsetSize_ could wrap. With the table at
        // 60, end at 68 and one-byte offsets, at most 8 objects fit. This also ties the size of
        // onPath_ to the size of the file.
        if (count_ > (end - tableAt_) / offsetSize_) fail();
        // A reference that cannot name every object would make some unreachable, never harmful; a
        // reference wider than needed is fine.
        onPath_.assign(count_, 0);
    }

    DocPlist top() { return object(top_, 0); }

private:
    // Big-endian. More than eight bytes would push the high ones out, so callers pass eight at
    // most.
    static std::uint64_t number(std::string_view big) {
        std::uint64_t n = 0;
        for (char c : big) n = (n << 8) | static_cast<unsigned char>(c);
        return n;
    }

    // Gives a view of object bytes, which must end before the offset table. Comparing length with
    // the room left, after at itself is checked, avoids at + length, which could wrap for a huge
    // length.
    std::string_view take(std::uint64_t at, std::uint64_t length) const {
        if (at > tableAt_ || length > tableAt_ - at) fail();
        return bytes_.substr(at, length);
    }

    // Once index is below count_, the table read cannot leave the file, as the constructor has
    // measured the table. The offset found must point past the header and before the table, so
    // there is a marker byte to read.
    std::uint64_t offsetOf(std::uint64_t index) const {
        if (index >= count_) fail();
        const std::uint64_t at = number(bytes_.substr(tableAt_ + index * offsetSize_, offsetSize_));
        if (at < 8 || at >= tableAt_) fail();
        return at;
    }

    // The count in a marker's low nibble, or the integer object after it.
    std::uint64_t length(std::uint64_t& at, unsigned nibble) const {
        // A nibble of 0xF means an integer object follows with the real count. After marker 0x5F,
        // the bytes 10 20 give a length of 32, and at moves on by 2 to the first payload byte.
        if (nibble != 0xF) return nibble;
        const unsigned char marker = static_cast<unsigned char>(take(at, 1)[0]);
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) fail();
        const std::uint64_t width = 1u << (marker & 0xF);
        // This count can be any 64-bit value, so callers must check it against the bytes left
        // before they multiply or reserve with it.
        const std::uint64_t n = number(take(at + 1, width));
        at += 1 + width;
        return n;
    }

    // Decodes one object and what it refers to. Nothing is cached: a shared object is decoded
    // again for each reference, which is why the budget counts visits. at starts on the marker and
    // then moves to the payload.
    DocPlist object(std::uint64_t index, int depth) {
        if (depth > maxDepth) fail();
        budget_.count();
        std::uint64_t at = offsetOf(index);
        const unsigned char marker = static_cast<unsigned char>(take(at, 1)[0]);
        ++at;
        const unsigned kind = marker >> 4, nibble = marker & 0xF;
        DocPlist out;
        switch (kind) {
        case 0x0:
            // Nibbles 0x0 and 0xF carry no value and leave the node as DocPlist makes it by
            // default.
            if (nibble == 0x8) out.node = false;
            else if (nibble == 0x9) out.node = true;
            else if (nibble != 0x0 && nibble != 0xF) fail();
            return out;
        case 0x1: {
            if (nibble > 4) fail();
            const std::uint64_t width = 1u << nibble;
            const std::string_view raw = take(at, width);
            // Sixteen bytes can hold values above the signed 64-bit range. 2^63 has a zero high
            // half and a low half over the limit, so it becomes the double 9223372036854775808.0
            // instead of turning negative.
            if (width == 16) {
                const std::uint64_t high = number(raw.substr(0, 8)), low = number(raw.substr(8));
                if (high == 0 && low > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                    out.node = static_cast<double>(low);
                else out.node = static_cast<std::int64_t>(low);
            } else if (width == 8) {
                // Eight bytes are two's complement, so eight FF bytes give -1.
                out.node = static_cast<std::int64_t>(number(raw));
            } else {
                // Shorter integers are unsigned: a single FF byte gives 255, and there is no sign
                // to extend.
                out.node = static_cast<std::int64_t>(number(raw));
            }
            return out;
        }
        case 0x2:
        case 0x3: {
            // Reals take their width from the nibble, 4 or 8 bytes, while a date must be an 8-byte
            // real with nibble 3.
            const std::uint64_t width = kind == 0x3 ? 8 : (1u << nibble);
            if (kind == 0x3 && nibble != 0x3) fail();
            if (width != 4 && width != 8) fail();
            const std::uint64_t raw = number(take(at, width));
            double value;
            if (width == 4) {
                // number has already put the bytes in order, so copying the bits is enough:
                // 0x3FC00000 becomes 1.5. memcpy does this without breaking the aliasing rules.
                const std::uint32_t bits = static_cast<std::uint32_t>(raw);
                float f;
                std::memcpy(&f, &bits, 4);
                value = f;
            } else {
                std::memcpy(&value, &raw, 8);
            }
            // Reals leave before the finite check, so NaN and infinity are kept for them but
            // refused for dates.
            if (kind == 0x2) {
                out.node = value;
                return out;
            }
            // Has to run before the cast, because converting NaN or a double outside the int64_t
            // range is undefined.
            if (!std::isfinite(value) || std::fabs(value) > 1e14) fail();
            // floor rounds towards the past on both sides of the reference date, where a plain
            // cast would round towards it: -0.5 becomes -1, which is 978307199.
            out.node = DocPlist::Date{static_cast<std::int64_t>(std::floor(value)) + referenceEpoch};
            return out;
        }
        case 0x4: {
            const std::uint64_t n = length(at, nibble);
            // Copies the bytes, so the finished tree does not point into the input.
            out.node = DocPlist::Data{std::string(take(at, n))};
            return out;
        }
        case 0x5: {
            // The count is in bytes here, but in 16-bit units in case 0x6.
            const std::uint64_t n = length(at, nibble);
            out.node = Unicode::repairedUTF8(take(at, n));
            return out;
        }
        case 0x6: {
            const std::uint64_t n = length(at, nibble);
            // Without this, a count of 2^63 would double to 0 and pass take as an empty string.
            if (n > std::numeric_limits<std::uint64_t>::max() / 2) fail();
            std::string text;
            appendUTF16(text, take(at, n * 2));
            out.node = std::move(text);
            return out;
        }
        // The low nibble is the byte count less one: marker 0x81 is followed by a two-byte number.
        case 0x8: {
            // A keyed-archive reference, written as its XML form writes it.
            const std::string_view raw = take(at, nibble + 1u);
            DocPlist::Dictionary uid;
            DocPlist value;
            value.node = static_cast<std::int64_t>(number(raw.substr(0, std::min<std::size_t>(raw.size(), 8))));
            uid.push_back({"CF$UID", std::move(value)});
            out.node = std::move(uid);
            return out;
        }
        // Arrays (0xA) and sets (0xC) both become a vector in stored order, so a set is written
        // back as an array. Dictionaries (0xD) share the bounds and cycle checks.
        case 0xA:
        case 0xC:
        case 0xD: {
            const std::uint64_t n = length(at, nibble);
            // A dictionary stores n key references and then n value references, so it needs twice
            // the room.
            const std::uint64_t refs = kind == 0xD ? 2 : 1;
            // Keeps the product below from wrapping and the reserve calls in proportion to the
            // file. With 100 bytes left and two-byte references, a dictionary may have at most 25
            // pairs.
            if (n > (tableAt_ - at) / refSize_ / refs) fail();
            const std::string_view table = take(at, n * refs * refSize_);
            auto ref = [&](std::uint64_t i) { return number(table.substr(i * refSize_, refSize_)); };
            // An object inside itself, directly or further down, never ends.
            if (onPath_[index]) fail();
            // The mark stands only while this object is being read and is cleared below. Siblings
            // may therefore share an object, and just a reference back to an open ancestor is
            // refused.
            onPath_[index] = 1;
            if (kind == 0xD) {
                DocPlist::Dictionary dictionary;
                dictionary.reserve(static_cast<std::size_t>(n));
                for (std::uint64_t i = 0; i < n; ++i) {
                    DocPlist key = object(ref(i), depth + 1);
                    auto* text = std::get_if<std::string>(&key.node);
                    if (!text) fail();
                    // Key i belongs with reference n + i: of three pairs, key 1 goes with
                    // reference 4. Repeated keys are kept as separate members in stored order.
                    dictionary.push_back({std::move(*text), object(ref(n + i), depth + 1)});
                }
                out.node = std::move(dictionary);
            } else {
                std::vector<DocPlist> array;
                array.reserve(static_cast<std::size_t>(n));
                for (std::uint64_t i = 0; i < n; ++i) array.push_back(object(ref(i), depth + 1));
                out.node = std::move(array);
            }
            onPath_[index] = 0;
            return out;
        }
        default: fail();
        }
    }

    // A view, so the caller's buffer must outlive this object. read uses it within a single
    // expression.
    std::string_view bytes_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0, top_ = 0, tableAt_ = 0;
    // One flag per object index, set while that container is open.
    std::vector<char> onPath_;
    Budget budget_;
};

// ---- XML

std::optional<std::int64_t> isoSeconds(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ, the one form property lists write.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto part = [&](std::size_t at, std::size_t n) { return Numbers::parseInteger(text.substr(at, n)); };
    const auto y = part(0, 4), mo = part(5, 2), d = part(8, 2), h = part(11, 2), mi = part(14, 2), s = part(17, 2);
    // A second of 60 is let through for leap seconds and simply counts into the next minute.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    using namespace std::chrono;
    const year_month_day day{year(int(*y)), month(unsigned(*mo)), std::chrono::day(unsigned(*d))};
    // Catches days the month does not have, such as 30 February, which the checks above do not
    // look at.
    if (!day.ok()) return std::nullopt;
    // Counts whole days from 1970 and adds the time of day. 2001-01-01T00:00:00Z is 11323 days, or
    // 978307200 seconds, the same as referenceEpoch.
    return sys_days(day).time_since_epoch().count() * 86'400LL + *h * 3600 + *mi * 60 + *s;
}

// Builds a node from one element and calls itself for the children of dict and array. An element
// name not listed here fails the whole list.
DocPlist xmlValue(const Xml::Node& node, int depth, Budget& budget) {
    if (depth > maxDepth) fail();
    budget.count();
    const std::string name = node.localName().value_or(node.qualifiedName());
    DocPlist out;
    if (name == "dict") {
        DocPlist::Dictionary dictionary;
        // Holds a key that still waits for its value. While it is empty the next element must be a
        // key; once it is set, the next element is the value, whatever its name.
        std::optional<std::string> key;
        for (Xml::Node child = node.firstChild(); child; child = child.next()) {
            // Steps over the white space and comments between elements.
            if (!child.isElement()) continue;
            if (!key) {
                if (child.localName().value_or(child.qualifiedName()) != "key") fail();
                key = child.text();
                continue;
            }
            dictionary.push_back({std::move(*key), xmlValue(child, depth + 1, budget)});
            // A moved-from string still leaves the optional set, so without the reset the next key
            // element would be read as a value.
            key.reset();
        }
        // A last key with no value after it makes the list unreadable.
        if (key) fail();
        out.node = std::move(dictionary);
    } else if (name == "array") {
        std::vector<DocPlist> array;
        for (Xml::Node child = node.firstChild(); child; child = child.next())
            if (child.isElement()) array.push_back(xmlValue(child, depth + 1, budget));
        out.node = std::move(array);
    } else if (name == "string") {
        // Text is kept with its white space, unlike numbers and dates, which are trimmed first.
        out.node = node.text();
    } else if (name == "integer") {
        const std::string text = Unicode::trimWhitespace(node.text());
        // Text that is not a 64-bit integer may still be a whole number as a double. 1.5 differs
        // from its floor and fails.
        if (auto n = Numbers::parseInteger(text)) out.node = *n;
        else if (auto d = Numbers::parseDouble(text); d && std::floor(*d) == *d) out.node = *d;
        else fail();
    } else if (name == "real") {
        const std::string text = Unicode::trimWhitespace(node.text());
        // The spelled-out forms of NaN and infinity are tried after parseDouble has refused the
        // text.
        if (auto d = Numbers::parseDouble(text)) out.node = *d;
        else if (text == "nan") out.node = std::numeric_limits<double>::quiet_NaN();
        else if (text == "+infinity" || text == "inf") out.node = std::numeric_limits<double>::infinity();
        else if (text == "-infinity" || text == "-inf") out.node = -std::numeric_limits<double>::infinity();
        else fail();
    } else if (name == "true") {
        out.node = true;
    } else if (name == "false") {
        out.node = false;
    } else if (name == "date") {
        const auto seconds = isoSeconds(Unicode::trimWhitespace(node.text()));
        if (!seconds) fail();
        out.node = DocPlist::Date{*seconds};
    } else if (name == "data") {
        auto bytes = Base64::decodeLenient(node.text());
        if (!bytes) fail();
        out.node = DocPlist::Data{std::move(*bytes)};
    } else {
        fail();
    }
    return out;
}

DocPlist readXML(std::string_view bytes) {
    try {
        const Xml::Document document = Xml::Document::parse(bytes, {Xml::Profile::safe, true});
        Xml::Node root = document.root();
        if (!root) fail();
        Budget budget;
        // A root that is not plist is read as the value itself.
        if (root.localName().value_or(root.qualifiedName()) != "plist") return xmlValue(root, 0, budget);
        // Takes the first child element and ignores later ones. A plist with no element gives a
        // default node.
        for (Xml::Node child = root.firstChild(); child; child = child.next())
            if (child.isElement()) return xmlValue(child, 0, budget);
        return DocPlist{};
    } catch (const Xml::XmlError&) {
        // Callers see DocError alone, whether the XML is malformed or the list inside it is wrong.
        fail();
    }
}

// ---- the old text form

class Text {
public:
    explicit Text(std::string_view text) : text_(text) {}

    // Reads one value before it knows which form the file has. An equals sign after it means the
    // value was the first key of a strings file. Otherwise nothing but white space and comments
    // may follow.
    DocPlist top() {
        skip();
        // An input with nothing but white space and comments counts as an empty dictionary, not an
        // error.
        if (at_ == text_.size()) return DocPlist{DocPlist::Dictionary{}};
        DocPlist first = value(0);
        skip();
        // A strings file: "key" = "value"; pairs without braces.
        if (at_ < text_.size() && text_[at_] == '=') {
            auto* key = std::get_if<std::string>(&first.node);
            if (!key) fail();
            DocPlist::Dictionary dictionary;
            std::string name = std::move(*key);
            for (;;) {
                expect('=');
                // Starts at depth 1, as if the missing braces were there.
                dictionary.push_back({std::move(name), value(1)});
                skip();
                // The semicolon may be left out here, whereas pairs inside braces must have one.
                if (at_ < text_.size() && text_[at_] == ';') ++at_;
                skip();
                if (at_ == text_.size()) break;
                auto next = value(1);
                auto* text = std::get_if<std::string>(&next.node);
                if (!text) fail();
                name = std::move(*text);
                skip();
            }
            return DocPlist{std::move(dictionary)};
        }
        if (at_ != text_.size()) fail();
        return first;
    }

private:
    // Passes white space and both kinds of comment. A line comment stops at its newline, which the
    // next round takes; a block comment that never closes fails.
    void skip() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (text_.compare(at_, 2, "//") == 0) {
                const auto end = text_.find('\n', at_);
                at_ = end == std::string_view::npos ? text_.size() : end;
            } else if (text_.compare(at_, 2, "/*") == 0) {
                const auto end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) fail();
                at_ = end + 2;
            } else {
                break;
            }
        }
    }
    void expect(char c) {
        skip();
        if (at_ >= text_.size() || text_[at_] != c) fail();
        ++at_;
    }
    // Characters allowed in an unquoted word. The slash is one of them, so "a//b" is a single
    // word: comments are looked for between tokens, not inside them.
    static bool bare(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
               c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // Skips to the next token and lets its first character choose the form. On return at_ is just
    // past the value; callers skip what follows.
    DocPlist value(int depth) {
        if (depth > maxDepth) fail();
        budget_.count();
        skip();
        if (at_ >= text_.size()) fail();
        DocPlist out;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            DocPlist::Dictionary dictionary;
            for (;;) {
                skip();
                // Tested at the start of each round, so "{}" is empty and a closing brace may
                // follow the last semicolon.
                if (at_ < text_.size() && text_[at_] == '}') {
                    ++at_;
                    break;
                }
                DocPlist key = value(depth + 1);
                auto* name = std::get_if<std::string>(&key.node);
                if (!name) fail();
                expect('=');
                dictionary.push_back({std::move(*name), value(depth + 1)});
                expect(';');
            }
            out.node = std::move(dictionary);
        } else if (c == '(') {
            ++at_;
            std::vector<DocPlist> array;
            skip();
            if (at_ < text_.size() && text_[at_] == ')') {
                ++at_;
            } else {
                for (;;) {
                    array.push_back(value(depth + 1));
                    skip();
                    if (at_ < text_.size() && text_[at_] == ',') {
                        ++at_;
                        skip();
                        // Allows a comma before the closing bracket: "(a, b,)" has two items.
                        if (at_ < text_.size() && text_[at_] == ')') {
                            ++at_;
                            break;
                        }
                        continue;
                    }
                    expect(')');
                    break;
                }
            }
            out.node = std::move(array);
        } else if (c == '<') {
            ++at_;
            std::string bytes;
            // The first digit of a byte while it waits for the second, or -1. White space may fall
            // between the two: "<4 1>" is the byte 0x41.
            int high = -1;
            for (;; ++at_) {
                if (at_ >= text_.size()) fail();
                const char h = text_[at_];
                if (h == '>') break;
                if (h == ' ' || h == '\t' || h == '\n' || h == '\r') continue;
                const int v = Numbers::hexValue(h);
                if (v < 0) fail();
                if (high < 0) {
                    high = v;
                } else {
                    bytes += static_cast<char>(high * 16 + v);
                    high = -1;
                }
            }
            ++at_;
            // An odd number of digits leaves half a byte, which is refused.
            if (high >= 0) fail();
            out.node = DocPlist::Data{std::move(bytes)};
        } else if (c == '"' || c == '\'') {
            out.node = quoted(c);
        } else if (bare(c)) {
            // Unquoted words stay strings, so 42 is read as the text "42" and not as an integer.
            const std::size_t start = at_;
            while (at_ < text_.size() && bare(text_[at_])) ++at_;
            out.node = std::string(text_.substr(start, at_ - start));
        } else {
            fail();
        }
        return out;
    }

    // Starts on the opening quote and returns with at_ past the matching one. The other kind of
    // quote, and line breaks, are ordinary text inside.
    std::string quoted(char quote) {
        ++at_;
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) fail();
            const char c = text_[at_++];
            if (c == quote) return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) fail();
            const char e = text_[at_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            // Exactly four hex digits follow: \U00E9 gives U+00E9. A surrogate has no UTF-8 form
            // and becomes U+FFFD.
            case 'U': {
                char32_t scalar = 0;
                for (int i = 0; i < 4; ++i) {
                    const int v = at_ < text_.size() ? Numbers::hexValue(text_[at_]) : -1;
                    if (v < 0) fail();
                    scalar = scalar * 16 + static_cast<char32_t>(v);
                    ++at_;
                }
                Unicode::appendUTF8(out, scalar >= 0xD800 && scalar <= 0xDFFF ? U'\uFFFD' : scalar);
                break;
            }
            default:
                // Takes up to three octal digits, stopping early at another character: \101 is 1 *
                // 64 + 0 * 8 + 1 = 65, the letter A.
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int i = 0; i < 2 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7'; ++i)
                        value = value * 8 + (text_[at_++] - '0');
                    out += static_cast<char>(value);
                } else {
                    // Other escaped characters stand for themselves, which covers quotes and the
                    // backslash.
                    out += e;
                }
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    Budget budget_;
};

// ---- writer

void tabs(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// Writes the indent, the value and a line end, so a container can place its items one after
// another and add just its own closing tag.
void emit(std::string& out, const DocPlist& list, int depth) {
    tabs(out, depth);
    std::visit(
        [&](const auto& node) {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, bool>) {
                out += node ? "<true/>\n" : "<false/>\n";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += "<integer>" + Numbers::decimal(node) + "</integer>\n";
            } else if constexpr (std::is_same_v<T, double>) {
                out += "<real>" + Numbers::text(node) + "</real>\n";
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += "<string>" + XmlText::escape(node, false, true) + "</string>\n";
            } else if constexpr (std::is_same_v<T, DocPlist::Date>) {
                // The tree's date text is the form plists write.
                out += "<date>" + DocValue::from(list).scalarText() + "</date>\n";
            } else if constexpr (std::is_same_v<T, DocPlist::Data>) {
                out += "<data>" + Base64::encode(node.bytes) + "</data>\n";
            } else if constexpr (std::is_same_v<T, std::vector<DocPlist>>) {
                if (node.empty()) {
                    out += "<array/>\n";
                    return;
                }
                out += "<array>\n";
                for (const DocPlist& item : node) emit(out, item, depth + 1);
                tabs(out, depth);
                out += "</array>\n";
            } else if constexpr (std::is_same_v<T, DocPlist::Dictionary>) {
                if (node.empty()) {
                    out += "<dict/>\n";
                    return;
                }
                // Sorts pointers, so neither keys nor subtrees are copied. The stable sort keeps
                // members with equal keys in the order the list has them.
                std::vector<const DocPlist::Dictionary::value_type*> members;
                members.reserve(node.size());
                for (const auto& member : node) members.push_back(&member);
                // A dictionary has no order of its own; UTF-8 byte order is code-point order.
                std::stable_sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
                out += "<dict>\n";
                for (const auto* member : members) {
                    tabs(out, depth + 1);
                    out += "<key>" + XmlText::escape(member->first, false, true) + "</key>\n";
                    emit(out, member->second, depth + 1);
                }
                tabs(out, depth);
                out += "</dict>\n";
            } else {
                // Catches a node that has no element of its own in the cases above, so that a
                // dictionary key is still followed by a value.
                out += "<string></string>\n";
            }
        },
        list.node);
}

} // namespace

DocPlist read(std::string_view bytes) {
    if (bytes.substr(0, 6) == "bplist") {
        // Other binary versions are refused here, since they should not fall through to the text
        // reader.
        if (bytes.substr(0, 8) != "bplist00") fail();
        return Binary(bytes).top();
    }
    std::string_view text = bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const auto first = text.find_first_not_of(" \t\r\n");
    // A leading "<" alone is not enough to mean XML, as it also opens data in the old text form,
    // like "<0fbd>". The byte order mark is dropped for this test, but the XML parser gets the
    // bytes as they came.
    if (first != std::string_view::npos &&
        (text.compare(first, 5, "<?xml") == 0 || text.compare(first, 9, "<!DOCTYPE") == 0 ||
         text.compare(first, 6, "<plist") == 0))
        return readXML(bytes);
    // Checked once for the whole input, so Text can copy runs of bytes without looking at their
    // encoding.
    if (!Unicode::isValidUTF8(text)) fail();
    return Text(text).top();
}

std::string write(const DocPlist& list) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    // Depth 0 puts the top value at the left margin, level with the plist tag.
    emit(out, list, 0);
    out += "</plist>\n";
    return out;
}

} // namespace KestCore::DocPropertyList
