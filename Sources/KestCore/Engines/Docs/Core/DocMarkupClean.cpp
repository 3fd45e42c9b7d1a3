/*
 * Rewrites HTML, SVG and Markdown text so that the references readers load lead to what a resolver
 * callback accepts, and builds a staged copy of a page with its pictures and fonts embedded and
 * its style sheets beside it. In cleanAt each pass gathers byte-range edits over the previous
 * pass's result and applies them in one go; settled repeats this until the text stops changing.
 * Relative references go through verdict, which keeps, replaces or drops them. Stager is the
 * resolver for copies: it re-enters the same cleaning for nested sheets and SVG pictures, sharing
 * one byte total and one table of finished files. Its placeholders may be expanded only once the
 * text around them has settled.
 */
#include "KestCore/Engines/Docs/Core/DocMarkupClean.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::DocMarkupClean {

namespace {

// A whole 256 MiB page must finish; a pathological one fails instead.
constexpr int cleanTimeLimit = 20000;

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool alphaASCII(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digitASCII(char c) { return c >= '0' && c <= '9'; }

// ASCII-only folding keeps the length and leaves bytes of multi-byte characters alone, so an
// offset found in the lowered copy also fits the original.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerASCII);
    return out;
}

// The character reference at `at`, as a browser reads it inside an
// attribute as far as it can spell a scheme or a path, and where it ends.
std::optional<std::pair<char, std::size_t>> decodeOne(std::string_view value, std::size_t at) {
    // Matched as caseless prefixes with an optional semicolon: "&colon;", "&COLON" and "&colonx"
    // all give ':', the last leaving "x" to be read as text.
    static constexpr std::array<std::pair<std::string_view, char>, 15> named{{{"colon", ':'},
                                                                              {"tab", '\t'},
                                                                              {"newline", '\n'},
                                                                              {"sol", '/'},
                                                                              {"bsol", '\\'},
                                                                              {"lpar", '('},
                                                                              {"rpar", ')'},
                                                                              {"period", '.'},
                                                                              {"commat", '@'},
                                                                              {"num", '#'},
                                                                              {"amp", '&'},
                                                                              {"quot", '"'},
                                                                              {"apos", '\''},
                                                                              {"lt", '<'},
                                                                              {"gt", '>'}}};
    if (value[at] != '&') return std::nullopt;
    if (value.substr(at + 1, 1) == "#") {
        std::size_t k = at + 2;
        const bool hex = k < value.size() && lowerASCII(value[k]) == 'x';
        if (hex) ++k;
        std::uint32_t code = 0;
        const std::size_t digits = k;
        while (k < value.size()) {
            const int digit = Numbers::hexValue(value[k]);
            if (digit < 0 || (!hex && digit > 9)) break;
            // Once the value has reached 0x110000, further digits are consumed but no longer
            // added, so a long run of them cannot wrap round 32 bits and come out as an ASCII
            // character. A normal case: "&#x6a;" gives 6 * 16 + 10 = 106, which is 'j'.
            if (code < 0x110000) code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            ++k;
        }
        // "&#" or "&#x" without a digit is no reference; the caller then keeps the '&' as an
        // ordinary byte.
        if (k == digits) return std::nullopt;
        if (k < value.size() && value[k] == ';') ++k;
        // Only ASCII can take part in a scheme; anything else stays visible.
        return std::pair{code < 0x80 ? static_cast<char>(code) : '?', k};
    }
    for (const auto& [name, replacement] : named) {
        if (lowered(value.substr(at + 1, name.size())) != name) continue;
        std::size_t end = at + 1 + name.size();
        if (value.substr(end, 1) == ";") ++end;
        return std::pair{replacement, end};
    }
    return std::nullopt;
}

// One message serves for a failed pattern search, for text that does not settle and for unexpected
// exceptions caught in clean and stage.
DocError notCleaned() { return DocError("문서의 외부 참조를 정리하지 못했어요."); }

// Each pattern is compiled once per process, under the lock. The returned reference stays valid
// after the lock is released because map nodes do not move and nothing is erased. The compile
// result is dereferenced unchecked, so pass only patterns known to compile.
const Regex& compiled(std::string_view pattern) {
    static std::map<std::string, Regex, std::less<>> cache;
    static std::mutex lock;
    std::lock_guard guard(lock);
    auto it = cache.find(pattern);
    if (it == cache.end()) it = cache.emplace(std::string(pattern), *Regex::compile(pattern, cleanTimeLimit)).first;
    return it->second;
}

// A search that fails must throw: an empty result would read as "nothing to edit" and let the text
// through unchanged. Callers turn the groups into offsets, so they have to be views into `text`
// and `text` must outlive them.
std::vector<Regex::Match> matches(std::string_view text, std::string_view pattern) {
    auto found = compiled(pattern).findAll(text);
    if (!found) throw notCleaned();
    return std::move(*found);
}

// Replacements of byte ranges of one text, applied in one go.
struct Edit {
    // Half-open range, counted in bytes of the text the edit was gathered from; an empty
    // replacement deletes the range.
    std::size_t start, end;
    std::string text;
};

// The sort is stable, so of two edits with the same start the one pushed first wins. With edits
// over [2,6) and [4,8) the second is skipped and bytes 6 and 7 are copied as they stand; an edit
// starting exactly at 6 would still apply.
std::string applied(std::string_view text, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        if (edit.start < copied) continue; // inside an earlier edit, which already replaced it
        out.append(text.substr(copied, edit.start - copied));
        out.append(edit.text);
        copied = edit.end;
    }
    out.append(text.substr(copied));
    return out;
}

// Plain pointer subtraction: `part` must be a view into the same buffer as `text`. A view into a
// copy gives a meaningless number.
std::size_t offset(std::string_view text, std::string_view part) {
    return static_cast<std::size_t>(part.data() - text.data());
}

// An opening quote without its partner is dropped alone, which covers values cut short by a
// missing closing quote and the one-byte value that is just a quote.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) return value.substr(1);
    return value;
}

// Expects the lower-case type without parameters that dataType returns. "image/png" passes,
// "image/svg+xml" does not, and neither does the empty type of "data:,x".
bool safeDataType(const std::string& type) {
    // Pictures and fonts carry no references; SVG, style sheets and pages do.
    if (type.starts_with("image/"))
        return type.find("svg") == std::string::npos && type.find("xml") == std::string::npos;
    return type.starts_with("font/") || type.starts_with("application/font") || type.starts_with("application/x-font");
}

int hexDigit(char c) { return Numbers::hexValue(c); }

// A '%' without two hex digits after it makes the whole result none, and verdict then removes the
// reference. "a%2Fb" becomes "a/b", so an encoded slash separates folders later on just like a
// written one.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out.push_back(text[at]);
            continue;
        }
        if (at + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[at + 1]), low = hexDigit(text[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        at += 2;
    }
    return out;
}

// The slash stays, so the folder structure survives and percentDecoded gets back the same path.
// Other bytes are encoded one by one, a space as "%20". The unsigned cast keeps the table index
// from going negative for bytes above 0x7F.
std::string percentEncoded(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (alphaASCII(c) || digitASCII(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        }
    }
    return out;
}

