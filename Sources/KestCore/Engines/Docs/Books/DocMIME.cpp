/*
 * Decodes the encodings found in MIME headers and bodies: Base64 and quoted-printable content,
 * encoded words in header values, and parameters that are percent-encoded or split into numbered
 * pieces. The work has two stages: the transfer form is first undone into raw bytes, then
 * decodeText turns header bytes into text by the named charset, with the general document decoder
 * as fallback. Body content stays bytes. Malformed input raises no error of its own here; it is
 * kept literally, skipped or becomes empty.
 */
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <vector>

namespace KestCore::DocMIME {

namespace {

// Strips spaces and tabs only, so line breaks count as content. The result is a view into the
// caller's buffer.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The byte that two hexadecimal digits at `at` stand for, or -1.
int hexByte(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size()) return -1;
    const int high = Numbers::hexValue(bytes[at]), low = Numbers::hexValue(bytes[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Completes missing padding: "QUI" becomes "QUI=", which decodes to "AB". Empty text and lengths
// already divisible by four stay as they are.
void padToFour(std::string& text) {
    while (text.size() % 4 != 0) text.push_back('=');
}

// Compiled once, on first use. The result is dereferenced unchecked, so the pattern must be one
// that compiles.
const Regex& whitespace() {
    static const Regex regex = *Regex::compile("\\p{White_Space}+");
    return regex;
}

// Tries the lenient decoder first and a padded, strict read second. If both fail the body is
// empty.
std::string base64Body(std::string_view bytes) {
    // Ill-formed UTF-8, like any byte outside the alphabet, is skipped here.
    if (auto decoded = Base64::decodeLenient(bytes)) return *decoded;
    // Most often the padding is missing: add it and read again, now strictly.
    // Text that is not ASCII fails that read anyway unless all of it is white space.
    std::string text;
    // For plain ASCII a byte loop is enough: it drops the space and the range from tab to carriage
    // return. Other input is repaired to valid UTF-8 before the regex sees it.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : bytes)
            if (c != ' ' && (c < '\t' || c > '\r')) text.push_back(c);
    } else {
        text = whitespace().replaceAll(Unicode::repairedUTF8(bytes), "").value_or("");
    }
    padToFour(text);
    return Base64::decodeStrict(text).value_or("");
}

// The groups are charset, kind and text. The text may be empty but can't contain "?", so a word
// ends at the first "?=" after it.
const Regex& encodedWord() {
    static const Regex regex = *Regex::compile("=\\?([^?]+)\\?([bBqQ])\\?([^?]*)\\?=");
    return regex;
}

// Decodes the three parts of one encoded word. A Base64 text that can't be read gives an empty
// string.
std::string decodeWord(std::string_view charsetGroup, std::string_view kind, std::string_view text) {
    // "utf-8*en": the language after "*" is not part of the charset.
    std::optional<std::string_view> charset;
    // Takes the first non-empty piece between stars: for "utf-8*en" the star is at 5 and the
    // charset is "utf-8". If there are only stars it stays unset and decodeText falls back.
    for (std::size_t start = 0; start <= charsetGroup.size();) {
        const std::size_t star = std::min(charsetGroup.find('*', start), charsetGroup.size());
        if (star > start) {
            charset = charsetGroup.substr(start, star - start);
            break;
        }
        start = star + 1;
    }
    std::string bytes;
    if (kind == "B" || kind == "b") {
        std::string padded(text);
        padToFour(padded);
        bytes = Base64::decodeStrict(padded).value_or("");
    } else {
        bytes = quotedPrintable(text, true);
    }
    return decodeText(bytes, charset);
}

// The segments after the value proper, cut at ";" outside double quotes.
std::vector<std::string_view> segments(std::string_view value) {
    std::vector<std::string_view> out;
    bool quoted = false;
    std::size_t start = 0;
    // Runs one step past the end, so the end closes the last segment as a ";" would. In
    // 'text/plain; name="a;b"' the second ";" is inside quotes, which leaves one segment after the
    // value.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] == '"') quoted = !quoted;
        if (i == value.size() || (value[i] == ';' && !quoted)) {
            out.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // Drops the value proper. The loop pushes at least one segment even for an empty value, so
    // there is an element to erase.
    out.erase(out.begin());
    return out;
}

// One part of a parameter split over several names: "title*0*" has the number 0 and is extended,
// meaning its value is still percent-encoded.
struct Piece {
    std::int64_t number;
    std::string value;
    bool extended;
};

// Digits only: a sign makes the name a simple parameter.
std::optional<std::int64_t> pieceNumber(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return Numbers::parseInteger(text);
}

// Joins the pieces as bytes and decodes once at the end, because a character may be split between
// two pieces: "utf-8'en'%EA%B0" and "%80" only together give the bytes EA B0 80, the Hangul
// syllable U+AC00.
std::string joined(std::vector<Piece> pieces) {
    // Pieces may arrive in any order; those with equal numbers keep the order of the header. Gaps
    // in the numbering are not checked.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.number < b.number; });
    std::optional<std::string> charset;
    std::string bytes;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view value = pieces[i].value;
        if (!pieces[i].extended) {
            bytes += value;
            continue;
        }
        // Only the first piece after sorting can carry the charset and language prefix.
        // Apostrophes in later pieces are part of the value.
        if (i == 0) {
            const std::size_t first = value.find('\'');
            const std::size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
            if (second != std::string_view::npos) {
                charset = std::string(value.substr(0, first));
                value.remove_prefix(second + 1);
            }
        }
        bytes += percentBytes(value);
    }
    return decodeText(bytes, charset ? std::string_view(*charset) : std::string_view("utf-8"));
}

} // namespace

// The name is compared without regard to case or surrounding blanks. A missing or different
// encoding, such as "8bit", returns the bytes unchanged.
std::string decodeTransfer(std::string_view bytes, std::optional<std::string_view> transferEncoding) {
    const std::string name = Unicode::lowercase(trimBlanks(transferEncoding.value_or("")));
    if (name == "base64") return base64Body(bytes);
    if (name == "quoted-printable") return quotedPrintable(bytes, false);
    return std::string(bytes);
}

std::string quotedPrintable(std::string_view bytes, bool underscores) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '=') {
            // "=" at the end of a line is a soft break: it disappears together with the line
            // break, whether LF or CRLF.
            if (bytes.substr(i + 1, 1) == "\n") {
                i += 1;
                continue;
            }
            if (bytes.substr(i + 1, 2) == "\r\n") {
                i += 2;
                continue;
            }
            // "=41" gives "A". When no two hexadecimal digits follow, the "=" falls through and is
            // kept literally.
            if (const int value = hexByte(bytes, i + 1); value >= 0) {
                out.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        // Only a literal underscore becomes a space; "=5F" was already pushed above as a real
        // underscore.
        out.push_back(underscores && c == '_' ? ' ' : c);
    }
    return out;
}

std::string decodeWords(std::string_view value) {
    if (value.find("=?") == std::string_view::npos) return std::string(value);
    const auto matches = encodedWord().findAll(value);
    if (!matches || matches->empty()) return std::string(value);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < matches->size(); ++i) {
        const auto& groups = (*matches)[i].groups;
        const std::string_view word = *groups[0];
        // The match is a view into the searched value, so the distance between the pointers is its
        // offset.
        const std::size_t start = static_cast<std::size_t>(word.data() - value.data());
        const std::string_view between = value.substr(copied, start - copied);
        // Blanks between two encoded words are dropped, so "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives
        // "ab". Text before the first word and anything else between words stays.
        if (i == 0 || !trimBlanks(between).empty()) out += between;
        out += decodeWord(*groups[1], *groups[2], groups[3].value_or(""));
        copied = start + word.size();
    }
    out += value.substr(copied);
    return out;
}

