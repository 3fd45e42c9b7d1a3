/*
 * Scans a run of PDF content operators once from left to right and collects the resource names its
 * operators take, without building any objects. The scan steps over strings and comments,
 * remembers the latest name seen outside an array, and records it when an operator from the table
 * follows. Input it cannot split with certainty ends the whole scan with nullopt, never a partial
 * set, so an empty result means that no listed operator had a name before it.
 */
#include "KestCore/Platform/Pdf/PdfContentNames.hpp"

#include <array>

namespace KestCore::PdfContentNames {

namespace {

// The white space every reader agrees on; a NUL or a vertical tab is left to qpdf.
bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }

bool isDelimiter(unsigned char c) {
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

// Printable and not a delimiter: what names, numbers and operators are made of.
bool isRegular(unsigned char c) { return c > ' ' && c < 127 && !isDelimiter(c); }

bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Judged by the first character alone, so "1.2.3" and "-x" count too; the length limit in find
// then covers malformed numbers as well.
bool looksNumeric(std::string_view word) {
    const unsigned char c = static_cast<unsigned char>(word.front());
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// An optional sign, then digits with at most one point: "-.5" and "4." pass, while "+", "." and
// "1.2.3" do not. The word must not be empty, because its front is read first.
bool isNumber(std::string_view word) {
    std::size_t i = word.front() == '+' || word.front() == '-' ? 1 : 0;
    bool digit = false, point = false;
    for (; i < word.size(); ++i) {
        if (word[i] >= '0' && word[i] <= '9') digit = true;
        else if (word[i] == '.' && !point) point = true;
        else return false;
    }
    return digit;
}

enum class Takes { nothing, font, xobject, other };

Takes takes(std::string_view op) {
    struct Entry {
        std::string_view op;
        Takes kind;
    };
    static constexpr std::array<Entry, 10> table{{{"Tf", Takes::font},
                                                 {"Do", Takes::xobject},
                                                 {"gs", Takes::other},
                                                 {"cs", Takes::other},
                                                 {"CS", Takes::other},
                                                 {"scn", Takes::other},
                                                 {"SCN", Takes::other},
                                                 {"sh", Takes::other},
                                                 {"BDC", Takes::other},
                                                 {"DP", Takes::other}}};
    for (const Entry& e : table)
        if (e.op == op) return e.kind;
    return Takes::nothing;
}

} // namespace

std::optional<Names> find(std::string_view s) {
    // qpdf reads longer numbers as out of range and then gives up on the page.
    constexpr std::size_t longestNumber = 15;
    Names out;
    // Stays until the next name outside an array, so operands in between do not disturb it: in
    // "/F1 12 Tf" the 12 leaves "/F1" in place for Tf. The slash is part of it.
    std::string_view last;
    int depth = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    // The end of a run of regular bytes must be a space, a delimiter or the end.
    const auto ends = [&](std::size_t j) {
        // A run stopped by any other byte, such as a NUL or one above 126, is refused rather than
        // cut into two tokens.
        return j == n || isSpace(static_cast<unsigned char>(s[j])) || isDelimiter(static_cast<unsigned char>(s[j]));
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (isSpace(c)) {
            ++i;
        } else if (c == '%') {
            while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '(') {
            int open = 1;
            for (++i; i < n && open > 0; ++i) {
                // The escaped byte is skipped, so "\)" does not close the string. A backslash at
                // the very end moves i past n, but open is then still above zero and the scan
                // returns before i is used again.
                if (s[i] == '\\') ++i;
                else if (s[i] == '(') ++open;
                else if (s[i] == ')') --open;
            }
            if (open > 0) return std::nullopt;
        } else if (c == '<') {
            if (i + 1 < n && s[i + 1] == '<') return std::nullopt;
            for (++i; i < n && s[i] != '>'; ++i)
                if (!isHex(static_cast<unsigned char>(s[i])) && !isSpace(static_cast<unsigned char>(s[i])))
                    return std::nullopt;
            if (i == n) return std::nullopt;
            ++i;
        } else if (c == '[') {
            ++depth;
            ++i;
        } else if (c == ']') {
            if (depth == 0) return std::nullopt;
            --depth;
            ++i;
        } else if (c == '/') {
            std::size_t j = i + 1;
            while (j < n && isRegular(static_cast<unsigned char>(s[j])) && s[j] != '#') ++j;
            // A lone slash is refused, and so is a name with a # escape: "/F#31" stops at the #,
            // which is no valid end.
            if (j == i + 1 || !ends(j)) return std::nullopt;
            if (depth == 0) last = s.substr(i, j - i);
            i = j;
        } else if (isRegular(c)) {
            std::size_t j = i;
            while (j < n && isRegular(static_cast<unsigned char>(s[j]))) ++j;
            if (!ends(j)) return std::nullopt;
            const std::string_view word = s.substr(i, j - i);
            i = j;
            if (looksNumeric(word) && word.size() > longestNumber) return std::nullopt;
            if (depth > 0) {
                // An operator inside an array means the brackets were misread or damaged.
                if (!isNumber(word) && word != "true" && word != "false" && word != "null") return std::nullopt;
                continue;
            }
            // Inline image data is raw bytes, where brackets and slashes mean nothing, so tokens
            // can no longer be told apart.
            if (word == "BI" || word == "ID" || word == "EI") return std::nullopt;
            const Takes kind = takes(word);
            if (kind == Takes::nothing || last.empty()) continue;
            out.all.emplace(last);
            if (kind == Takes::font) out.fonts.emplace(last);
            if (kind == Takes::xobject) out.xobjects.emplace(last);
        } else {
            // A stray closing bracket, brace or parenthesis, or a byte no token holds.
            return std::nullopt;
        }
    }
    if (depth > 0) return std::nullopt;
    return out;
}

} // namespace KestCore::PdfContentNames