// What one reference becomes: none to remove it.
std::optional<std::string> verdict(std::string_view raw, std::string_view base, const Resolver& resolve) {
    // The compact form serves just to recognise a scheme, so "java&Tab;script:" counts as one.
    // Whatever is kept is returned as the raw text, which lets callers see that nothing changed.
    const std::string url = compact(raw);
    if (url.empty() || url.front() == '#') return std::string(raw);
    // Anything with a scheme is decided here and does not reach the resolver: picture and font
    // data stays, every other scheme is dropped, http included. Links that may keep a remote
    // target are let through by the callers beforehand.
    if (const std::string kind = scheme(url); !kind.empty()) {
        if (kind == "data" && safeDataType(dataType(url))) return std::string(raw);
        return std::nullopt;
    }
    // Paths as a browser reads them: outer spaces trimmed, tabs and line breaks dropped.
    std::string path;
    for (const char c : decodeReferences(raw))
        if (c != '\t' && c != '\n' && c != '\r') path.push_back(c);
    const auto first = path.find_first_not_of(" \f\v");
    if (first == std::string::npos) return std::string(raw);
    path = path.substr(first, path.find_last_not_of(" \f\v") - first + 1);
    // "//host/x" starts with a slash too, so references that borrow the page's scheme are dropped
    // by the same test as absolute paths.
    if (path.front() == '/' || path.front() == '~' || path.find('\\') != std::string::npos) return std::nullopt;
    std::string fragment;
    // The fragment is cut before the query, since a '?' may stand inside a fragment. "a.svg?v=1#x"
    // leaves the path "a.svg" and the fragment "#x"; the query is dropped for good.
    if (const auto hash = path.find('#'); hash != std::string::npos) {
        fragment = path.substr(hash);
        path.resize(hash);
    }
    if (const auto query = path.find('?'); query != std::string::npos) path.resize(query);
    // Decoding comes after the cuts, so "%23" and "%3F" are characters of a file name and no
    // separators. The backslash is tested again because "%5C" brings one in only now.
    const auto decoded = percentDecoded(path);
    if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> pieces;
    // Adds the parts of a path to `pieces`, skipping empty ones and ".". A ".." removes one piece
    // and fails when none is left, so a path cannot climb above the starting folder. With base
    // "css/parts", "../img/a.png" becomes "css/img/a.png", while "../../../a.png" fails.
    const auto split = [&](std::string_view text, bool climb) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view piece = text.substr(start, end - start);
            if (piece == "..") {
                if (pieces.empty() || !climb) return false;
                pieces.pop_back();
            } else if (!piece.empty() && piece != ".") {
                pieces.emplace_back(piece);
            }
            start = end + 1;
        }
        return true;
    };
    if (!split(base, false) || !split(*decoded, true)) return std::nullopt;
    // With an empty base, "." or "?x" leaves no piece: it points at the document's own place, and
    // there is no file to ask the resolver about.
    if (pieces.empty()) return std::string(raw);
    std::string normal;
    for (const std::string& piece : pieces) normal += (normal.empty() ? "" : "/") + piece;
    // The resolver gets a decoded path relative to the top folder, with single slashes and no dot
    // parts, so it can use the path as a key.
    auto replaced = resolve(normal);
    if (!replaced) return std::nullopt;
    // Placeholders do not start with "data:", so a fragment such as "#icon" is put behind them and
    // ends up behind the data they stand for.
    if (!replaced->starts_with("data:")) *replaced += fragment;
    return replaced;
}

// ---- attributes