// Collects the parameters under lower-case names. Simple ones are stored at once, numbered pieces
// wait until all segments are seen. Segments without "=" are ignored.
std::map<std::string, std::string> params(std::string_view value) {
    std::map<std::string, std::string> out;
    std::vector<std::string> order; // continued names in order of appearance
    std::map<std::string, std::vector<Piece>> continued;
    for (std::string_view segment : segments(value)) {
        const std::size_t equals = segment.find('=');
        if (equals == std::string_view::npos) continue;
        std::string name = Unicode::lowercase(trimBlanks(segment.substr(0, equals)));
        std::string_view text = trimBlanks(segment.substr(equals + 1));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        const bool extended = name.ends_with('*');
        // Removing the final star first leaves "filename*0" of "filename*0*", so the star found
        // next is the one before the number.
        if (extended) name.pop_back();
        if (const std::size_t star = name.find('*'); star != std::string::npos) {
            if (auto number = pieceNumber(std::string_view(name).substr(star + 1))) {
                const std::string base = name.substr(0, star);
                if (!continued.contains(base)) order.push_back(base);
                continued[base].push_back({*number, std::string(text), extended});
                continue;
            }
        }
        // "name" and "name*" share a key, and the later one in the header wins.
        out[name] = extended ? decode2231(text) : std::string(text);
    }
    // Stored last, so a value joined from pieces replaces a simple one of the same name.
    for (const auto& name : order) out[name] = joined(std::move(continued[name]));
    return out;
}

// Decodes the form charset'language'text: "utf-8'ko'%EA%B0%80" gives the syllable U+AC00. Without
// both apostrophes the value is returned as it stands, percent signs included.
std::string decode2231(std::string_view value) {
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos) return std::string(value);
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return std::string(value);
    return decodeText(percentBytes(value.substr(second + 1)), value.substr(0, first));
}

// The result is raw bytes in the sender's charset, not yet text. A "%" without two hexadecimal
// digits after it stays, so "100%" is unchanged.
std::string percentBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (const int value = hexByte(text, i + 1); value >= 0) {
                out.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Turns a charset label into a decoder name after stripping quotes and spaces around it. A missing
// or blank label gives nullopt.
std::optional<std::string> encoding(std::optional<std::string_view> charset) {
    if (!charset) return std::nullopt;
    std::string_view name = *charset;
    while (!name.empty() && (name.front() == '"' || name.front() == ' ')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == '"' || name.back() == ' ')) name.remove_suffix(1);
    const std::string lower = Unicode::lowercase(name);
    if (lower.empty()) return std::nullopt;
    // These Korean labels all lead to the one charset name that DocFiles defines, without asking
    // the general table.
    if (lower == "ks_c_5601-1987" || lower == "ks_c_5601" || lower == "korean" || lower == "euc-kr")
        return std::string(DocFiles::koreanCharset);
    return Charset::canonical(lower);
}

// Falls back to the general decoder both when the label gives no name and when the bytes can't be
// decoded under it, so a wrong label doesn't lose the text.
std::string decodeText(std::string_view bytes, std::optional<std::string_view> charset) {
    if (auto name = encoding(charset))
        if (auto text = Charset::decode(bytes, *name)) return *text;
    return DocFiles::decode(bytes);
}

} // namespace KestCore::DocMIME
