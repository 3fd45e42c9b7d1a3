#include "KestCore/Engines/Docs/Core/DocMarkupClean.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailRender.hpp"
#include "KestCore/Formats/DocError.hpp"

#include <algorithm>

namespace KestCore::DocEmailRender {

namespace {

DocError notCleaned() { return DocError("메일 HTML을 안전하게 정리하지 못했어요."); }

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool alphaASCII(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerASCII);
    return out;
}

bool dangerousURL(std::string_view value) {
    const std::string url = DocMarkupClean::compact(value);
    const std::string kind = DocMarkupClean::scheme(url);
    if (kind == "javascript" || kind == "vbscript") return true;
    if (kind != "data") return false;
    const std::string type = DocMarkupClean::dataType(url);
    return !(type.starts_with("image/") || type == "text/css" || type.starts_with("font/"));
}

bool dangerousSourceSet(std::string_view value) {
    if (dangerousURL(value)) return true;
    for (std::size_t at = value.find(','); at != std::string_view::npos; at = value.find(',', at + 1))
        if (dangerousURL(value.substr(at + 1))) return true;
    return false;
}

bool droppedTag(std::string_view name) {
    for (const std::string_view dropped :
         {"script", "iframe", "object", "embed", "applet", "frameset", "frame", "base"})
        if (name == dropped) return true;
    return false;
}

bool urlAttribute(std::string_view name) {
    for (const std::string_view url :
         {"href", "src", "action", "formaction", "xlink:href", "srcset", "poster", "background"})
        if (name == url) return true;
    return false;
}

// Elements whose content a browser reads as text up to their end tag.
bool rawText(std::string_view name) {
    for (const std::string_view raw : {"style", "textarea", "title", "xmp", "noembed", "noframes", "noscript"})
        if (name == raw) return true;
    return false;
}

struct Attribute {
    std::string name;
    std::size_t start = 0, end = 0;           // the whole attribute
    std::size_t valueStart = 0, valueEnd = 0; // the value without its quotes
    bool hasValue = false;
};

struct Tag {
    std::string name;
    bool closing = false;
    std::size_t end = 0; // past the ">"; 0 when the text ends inside the tag
    std::vector<Attribute> attributes;
};

// Reads a tag as an HTML tokenizer does, from the "<" at `at`.
Tag readTag(std::string_view html, std::size_t at) {
    Tag tag;
    std::size_t k = at + 1;
    if (html[k] == '/') {
        tag.closing = true;
        ++k;
    }
    const std::size_t nameStart = k;
    while (k < html.size() && !space(html[k]) && html[k] != '/' && html[k] != '>') ++k;
    tag.name = lowered(html.substr(nameStart, k - nameStart));
    while (true) {
        while (k < html.size() && (space(html[k]) || html[k] == '/')) ++k;
        if (k >= html.size()) return tag;
        if (html[k] == '>') {
            tag.end = k + 1;
            return tag;
        }
        Attribute attribute;
        attribute.start = k;
        ++k; // a first "=" belongs to the name
        while (k < html.size() && !space(html[k]) && html[k] != '/' && html[k] != '>' && html[k] != '=') ++k;
        attribute.name = lowered(html.substr(attribute.start, k - attribute.start));
        attribute.end = k;
        std::size_t after = k;
        while (after < html.size() && space(html[after])) ++after;
        if (after < html.size() && html[after] == '=') {
            k = after + 1;
            while (k < html.size() && space(html[k])) ++k;
            attribute.hasValue = true;
            if (k < html.size() && (html[k] == '"' || html[k] == '\'')) {
                const auto close = html.find(html[k], k + 1);
                if (close == std::string_view::npos) return tag;
                attribute.valueStart = k + 1;
                attribute.valueEnd = close;
                k = close + 1;
            } else {
                attribute.valueStart = k;
                while (k < html.size() && !space(html[k]) && html[k] != '>') ++k;
                attribute.valueEnd = k;
            }
            attribute.end = k;
        }
        tag.attributes.push_back(std::move(attribute));
    }
}

// Where a markup declaration, comment or processing instruction that starts
// at `at` ends, as a browser ends it.
std::size_t declarationEnd(std::string_view html, std::size_t at) {
    if (html.substr(at, 4) == "<!--") {
        if (html.substr(at + 4, 1) == ">") return at + 5;
        if (html.substr(at + 4, 2) == "->") return at + 6;
        for (std::size_t k = at + 4; k < html.size(); ++k) {
            if (html.substr(k, 3) == "-->") return k + 3;
            if (html.substr(k, 4) == "--!>") return k + 4;
        }
        return html.size();
    }
    const auto close = html.find('>', at);
    return close == std::string_view::npos ? html.size() : close + 1;
}

std::size_t rawTextEnd(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        if (lowered(html.substr(at + 2, name.size())) != name) continue;
        const std::size_t after = at + 2 + name.size();
        if (after >= html.size() || space(html[after]) || html[after] == '/' || html[after] == '>') return at;
    }
    return html.size();
}