// Attribute names whose values readers load or follow, after any namespace
// prefix (xlink:href, or another prefix bound to the same namespace).
bool loadedAttribute(std::string_view name) {
    // Whole-name comparison against lower-case names: the caller has to lower the name and cut its
    // prefix first. "data-src" is not found here, because the hyphen belongs to the name.
    static constexpr std::array<std::string_view, 21> names{
        "href",   "src",        "srcset",   "imagesrcset", "poster",   "background", "data",
        "lowsrc", "dynsrc",     "longdesc", "codebase",    "archive",  "code",       "classid",
        "action", "formaction", "cite",     "profile",     "manifest", "icon",       "base"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool nameByte(char c) {
    return alphaASCII(c) || digitASCII(c) || c == '_' || c == '.' || c == ':' || c == '-' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool spaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One "name = value" wherever it stands, in a tag or not, so that no reader's
// idea of where tags begin and end can hide one.
struct Assignment {
    std::string_view name;   // with its prefix
    std::string_view quoted; // the value as written, quotes and all
    // Offset just past the value, closing quote included. It ends the edit range and must equal
    // the end plainLinks noted for a link to be left alone.
    std::size_t end = 0;
};

// Finds every '=' and reads backwards for the name and forwards for the value, without knowing
// about tags. The values of names not in the list are searched as well, so title="src=x" yields an
// assignment for src.
std::vector<Assignment> assignments(std::string_view text) {
    std::vector<Assignment> out;
    std::size_t after = 0;
    for (std::size_t equals = text.find('='); equals != std::string_view::npos; equals = text.find('=', equals + 1)) {
        // An '=' inside a value already taken, such as the query in href="a?b=c", belongs to that
        // value. `after` also stops the backward walk, so no name can reach into it.
        if (equals < after) continue;
        std::size_t nameEnd = equals;
        while (nameEnd > after && spaceByte(text[nameEnd - 1])) --nameEnd;
        std::size_t nameStart = nameEnd;
        while (nameStart > after && nameByte(text[nameStart - 1])) --nameStart;
        if (nameStart == nameEnd) continue;
        const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
        const std::size_t colon = name.rfind(':');
        if (!loadedAttribute(lowered(colon == std::string_view::npos ? name : name.substr(colon + 1)))) continue;
        std::size_t at = equals + 1;
        while (at < text.size() && spaceByte(text[at])) ++at;
        std::size_t end = at;
        // Without a closing quote the value runs to the next space or '>', with its opening quote
        // still on. src="a.png> therefore gives "a.png with the one quote in front, which unquoted
        // then strips.
        const auto close = at < text.size() && (text[at] == '"' || text[at] == '\'') ? text.find(text[at], at + 1)
                                                                                     : std::string_view::npos;
        if (close != std::string_view::npos) {
            end = close + 1;
        } else {
            while (end < text.size() && !spaceByte(text[end]) && text[end] != '>') ++end;
        }
        out.push_back({name, text.substr(at, end - at), end});
        after = end;
    }
    return out;
}

std::optional<std::string> sourceSet(std::string_view value, std::string_view base, const Resolver& resolve) {
    // Readers that split at every comma must find nothing either.
    for (std::size_t at = value.find(','); at != std::string_view::npos; at = value.find(',', at + 1)) {
        std::string_view rest = value.substr(at + 1);
        const std::string url = compact(rest.substr(0, rest.find_first_of(" \t\n\r\f,")));
        const std::string kind = scheme(url);
        if ((!kind.empty() && !(kind == "data" && safeDataType(dataType(url)))) || url.starts_with("/") ||
            url.find('\\') != std::string::npos)
            return std::nullopt;
    }
    std::string out;
    const std::vector<std::string_view> urls = sourceSetURLs(value);
    // The pieces between the URLs, that is commas, spaces and descriptors such as "2x", are copied
    // byte for byte. One refused URL gives up the whole list, and the attribute goes with it.
    std::size_t copied = 0;
    for (const std::string_view url : urls) {
        auto replaced = verdict(url, base, resolve);
        if (!replaced) return std::nullopt;
        out.append(value.substr(copied, offset(value, url) - copied));
        out.append(*replaced);
        copied = offset(value, url) + url.size();
    }
    out.append(value.substr(copied));
    return out;
}

// A reference written back into markup where a quote, space or bracket
// would end it early.
std::string escaped(std::string_view reference, char quote) {
    // With `quote` set to zero the text will stand unquoted in an attribute, a Markdown
    // destination or a CSS url(), so spaces, control bytes, quotes and brackets are encoded: "my
    // pic(1).png" becomes "my%20pic%281%29.png". A '%' is left alone, so text that is already
    // encoded is not encoded twice.
    std::string out;
    for (const char c : reference) {
        const bool ends = quote ? c == quote
                                : (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\'' || c == '`' ||
                                   c == '(' || c == ')');
        if (ends || c == '<' || c == '>') {
            static constexpr char hex[] = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(hex[static_cast<unsigned char>(c) >> 4]);
            out.push_back(hex[static_cast<unsigned char>(c) & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// ---- links that may keep a remote target

// Navigation, never fetched by a reader: a link keeps such a target. The
// scheme must stand spelt out in full, so that no reader takes the target
// for a path: "//host/path" and "h ttp://../.." are paths to some, and a
// reader that follows local links opens them.
bool remoteLink(std::string_view value) {
    // Tested on the value as written: one space, control byte or backslash is enough to refuse it,
    // even where a browser would merely strip it.
    for (const char c : value)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\') return false;
    const std::string kind = scheme(value);
    // The scheme must read the same with and without decoding. "http&colon;//host" has no scheme
    // as written and is refused.
    if (kind.empty() || kind != scheme(compact(value))) return false;
    if (kind == "mailto") return true;
    // "mailto" takes no slashes, but the other three need "://", because "http:page.html" can be
    // read as a path relative to the page.
    return (kind == "http" || kind == "https" || kind == "ftp") && value.substr(kind.size(), 3) == "://";
}

// Leaves out '\v', unlike spaceByte. plainLinks needs the strict set of HTML, whereas assignments
// takes the wider one so as to find more.
bool htmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool tagNameByte(char c) { return alphaASCII(c) || digitASCII(c) || c == '-'; }
bool attributeNameStart(char c) { return alphaASCII(c) || c == '_' || c == ':'; }
bool attributeNameByte(char c) {
    return alphaASCII(c) || digitASCII(c) || c == '-' || c == '_' || c == ':' || c == '.';
}
// Narrower than what HTML permits in an unquoted value. A byte outside this set makes plainLinks
// give up on the text.
bool unquotedValueByte(char c) {
    return alphaASCII(c) || digitASCII(c) || std::string_view("-_.:/#?&;=%+~,").find(c) != std::string_view::npos;
}

// Encodings in which a byte below 0x80 is always that ASCII character; in
// any other (UTF-7, HZ, ...) a reader may see tags where the bytes show none.
bool asciiSafeCharset(std::string_view name) {
    // Names must arrive in lower case. An unknown name costs little: plainLinks then returns none
    // and remote links are judged like other references.
    static constexpr std::array<std::string_view, 20> safe{
        "utf-8",          "utf8",   "us-ascii",  "ascii",     "latin1", "euc-kr",     "cp949",
        "ks_c_5601-1987", "euc-jp", "shift_jis", "shift-jis", "sjis",   "gb2312",     "gbk",
        "gb18030",        "big5",   "koi8-r",    "koi8-u",    "x-sjis", "windows-31j"};
    if (name.starts_with("iso-8859-") || name.starts_with("iso8859-") || name.starts_with("iso_8859-") ||
        name.starts_with("windows-125") || name.starts_with("cp125"))
        return true;
    return std::find(safe.begin(), safe.end(), name) != safe.end();
}

// Looks for declarations anywhere in the text, not just in a meta element, and with character
// references decoded, so that one spelt with them counts as well.
bool charsetsSafe(std::string_view text) {
    const std::string lower = lowered(decodeReferences(text));
    const std::string_view view = lower;
    // The mark some readers take for UTF-7.
    if (const auto first = view.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
        first != std::string_view::npos && view.substr(first).starts_with("+/v"))
        return false;
    for (const std::string_view keyword : {"charset", "encoding"}) {
        for (std::size_t at = view.find(keyword); at != std::string_view::npos; at = view.find(keyword, at + 1)) {
            std::size_t k = at + keyword.size();
            while (k < view.size() && htmlSpace(view[k])) ++k;
            // The bare word in running prose is passed over; an '=' or a quote has to follow for
            // it to count as a declaration. For charset = "utf-7" the name read is "utf-7", which
            // is not in the list, and the whole text is refused.
            if (k >= view.size() || (view[k] != '=' && view[k] != '"' && view[k] != '\'')) continue;
            while (k < view.size() && (htmlSpace(view[k]) || view[k] == '=' || view[k] == '"' || view[k] == '\'')) ++k;
            std::size_t end = k;
            while (end < view.size() &&
                   (tagNameByte(view[end]) || view[end] == '_' || view[end] == '.' || view[end] == ':'))
                ++end;
            if (end > k && !asciiSafeCharset(view.substr(k, end - k))) return false;
        }
    }
    return true;
}

// `prefix` must already be in lower case, since only the text is folded.
bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == prefix;
}

// Where each href of an a or area start tag begins (the key) and where its
// value ends, when the whole text is markup that every reader splits into the
// same tags; none when anything in it is open to another reading.
std::optional<std::map<std::size_t, std::size_t>> plainLinks(std::string_view text, Kind kind) {
    // Returning none is the cautious answer: attributeEdits then sends every href through verdict,
    // which drops remote targets. When something is in doubt, refuse here rather than guess.
    if (kind == Kind::svg || text.find('\0') != std::string_view::npos || !charsetsSafe(text)) return std::nullopt;
    std::map<std::size_t, std::size_t> links;
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::size_t at = start;
    // Each '<' must open something recognised below, and `at` then moves past it. A stray one, as
    // in "a < b", makes the whole text ineligible.
    for (std::size_t lt = text.find('<', at); lt != std::string_view::npos; lt = text.find('<', at)) {
        const std::string_view rest = text.substr(lt);
        if (rest.starts_with("<!--")) {
            const std::size_t end = text.find("-->", lt + 4);
            if (end == std::string_view::npos) return std::nullopt;
            const std::string_view body = text.substr(lt + 4, end - lt - 4);
            // HTML ends "<!-->" and "<!--->" at once and also accepts "--!>" as an end, while
            // other readers look for "-->". Such comments, and nested openings, could hide a tag
            // from one of the two.
            if (body.starts_with(">") || body.starts_with("->") || body.find("<!--") != std::string_view::npos ||
                body.find("--!>") != std::string_view::npos)
                return std::nullopt;
            at = end + 3;
            continue;
        }
        if (startsWithCaseless(rest, "<!doctype")) {
            const std::size_t end = rest.find('>');
            if (end == std::string_view::npos) return std::nullopt;
            // Letters, digits and spaces only, so a quoted identifier is refused. declarationEdits
            // runs earlier and has by then cut PUBLIC and SYSTEM identifiers, leaving the plain
            // "<!DOCTYPE html>" that passes. The 9 is the length of "<!doctype".
            for (const char c : rest.substr(9, end - 9))
                if (!alphaASCII(c) && !digitASCII(c) && !htmlSpace(c)) return std::nullopt;
            at = lt + end + 1;
            continue;
        }
        if (rest.starts_with("<?")) {
            // Only the XML declaration of an XHTML page, which every reader skips alike.
            if (lt != start || kind != Kind::html || !rest.starts_with("<?xml") || rest.size() < 6 ||
                !htmlSpace(rest[5]))
                return std::nullopt;
            const std::size_t end = rest.find('>');
            if (end == std::string_view::npos || rest[end - 1] != '?') return std::nullopt;
            // The bytes between "<?xml" and "?>": they start at 5 and stop before the '?' at end -
            // 1, which makes end - 6 of them.
            for (const char c : rest.substr(5, end - 6))
                if (!(alphaASCII(c) || digitASCII(c) || htmlSpace(c) || c == '=' || c == '"' || c == '\'' || c == '-' ||
                      c == '.' || c == '_'))
                    return std::nullopt;
            at = lt + end + 1;
            continue;
        }
        std::size_t k = lt + 1;
        const bool closing = k < text.size() && text[k] == '/';
        if (closing) ++k;
        if (k >= text.size() || !alphaASCII(text[k])) return std::nullopt;
        const std::size_t nameStart = k;
        while (k < text.size() && tagNameByte(text[k])) ++k;
        const std::string name = lowered(text.substr(nameStart, k - nameStart));
        if (kind == Kind::markdown && k < text.size() && text[k] == ':' && !closing) {
            // Markdown writes a link as <scheme:...>; no reader takes it for a tag that loads.
            const std::size_t end = rest.find_first_of(" \t\r\n\f<>\"'`\\", 1);
            if (end == std::string_view::npos || rest[end] != '>' || scheme(rest.substr(1, end - 1)).empty())
                return std::nullopt;
            at = lt + end + 1;
            continue;
        }
        // An end tag may hold nothing but its name and spaces. Attributes on it are ignored by
        // browsers but might be read elsewhere.
        if (closing) {
            while (k < text.size() && htmlSpace(text[k])) ++k;
            if (k >= text.size() || text[k] != '>') return std::nullopt;
            at = k + 1;
            continue;
        }
        // What these contain depends on the reader: noscript is markup or raw text according to
        // whether scripts run, and svg and math switch to other parsing rules.
        static constexpr std::array<std::string_view, 8> doubtful{"noscript", "iframe",    "noembed", "noframes",
                                                                  "xmp",      "plaintext", "svg",     "math"};
        if (std::find(doubtful.begin(), doubtful.end(), name) != doubtful.end()) return std::nullopt;
        std::set<std::string> seen;
        for (;;) {
            // Remembers where the last token ended. If no space was skipped, the next attribute is
            // glued to it, as in a="1"b="2", and the text is refused.
            const std::size_t before = k;
            while (k < text.size() && htmlSpace(text[k])) ++k;
            if (k >= text.size()) return std::nullopt;
            if (text[k] == '>') break;
            if (text[k] == '/') {
                if (k + 1 >= text.size() || text[k + 1] != '>') return std::nullopt;
                ++k;
                break;
            }
            if (k == before || !attributeNameStart(text[k])) return std::nullopt;
            const std::size_t attributeStart = k;
            while (k < text.size() && attributeNameByte(text[k])) ++k;
            const std::string attribute = lowered(text.substr(attributeStart, k - attributeStart));
            // HTML keeps the first of two attributes with the same name, while another reader may
            // take the last or reject the page.
            if (!seen.insert(attribute).second) return std::nullopt;
            if (attribute.find(':') != std::string::npos && attribute != "xml:lang") return std::nullopt;
            std::size_t v = k;
            while (v < text.size() && htmlSpace(text[v])) ++v;
            // An attribute without a value. `k` still stands right after the name, so the next
            // turn skips the spaces again and sees that the following attribute is properly
            // separated.
            if (v >= text.size() || text[v] != '=') {
                if (attribute == "xmlns") return std::nullopt;
                continue;
            }
            ++v;
            while (v < text.size() && htmlSpace(text[v])) ++v;
            if (v >= text.size()) return std::nullopt;
            std::string_view value;
            if (text[v] == '"' || text[v] == '\'') {
                const char quote = text[v];
                const std::size_t close = text.find(quote, v + 1);
                if (close == std::string_view::npos) return std::nullopt;
                value = text.substr(v + 1, close - v - 1);
                // Angle brackets, backticks or the other kind of quote inside a value would let a
                // reader that pairs quotes differently see a tag there.
                if (value.find_first_of(quote == '"' ? "<>`'" : "<>`\"") != std::string_view::npos) return std::nullopt;
                k = close + 1;
            } else {
                std::size_t end = v;
                while (end < text.size() && unquotedValueByte(text[end])) ++end;
                // The value must not be empty and must be followed by a space or '>'. A slash
                // counts as part of it, so in href=x/> the value is "x/".
                if (end == v || end >= text.size() || !(htmlSpace(text[end]) || text[end] == '>')) return std::nullopt;
                value = text.substr(v, end - v);
                k = end;
            }
            // Any other namespace would change what the elements below it are, and the tag names
            // could no longer be relied on.
            if (attribute == "xmlns" && value != "http://www.w3.org/1999/xhtml") return std::nullopt;
            // Keyed by the offset of the name, just as assignments reports it, so the two scans
            // can be compared by position alone.
            if ((name == "a" || name == "area") && attribute == "href") links[attributeStart] = k;
        }
        at = k + 1;
        if (name == "script" || name == "style" || name == "title" || name == "textarea") {
            // Raw text up to its own end tag, which the loop then reads.
            const std::string close = "</" + name;
            std::size_t end = at;
            // Tries one "</" after another until the name is followed by a space, '>' or '/', so
            // "</scripted>" does not end a script. Without a matching end tag the text is refused,
            // because the rest of the page could be either script or markup.
            for (;; ++end) {
                end = text.find("</", end);
                if (end == std::string_view::npos) return std::nullopt;
                const std::size_t after = end + close.size();
                if (startsWithCaseless(text.substr(end), close) && after < text.size() &&
                    (htmlSpace(text[after]) || text[after] == '>' || text[after] == '/'))
                    break;
            }
            // "<!--" in a script can hide its end tag from some readers.
            if (name == "script" && text.substr(at, end - at).find("<!--") != std::string_view::npos)
                return std::nullopt;
            at = end;
        }
    }
    return links;
}

std::vector<Edit> attributeEdits(std::string_view text, Kind kind, std::string_view base, const Resolver& resolve) {
    std::vector<Edit> edits;
    // Must be computed on this very text: the lookup below compares byte offsets, and an edit
    // applied in between would shift them.
    const auto links = plainLinks(text, kind);
    for (const Assignment& found : assignments(text)) {
        const std::string name = lowered(found.name);
        const std::string_view quoted = found.quoted;
        const std::string_view value = unquoted(quoted);
        if (links && name == "href") {
            // Both the start and the end have to agree between the two scans. If they differ, the
            // link is open to another reading and takes the ordinary way through verdict.
            const auto link = links->find(offset(text, found.name));
            if (link != links->end() && link->second == found.end && remoteLink(value)) continue;
        }
        std::optional<std::string> replaced;
        // A base attribute, xml:base included, goes whatever its value, since it would change
        // where every relative reference below it points.
        if (name == "base" || name.ends_with(":base")) replaced = std::nullopt;
        else if (name.ends_with("srcset")) replaced = sourceSet(value, base, resolve);
        else replaced = verdict(value, base, resolve);
        // A refused reference takes the whole assignment with it, name included. A value that
        // comes back equal makes no edit, and that is what allows settled to reach a text that no
        // longer changes.
        const std::size_t start = offset(text, found.name);
        if (!replaced) {
            edits.push_back({start, found.end, ""});
        } else if (*replaced != value) {
            // The value keeps its quoting, so no later text changes sides.
            const char quote = quoted.size() >= 2 && (quoted.front() == '"' || quoted.front() == '\'') &&
                                       quoted.back() == quoted.front()
                                   ? quoted.front()
                                   : '\0';
            const std::string mark = quote ? std::string(1, quote) : std::string();
            edits.push_back(
                {start, found.end, std::string(found.name) + "=" + mark + escaped(*replaced, quote) + mark});
        }
    }
    return edits;
}

// ---- style sheets, wherever they stand

// The text with character references decoded, and where each byte came from,
// so that references spelled with them are found too.
struct Decoded {
    std::string text;
    std::vector<std::size_t> from; // one more entry than text: the end
};

// For "&#117;rl(x)" the text is "url(x)" and the positions are 0, 6, 7, 8, 9, 10 and, for the end,
// 11. An edit over the six visible characters thus covers all eleven original bytes.
Decoded decodedView(std::string_view text) {
    Decoded out;
    out.text.reserve(text.size());
    out.from.reserve(text.size() + 1);
    for (std::size_t at = 0; at < text.size();) {
        out.from.push_back(at);
        if (const auto reference = decodeOne(text, at)) {
            out.text.push_back(reference->first);
            at = reference->second;
        } else {
            out.text.push_back(text[at++]);
        }
    }
    out.from.push_back(text.size());
    return out;
}

// A backslash counts, because an escape can begin a name or stand inside it, and so does any byte
// above 0x7F.
bool identStart(char c) {
    return alphaASCII(c) || c == '-' || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}
bool identChar(char c) { return identStart(c) || digitASCII(c); }

// A CSS identifier from `at` with its escapes decoded; `at` moves past it.
std::string readIdent(std::string_view css, std::size_t& at) {
    std::string out;
    while (at < css.size() && identChar(css[at])) {
        if (css[at] != '\\') {
            out.push_back(lowerASCII(css[at++]));
            continue;
        }
        ++at;
        if (at >= css.size()) break;
        // An escape is up to six hex digits plus one blank that ends it: "\75 rl" reads as "url".
        // Characters beyond ASCII become '?', which occurs in none of the names looked for.
        if (hexDigit(css[at]) >= 0) {
            std::uint32_t code = 0;
            for (int n = 0; n < 6 && at < css.size() && hexDigit(css[at]) >= 0; ++n)
                code = code * 16 + static_cast<std::uint32_t>(hexDigit(css[at++]));
            if (at < css.size() && (css[at] == ' ' || css[at] == '\t' || css[at] == '\n')) ++at;
            out.push_back(code < 0x80 ? lowerASCII(static_cast<char>(code)) : '?');
        } else {
            out.push_back(lowerASCII(css[at++]));
        }
    }
    return out;
}

// A comment left open runs to the end of the text, so the returned offset may equal css.size() and
// has to be checked before use.
std::size_t skipSpaceAndComments(std::string_view css, std::size_t at) {
    while (at < css.size()) {
        if (css[at] == ' ' || css[at] == '\t' || css[at] == '\n' || css[at] == '\r' || css[at] == '\f') {
            ++at;
        } else if (css.substr(at, 2) == "/*") {
            const auto end = css.find("*/", at + 2);
            at = end == std::string_view::npos ? css.size() : end + 2;
        } else {
            break;
        }
    }
    return at;
}

// The end of a parenthesised argument list that opens at `open`.
std::size_t closing(std::string_view css, std::size_t open) {
    // Brackets inside quotes do not count, and nested ones are balanced: for "(a(b)c)" with `open`
    // at 0 the result is 7, one past the last bracket. A list left open ends with the text.
    int depth = 0;
    char quote = 0;
    for (std::size_t at = open; at < css.size(); ++at) {
        const char c = css[at];
        if (quote) {
            if (c == '\\') ++at;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return at + 1;
        }
    }
    return css.size();
}

// A CSS string or url() argument with its escapes decoded.
std::string cssValue(std::string_view value) {
    // Keeps upper and lower case, unlike readIdent, because the result is a path and file names
    // may depend on it.
    std::string out;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '\\' || at + 1 >= value.size()) {
            out.push_back(value[at]);
            continue;
        }
        ++at;
        if (hexDigit(value[at]) >= 0) {
            std::uint32_t code = 0;
            for (int n = 0; n < 6 && at < value.size() && hexDigit(value[at]) >= 0; ++n)
                code = code * 16 + static_cast<std::uint32_t>(hexDigit(value[at++]));
            // The loop header steps on by one afterwards. If a blank ends the escape, `at` stays
            // on it and the step swallows it; otherwise `at` goes back one so that the next
            // character is not lost. "\41 b" gives "Ab" and "\41g" gives "Ag".
            if (!(at < value.size() && (value[at] == ' ' || value[at] == '\t' || value[at] == '\n'))) --at;
            out.push_back(code < 0x80 ? static_cast<char>(code) : '?');
        } else if (value[at] != '\n') {
            out.push_back(value[at]);
        }
    }
    return out;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\n\r\f") - first + 1));
}

std::vector<Edit> styleEdits(std::string_view original, std::string_view base, const Resolver& resolve) {
    // The search runs over the decoded view, while the edits have to count bytes of the original.
    const Decoded view = decodedView(original);
    const std::string_view css = view.text;
    std::vector<Edit> edits;
    // Translates view offsets into original ones. `end` may be css.size(), which is why `from`
    // holds one extra entry.
    const auto edit = [&](std::size_t start, std::size_t end, std::string text) {
        edits.push_back({view.from[start], view.from[end], std::move(text)});
    };
    for (std::size_t at = 0; at < css.size();) {
        const char c = css[at];
        if (c == '@') {
            std::size_t k = at + 1;
            // Only the form with a bare string needs handling here. For @import url(...) the scan
            // goes on behind the keyword and meets the url like one in any other place.
            if (readIdent(css, k) == "import") {
                const std::size_t value = skipSpaceAndComments(css, k);
                if (value < css.size() && (css[value] == '"' || css[value] == '\'')) {
                    std::size_t end = value + 1;
                    while (end < css.size() && css[end] != css[value] && css[end] != '\n')
                        end += css[end] == '\\' ? 2 : 1;
                    // A backslash advances by two and can overshoot the text, and the extra one
                    // for the closing quote can do so as well; the cap keeps substr and `from` in
                    // range.
                    end = std::min(end + 1, css.size());
                    const std::string target = cssValue(unquoted(css.substr(value, end - value)));
                    auto replaced = verdict(target, base, resolve);
                    // "none" in place of the string leaves a rule that names nothing to load. A
                    // replaced target is written as url(...), so the next round finds it through
                    // the general branch below.
                    if (!replaced) edit(value, end, "none");
                    else if (*replaced != target) edit(value, end, "url(" + escaped(*replaced, '\0') + ")");
                    at = end;
                    continue;
                }
            }
            at = k;
            continue;
        }
        // Names are read from their first byte only. Inside a longer word such as "myurl" the scan
        // does not start anew at "url".
        if (!identStart(c) || (at > 0 && identChar(css[at - 1]))) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        const std::string name = readIdent(css, at);
        if (at == start) {
            ++at;
            continue;
        }
        // Accepting spaces and comments before the bracket is wider than CSS itself, so a lenient
        // reader does not find a function that this scan missed.
        const std::size_t open = skipSpaceAndComments(css, at);
        if (open >= css.size() || css[open] != '(') continue;
        const std::size_t end = closing(css, open);
        if (name == "url") {
            // The last byte is cut off only when it is the closing bracket, since for an unclosed
            // url( the end is simply the end of the text.
            const std::string_view inside =
                css.substr(open + 1, end - open - 1 - (end <= css.size() && css[end - 1] == ')'));
            const std::string target = cssValue(unquoted(trimmed(inside)));
            auto replaced = verdict(target, base, resolve);
            if (!replaced) edit(start, end, "none");
            else if (*replaced != target) edit(start, end, "url(" + escaped(*replaced, '\0') + ")");
            at = end;
        } else if (name.ends_with("image-set") || name == "image" || name.ends_with("cross-fade")) {
            // Bare strings are URLs here; only what needs no file may stay.
            bool safe = true;
            const std::string_view inside = css.substr(open + 1, end - open - 1);
            // Goes from string to string, and one that is neither empty, a fragment nor picture or
            // font data condemns the whole function. The resolver is not asked, so even
            // image-set("a.png" 1x) becomes "none".
            for (std::size_t q = inside.find_first_of("\"'"); q != std::string_view::npos && safe;) {
                const auto close = inside.find(inside[q], q + 1);
                const std::string target = compact(
                    cssValue(inside.substr(q + 1, (close == std::string_view::npos ? inside.size() : close) - q - 1)));
                if (!(target.empty() || target.front() == '#' ||
                      (scheme(target) == "data" && safeDataType(dataType(target)))))
                    safe = false;
                q = close == std::string_view::npos ? close : inside.find_first_of("\"'", close + 1);
            }
            if (!safe) {
                edit(start, end, "none");
                at = end;
            } else {
                at = open + 1; // url() inside is looked at on its own
            }
        }
    }
    return edits;
}

// ---- Markdown

// Inline links and images "](dest", and reference definitions "[id]: dest".
constexpr std::string_view inlinePattern = R"(\]\(\s*(<[^<>\n]*>|[^\s()<]*(?:\([^\s()]*\)[^\s()]*)*))";
// Quote and list marks may stand before the bracket, and the destination may follow on the next
// line. "> - [id]: <a b.png>" captures "<a b.png>". Group 1 has to remain the destination in both
// patterns, as markdownEdits replaces exactly that range.
constexpr std::string_view definitionPattern =
    R"((?m)^(?:[ \t]*(?:>|[*+-]|\d{1,9}[.)]))*[ \t]*\[[^\]\n]+\]:[ \t]*(?:\n[ \t>]*)?(<[^<>\n]*>|\S+))";

// Whether "[text](dest" is a link with a remote target, beyond doubt no
// image and no other reading: plain text, plain URL, nothing odd before "[".
bool plainInlineLink(std::string_view text, std::size_t close, std::string_view dest) {
    // Back to "[" over plain text only, so that no byte is looked at twice.
    std::size_t open = close;
    while (open > 0 && std::string_view("[]`\\<!").find(text[open - 1]) == std::string_view::npos) --open;
    // The walk stopped just behind the first doubtful byte. Only if that byte is '[' was the link
    // text plain; a nested bracket, a code mark or the start of the text refuses it.
    if (open == 0 || text[--open] != '[') return false;
    // "!" even a line earlier, an escape, a reference before it, or a character reference spelling either.
    std::size_t before = open;
    while (before > 0 && spaceByte(text[before - 1])) --before;
    if (before > 0 && std::string_view("!\\];&").find(text[before - 1]) != std::string_view::npos) return false;
    // A destination that changes when it is decoded and stripped contains a character reference or
    // a blank, and readers might not agree on what it spells.
    if (dest.empty() || compact(dest) != dest || !remoteLink(dest)) return false;
    for (const char c : dest)
        if (!alphaASCII(c) && !digitASCII(c) &&
            std::string_view("-._~:/?#@!$&'*+,;=%()").find(c) == std::string_view::npos)
            return false;
    // After the URL comes ')' at once, or spaces and a double-quoted title closed on the same line
    // and then ')' directly. A space between title and bracket is already refused.
    std::size_t after = offset(text, dest) + dest.size();
    if (after < text.size() && text[after] == ' ') {
        // An optional title in double quotes.
        while (after < text.size() && text[after] == ' ') ++after;
        if (after >= text.size() || text[after] != '"') return false;
        const std::size_t end = text.find_first_of("\"\n", after + 1);
        if (end == std::string_view::npos || text[end] != '"') return false;
        after = end + 1;
    }
    return after < text.size() && text[after] == ')';
}

std::vector<Edit> markdownEdits(std::string_view text, std::string_view base, const Resolver& resolve) {
    std::vector<Edit> edits;
    for (const std::string_view pattern : {inlinePattern, definitionPattern}) {
        for (const Regex::Match& match : matches(text, pattern)) {
            const std::string_view dest = *match.groups[1];
            if (dest.empty()) continue;
            // The inline pattern starts at ']', so the start of the whole match is the closing
            // bracket plainInlineLink expects. Definitions get no such exception, because an image
            // may use them too: a remote one ends up as "#".
            if (pattern == inlinePattern && plainInlineLink(text, offset(text, *match.groups[0]), dest)) continue;
            // The edit covers the angle brackets as well, so a replacement is written without them
            // and escaped has to encode its spaces.
            const bool angled = dest.front() == '<';
            const std::string_view value = angled ? dest.substr(1, dest.size() - 2) : dest;
            auto replaced = verdict(value, base, resolve);
            const std::size_t start = offset(text, dest);
            // "#" rather than nothing, so that a definition stays one.
            if (!replaced) edits.push_back({start, start + dest.size(), "#"});
            else if (*replaced != value) edits.push_back({start, start + dest.size(), escaped(*replaced, '\0')});
        }
    }
    return edits;
}

// ---- declarations that load or define what no check sees

std::vector<Edit> declarationEdits(std::string_view text) {
    std::vector<Edit> edits;
    // A base element moves every relative reference anywhere.
    for (const Regex::Match& match : matches(text, R"((?i)<base(?=[\s/>])(?:"[^"]*"|'[^']*'|[^>"'])*>?)")) {
        // The whole tag goes, even one without its '>'. The pattern wants a space, '/' or '>'
        // behind the name, so "<basefont>" stays, and a '>' inside quotes does not end the match.
        const std::size_t start = offset(text, *match.groups[0]);
        edits.push_back({start, start + match.groups[0]->size(), ""});
    }
    // External entities load files; internal ones could spell markup.
    for (const Regex::Match& match : matches(text, R"((?i)<!ENTITY(?:"[^"]*"|'[^']*'|[^>"'])*>?)")) {
        const std::string_view whole = *match.groups[0];
        const std::string lower = lowered(whole);
        // The literal is taken from the first quote on. An entity worth "x" stays, but one worth
        // "&#160;" contains '&' and is removed, as is any that names SYSTEM or PUBLIC.
        const std::size_t quote = whole.find_first_of("\"'");
        const std::string_view literal = quote == std::string_view::npos ? "" : whole.substr(quote);
        if (lower.find("system") != std::string::npos || lower.find("public") != std::string::npos ||
            literal.find_first_of("<&%") != std::string_view::npos) {
            const std::size_t start = offset(text, whole);
            edits.push_back({start, start + whole.size(), ""});
        }
    }
    // The external identifier of a document type, which a validating reader fetches.
    static constexpr std::string_view externalType =
        R"((?i)<!DOCTYPE\s+[^\s\[>]+(\s+(?:PUBLIC\s*(?:"[^"]*"|'[^']*')\s*(?:"[^"]*"|'[^']*')?|SYSTEM\s*(?:"[^"]*"|'[^']*'))))";
    for (const Regex::Match& match : matches(text, externalType)) {
        // Only the identifiers go, while the name in front stays: <!DOCTYPE html PUBLIC "x" "y">
        // becomes <!DOCTYPE html>, so the page keeps a document type.
        const std::size_t start = offset(text, *match.groups[1]);
        edits.push_back({start, start + match.groups[1]->size(), ""});
    }
    return edits;
}

std::string cleanAt(std::string_view text, Kind kind, std::string_view base, const Resolver& resolve) {
    // Each pass works on the previous one's result; what they put in is
    // either kept text or a reference the resolver made, which no pass
    // turns back into a reference that leaves the folder.
    std::string out = applied(text, declarationEdits(text));
    // Edits hold offsets into the text they were gathered from. Each pass must therefore be
    // applied before the next one looks, and two lists must not be merged.
    if (kind == Kind::markdown) out = applied(out, markdownEdits(out, base, resolve));
    out = applied(out, attributeEdits(out, kind, base, resolve));
    return applied(out, styleEdits(out, base, resolve));
}

// Cleaned until a further pass changes nothing, so that the result passes
// the check as it stands; later passes see the copy's own references,
// which are relative to where the copy lies.
std::string settled(std::string_view text, Kind kind, std::string_view base, const Resolver& resolve) {
    // Only this first run uses the real base. In later rounds the resolver gets its own answers
    // back, so it has to return those unchanged or the text will not settle.
    std::string out = cleanAt(text, kind, base, resolve);
    for (int round = 0;; ++round) {
        std::string again = cleanAt(out, kind, "", resolve);
        if (again == out) return out;
        // The third comparison that still finds a difference gives up, after four runs in all,
        // instead of returning text that may hold an unjudged reference.
        if (round == 2) throw notCleaned();
        out = std::move(again);
    }
}

// ---- the copy on disk

struct Stager {
    // Holds the state of one copy and must not be reused for another. `root` has to be canonical,
    // because inside() compares it as a plain text prefix.
    Stager(fs::path root, fs::path folder, Limits limits)
        : root(std::move(root)), folder(std::move(folder)), limits(limits) {}

    fs::path root;   // the input's folder, every link resolved
    fs::path folder; // where the copy and its style sheets go
    Limits limits;
    // The generated part keeps words of the document from being taken for a placeholder. Letters,
    // digits and hyphens pass through every escaping step unchanged, and the cleaning rounds scan
    // this short name instead of the full data.
    std::string marker = "kest-embed-" + makeUUID().substr(0, 8) + "-";
    std::vector<std::string> embeds;           // placeholder n stands for embeds[n]
    std::map<fs::path, std::string> done;      // what each file became; empty while a sheet is read
    std::map<std::string, std::int64_t> sizes; // the bytes each placeholder brings in
    std::set<std::string> products;            // placeholders and sheets of this copy
    std::int64_t total = 0;
    int sheets = 0;

    // The name is the marker, the index and a closing hyphen. The hyphen ends the number, so text
    // that follows the placeholder cannot lengthen it and turn entry 1 into entry 12.
    std::string placeholder(std::string data) {
        embeds.push_back(std::move(data));
        std::string name = marker + std::to_string(embeds.size() - 1) + "-";
        sizes[name] = static_cast<std::int64_t>(embeds.back().size());
        products.insert(name);
        return name;
    }

    std::string substituted(std::string_view text) const {
        std::string out;
        std::size_t copied = 0;
        // The search goes on in the source text and not in the output, so data already inserted is
        // not scanned for markers.
        for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, copied)) {
            std::size_t k = at + marker.size(), n = 0;
            bool number = false;
            while (k < text.size() && digitASCII(text[k])) {
                n = n * 10 + static_cast<std::size_t>(text[k++] - '0');
                number = true;
            }
            out.append(text.substr(copied, at - copied));
            // Expanded only if a number, its hyphen and a stored entry are all there. Otherwise
            // just the marker is left out and what follows it is copied.
            if (number && k < text.size() && text[k] == '-' && n < embeds.size()) {
                out.append(embeds[n]);
                copied = k + 1;
            } else {
                copied = at + marker.size();
            }
        }
        out.append(text.substr(copied));
        return out;
    }

    // References in a text cleaned at `depth` are resolved at the same depth; resolve adds one
    // when it descends into a sheet or an SVG picture.
    std::string cleaned(const std::string& bytes, Kind kind, const std::string& base, int depth) {
        return settled(bytes, kind, base, [this, depth](const std::string& path) { return resolve(path, depth); });
    }

    std::optional<std::string> resolve(const std::string& relative, int depth) {
        // The later rounds of settled hand back placeholders and sheet names. They stand for no
        // file below `root`, so without this test they would be dropped.
        if (products.contains(relative)) return relative;
        // Symbolic links are followed first, so a link inside the folder that leads out of it is
        // refused, as is a file that does not exist.
        const auto real = DocMarkupClean::inside(root, root / relative);
        if (!real) return std::nullopt;
        struct stat info {};
        if (::stat(real->c_str(), &info) != 0) return std::nullopt;
        // A folder has nothing to embed; its name is kept, encoded again because the path arrived
        // decoded.
        if (!S_ISREG(info.st_mode)) return percentEncoded(relative);
        // Keyed by the real path, so two spellings of a name, or a link and its target, share one
        // entry.
        if (auto it = done.find(*real); it != done.end()) {
            if (it->second.empty()) return std::nullopt; // a sheet that imports itself
            // Every use of an embedded file is another copy of it.
            const std::int64_t size = sizes[it->second];
            // Sheets and kept names have no size on record, so the lookup gives 0 and using them
            // again costs nothing. An embedded file that no longer fits is dropped at this place,
            // while its earlier uses stay.
            if (total + size > limits.totalBytes) return std::nullopt;
            total += size;
            return it->second;
        }
        // Checked against the size on disk before reading, so a file that is too large is not
        // loaded into memory first.
        if (info.st_size > limits.fileBytes || total + info.st_size > limits.totalBytes) return std::nullopt;
        const std::string bytes = DocFiles::read(*real, limits.fileBytes);
        // The first bytes decide about pictures and fonts, so a PNG named "a.css" is embedded as a
        // picture. The extension counts only for SVG and style sheets.
        const std::string head = bytes.substr(0, 256);
        const std::string image = DocText::imageExt(head, "");
        const std::string extension = lowered(real->extension().string());
        const std::string folderOf = fs::path(relative).parent_path().string();
        std::string result;
        if (!image.empty() && image != "svg") {
            const std::string type = image == "jpg" ? "jpeg" : image;
            result = placeholder("data:image/" + type + ";base64," + Base64::encode(bytes));
            total += static_cast<std::int64_t>(bytes.size());
        } else if (const auto font = fontType(head)) {
            result = placeholder("data:" + *font + ";base64," + Base64::encode(bytes));
            total += static_cast<std::int64_t>(bytes.size());
        } else if (image == "svg" || extension == ".svg") {
            if (depth >= limits.depth) return std::nullopt;
            // The empty entry marks the file as being read. If it is reached again through its own
            // references, the lookup above refuses it, which ends the loop.
            done[*real] = "";
            // Placeholders must be expanded before the Base64 step, as they could not be found in
            // the encoded text. The base is the picture's own folder, since its references count
            // from there.
            const std::string svg = substituted(cleaned(bytes, Kind::svg, folderOf, depth + 1));
            total += static_cast<std::int64_t>(svg.size());
            // The empty entry stays behind in `done`, so later references to this picture are
            // refused as well.
            if (total > limits.totalBytes) return std::nullopt;
            result = placeholder("data:image/svg+xml;base64," + Base64::encode(svg));
        } else if (extension == ".css") {
            if (depth >= limits.depth) return std::nullopt;
            done[*real] = "";
            // Kind::html runs the passes without the Markdown one.
            const std::string sheet = substituted(cleaned(bytes, Kind::html, folderOf, depth + 1));
            total += static_cast<std::int64_t>(sheet.size());
            // Numbered after the nested sheets are finished: if a.css imports b.css, b.css becomes
            // ref-1.css and a.css ref-2.css. They all lie in one folder, so a sheet can name
            // another without a path.
            result = "ref-" + std::to_string(++sheets) + ".css";
            products.insert(result);
            FileIO::writeAtomically(folder / result, sheet, 0600, 0700, FileIO::Durability::whenPlaced);
        } else {
            // Not loaded as a part of the page (a link to another page, say):
            // it keeps its name and finds nothing in the staging folder.
            result = percentEncoded(relative);
        }
        // Replaces the "being read" mark, so from here on other references to the same file get
        // this answer.
        done[*real] = result;
        return result;
    }

    static std::optional<std::string> fontType(std::string_view head) {
        if (head.starts_with("wOFF")) return "font/woff";
        if (head.starts_with("wOF2")) return "font/woff2";
        if (head.starts_with("OTTO")) return "font/otf";
        // The length is given because the signature begins with a zero byte, at which a plain
        // literal would end.
        if (head.starts_with(std::string_view("\0\1\0\0", 4)) || head.starts_with("true")) return "font/ttf";
        return std::nullopt;
    }
};

// Text in UTF-16 or UTF-32 hides every reference from a byte scan: it is
// handed over as UTF-8 with a byte-order mark, which outranks what the page declares.
std::string scannable(std::string bytes, Kind kind) {
    // Besides the two byte-order marks, a zero byte near the start gives wide text away: in UTF-16
    // each ASCII character carries one.
    const bool wide = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                      std::string_view(bytes).substr(0, 512).find('\0') != std::string_view::npos;
    if (!wide) return bytes;
    std::string text = kind == Kind::html ? DocXML::htmlText(bytes) : DocFiles::decode(std::move(bytes));
    // A converted text may already begin with the mark, and a second one would stand in the page
    // as a character.
    if (text.starts_with("\xEF\xBB\xBF")) return text;
    return "\xEF\xBB\xBF" + text;
}

} // namespace

// One pass, without looking at its own output: "&amp;lt;" becomes "&lt;" and not "<", just as a
// reader decodes it once.
std::string decodeReferences(std::string_view value) {
    std::string out;
    for (std::size_t at = 0; at < value.size();) {
        if (const auto reference = decodeOne(value, at)) {
            out.push_back(reference->first);
            at = reference->second;
        } else {
            out.push_back(value[at++]);
        }
    }
    return out;
}

// `folder` must already be canonical and without a trailing slash. The slash added to the prefix
// keeps "/a/bc" from counting as inside "/a/b", and the folder itself is not inside either. The
// root folder gets no second slash.
std::optional<fs::path> inside(const fs::path& folder, const fs::path& candidate) {
    std::error_code error;
    const fs::path real = fs::canonical(candidate, error);
    if (error) return std::nullopt;
    const std::string prefix = folder.string() == "/" ? "/" : folder.string() + "/";
    if (!real.string().starts_with(prefix)) return std::nullopt;
    return real;
}