// One linear pass over the tags: bytes outside what it acts on stay as they are.
std::string scanTags(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    int foreign = 0; // inside svg or math, where style is ordinary markup
    const auto keep = [&](std::size_t upTo) {
        out.append(html.substr(copied, upTo - copied));
        copied = upTo;
    };
    for (std::size_t at = html.find('<'); at != std::string_view::npos && at < html.size();
         at = html.find('<', std::max(at + 1, copied))) {
        const char next = at + 1 < html.size() ? html[at + 1] : '\0';
        if (next == '!' || next == '?' || (next == '/' && at + 2 < html.size() && !alphaASCII(html[at + 2]))) {
            if (next == '/' && html.substr(at + 2, 1) == ">") continue;
            const std::size_t end = declarationEnd(html, at);
            keep(end);
            continue;
        }
        if (!alphaASCII(next) && next != '/') continue;
        if (next == '/' && at + 2 >= html.size()) continue;
        const Tag tag = readTag(html, at);
        keep(at);
        if (tag.end == 0) {
            // A browser drops a tag the text ends in; so do we, before a page wraps it.
            copied = html.size();
            break;
        }
        if (tag.name == "svg" || tag.name == "math") foreign = std::max(0, foreign + (tag.closing ? -1 : 1));
        bool drop = droppedTag(tag.name);
        if (!drop && tag.name == "meta")
            for (const Attribute& attribute : tag.attributes)
                if (attribute.name == "http-equiv" &&
                    lowered(DocMarkupClean::decodeReferences(
                                html.substr(attribute.valueStart, attribute.valueEnd - attribute.valueStart)))
                            .find("refresh") != std::string::npos)
                    drop = true;
        if (drop) {
            copied = tag.end;
            continue;
        }
        for (const Attribute& attribute : tag.attributes) {
            if (attribute.name.starts_with("on")) {
                keep(attribute.start);
                copied = attribute.end;
            } else if (urlAttribute(attribute.name) && attribute.hasValue) {
                const std::string_view value =
                    html.substr(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
                if (attribute.name == "srcset" ? dangerousSourceSet(value) : dangerousURL(value)) {
                    keep(attribute.valueStart);
                    out.append("blocked:");
                    copied = attribute.valueEnd;
                }
            }
        }
        keep(tag.end);
        if (!tag.closing && foreign == 0 && rawText(tag.name)) keep(rawTextEnd(html, tag.end, tag.name));
        if (!tag.closing && tag.name == "plaintext") keep(html.size());
    }
    keep(html.size());
    return out;
}

bool wordByte(char c) {
    return alphaASCII(c) || (c >= '0' && c <= '9') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool sameNoCase(std::string_view text, std::size_t at, std::string_view lowerWord) {
    if (at + lowerWord.size() > text.size()) return false;
    for (std::size_t k = 0; k < lowerWord.size(); ++k)
        if (lowerASCII(text[at + k]) != lowerWord[k]) return false;
    return true;
}

constexpr std::string_view activeElements[] = {"script", "iframe", "object", "embed", "applet", "frameset"};

// At a "<" that opens one of the active elements (its name whole, in any
// case): the end of the element through its first "</name>" (blanks allowed
// before the ">"), or of the opening tag alone when it is never closed.
std::size_t activeElementEnd(std::string_view html, std::size_t at) {
    for (const std::string_view name : activeElements) {
        const std::size_t after = at + 1 + name.size();
        if (!sameNoCase(html, at + 1, name) || (after < html.size() && wordByte(html[after]))) continue;
        const std::size_t open = html.find('>', after);
        if (open == std::string_view::npos) return 0;
        for (std::size_t close = html.find("</", open + 1); close != std::string_view::npos;
             close = html.find("</", close + 2)) {
            if (!sameNoCase(html, close + 2, name)) continue;
            std::size_t k = close + 2 + name.size();
            while (k < html.size() && space(html[k])) ++k;
            if (k < html.size() && html[k] == '>') return k + 1;
        }
        return open + 1;
    }
    return 0;
}

// At "on" after a blank: the end of an event attribute "onname = value"
// (any case), the value quoted or running to a blank or ">"; 0 for none.
std::size_t eventAttributeEnd(std::string_view html, std::size_t at) {
    if (!sameNoCase(html, at, "on")) return 0;
    std::size_t k = at + 2;
    const std::size_t nameStart = k;
    while (k < html.size() && alphaASCII(html[k])) ++k;
    if (k == nameStart) return 0;
    while (k < html.size() && space(html[k])) ++k;
    if (k >= html.size() || html[k] != '=') return 0;
    ++k;
    while (k < html.size() && space(html[k])) ++k;
    if (k >= html.size()) return 0;
    if (html[k] == '"' || html[k] == '\'') {
        const auto close = html.find(html[k], k + 1);
        if (close != std::string_view::npos) return close + 1;
    }
    const std::size_t valueStart = k;
    while (k < html.size() && !space(html[k]) && html[k] != '>') ++k;
    return k > valueStart ? k : 0;
}

// The first of the two passes: active elements and their content, event
// attributes wherever they stand, and the script scheme in any text, taken
// out in one run left to right. The tag pass after it reads what is left as
// a browser would and has the last word.
std::string stripActive(std::string_view html) {
    static constexpr std::string_view scheme = "javascript";
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    const auto keep = [&](std::size_t upTo) {
        out.append(html.substr(copied, upTo - copied));
        copied = upTo;
    };
    for (std::size_t at = html.find_first_of("<:oO"); at != std::string_view::npos;
         at = html.find_first_of("<:oO", std::max(at + 1, copied))) {
        const char c = html[at];
        if (c == '<') {
            if (const std::size_t end = activeElementEnd(html, at)) {
                keep(at);
                copied = end;
            }
        } else if (c == ':') {
            keep(at);
            if (out.size() >= scheme.size() && sameNoCase(out, out.size() - scheme.size(), scheme)) {
                out.resize(out.size() - scheme.size());
                out += "blocked";
            }
        } else {
            // The blank before counts as it stands after anything taken out.
            keep(at);
            if (out.empty() || !space(out.back())) continue;
            if (const std::size_t end = eventAttributeEnd(html, at)) {
                out.pop_back();
                copied = end;
            }
        }
    }
    keep(html.size());
    return out;
}

} // namespace

std::string sanitize(std::string_view html) {
    try {
        return scanTags(stripActive(html));
    } catch (const std::exception&) {
        throw notCleaned();
    }
}

} // namespace KestCore::DocEmailRender