// For judging a reference, not for writing it back: blanks and control bytes vanish even in the
// middle, so "h ttp:" reads as "http:".
std::string compact(std::string_view value) {
    std::string url;
    for (const char c : decodeReferences(value))
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) url.push_back(c);
    return url;
}

std::string scheme(std::string_view url) {
    if (url.empty() || !alphaASCII(url.front())) return {};
    std::size_t at = 1;
    while (at < url.size() &&
           (alphaASCII(url[at]) || digitASCII(url[at]) || url[at] == '+' || url[at] == '-' || url[at] == '.'))
        ++at;
    if (at >= url.size() || url[at] != ':') return {};
    return lowered(url.substr(0, at));
}

// Expects a compacted URL. The scheme test guarantees the five bytes of "data:" that are skipped,
// and "data:image/PNG;base64,AA" gives "image/png".
std::string dataType(std::string_view url) {
    if (scheme(url) != "data") return {};
    const std::string_view rest = url.substr(5);
    return lowered(rest.substr(0, rest.find_first_of(";,")));
}

// Returns views into `value`, which sourceSet turns back into offsets. A URL runs to the next
// space, so commas inside it stay: "data:image/png;base64,AA 2x" is one entry.
std::vector<std::string_view> sourceSetURLs(std::string_view value) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && (space(value[at]) || value[at] == ',')) ++at;
        if (at >= value.size()) break;
        std::size_t end = at;
        while (end < value.size() && !space(value[end])) ++end;
        std::size_t urlEnd = end;
        while (urlEnd > at && value[urlEnd - 1] == ',') --urlEnd;
        out.push_back(value.substr(at, urlEnd - at));
        // Commas at the end of the URL close the entry, so no descriptors follow and the next URL
        // starts here.
        if (urlEnd < end) {
            at = end;
            continue;
        }
        // Descriptors run to the next comma outside parentheses.
        int depth = 0;
        for (at = end; at < value.size(); ++at) {
            if (value[at] == '(') ++depth;
            else if (value[at] == ')' && depth > 0) --depth;
            else if (value[at] == ',' && depth == 0) break;
        }
    }
    return out;
}

// A known extension decides without opening the file. Otherwise the first 1024 bytes have to start
// with '<' after blanks and contain one of the known tags; a file that cannot be opened gives
// none.
std::optional<Kind> kindOf(const fs::path& file) {
    const std::string extension = lowered(file.extension().string());
    for (const std::string_view html : {".html", ".htm", ".xhtml", ".xht", ".shtml"})
        if (extension == html) return Kind::html;
    if (extension == ".svg") return Kind::svg;
    for (const std::string_view markdown : {".md", ".markdown", ".mdown", ".mkd"})
        if (extension == markdown) return Kind::markdown;
    // Readers that look at the content open a page under any name.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string head = FileIO::readAt(fd, 0, 1024);
    ::close(fd);
    // Wide text has zero bytes between its letters, so no tag name would be found before it is
    // converted.
    if (head.find('\0') != std::string::npos) head = scannable(std::move(head), Kind::html);
    const std::string lower = lowered(head);
    const auto start = lower.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (start == std::string::npos || lower[start] != '<') return std::nullopt;
    const std::string_view text = std::string_view(lower).substr(start);
    // A whole tag name: "<meta:generator>" of a flat office file is none.
    const auto has = [&](std::string_view name) {
        for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
            // A name cut off by the end of the sample counts as whole, so a tag on that border is
            // still recognised.
            const char next = at + name.size() < text.size() ? text[at + name.size()] : '>';
            if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>' || next == '/') return true;
        }
        return false;
    };
    // SVG only when there is no html tag, because a page may contain an inline picture.
    if (has("<svg") && !has("<html")) return Kind::svg;
    for (const std::string_view mark :
         {"<!doctype html", "<html", "<head", "<body", "<meta", "<img", "<style", "<link"})
        if (has(mark)) return Kind::html;
    return std::nullopt;
}

// Paths handed to `resolve` count from the document's own folder. It may be asked several times
// about one reference, its own answers included, and what it throws comes out as a DocError.
std::string clean(std::string_view text, Kind kind, const Resolver& resolve) {
    try {
        return settled(text, kind, "", resolve);
    } catch (const DocError&) {
        throw;
    } catch (const std::exception&) {
        throw notCleaned();
    }
}

void stage(const fs::path& input, const fs::path& staged, Kind kind, const Limits& limits) {
    // Made absolute first, because a bare "page.html" has an empty parent path.
    stage(input, fs::absolute(input).parent_path(), staged, kind, limits);
}

void stage(const fs::path& input, const fs::path& folder, const fs::path& staged, Kind kind, const Limits& limits) {
    std::error_code error;
    // If the folder cannot be resolved, the stager holds an empty root. The test on the next line
    // must therefore stay ahead of anything that resolves a reference.
    Stager stager(fs::canonical(folder, error), staged.parent_path(), limits);
    if (error) throw FileError(FileIO::describe(folder, error.value()), error.value());
    const std::string text = scannable(DocFiles::read(input, DocFiles::documentCap), kind);
    std::string out;
    try {
        // Expansion follows once the whole page has settled, so the embedded data is not scanned
        // by the passes.
        out = stager.substituted(stager.cleaned(text, kind, "", 0));
    } catch (const DocError&) {
        throw;
    } catch (const FileError&) {
        // Nested files are read and sheets written during cleaning, so a file error from there
        // keeps its own message.
        throw;
    } catch (const std::exception&) {
        throw notCleaned();
    }
    // The page is written after its sheets, so a page that is in place finds them, and a failure
    // during cleaning leaves no page behind.
    FileIO::writeAtomically(staged, out, 0600, 0700, FileIO::Durability::whenPlaced);
}

void stageAny(const fs::path& input, const fs::path& staged) {
    // A file recognised as none of the three kinds is copied as it is, without any look at its
    // references.
    if (const auto kind = kindOf(input)) stage(input, staged, *kind);
    else SafeMove::copy(input, staged);
}

} // namespace KestCore::DocMarkupClean
