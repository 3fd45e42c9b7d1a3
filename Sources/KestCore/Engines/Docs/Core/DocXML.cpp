/*
 * Decodes HTML bytes to UTF-8 text and parses it leniently, parses package members strictly, and
 * searches the resulting trees by local name. Both HTML entry points take their text from
 * decodedHTML, which uses a declared charset only when the bytes really decode in it. The element
 * searches and the attribute search share one rule for prefixes, so "o:p" and a namespaced p
 * answer to the same name. A parser's XmlError that ends the work leaves here as a DocError.
 */
#include "KestCore/Engines/Docs/Core/DocXML.hpp"

#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/XmlText.hpp"

namespace KestCore::DocXML {

namespace {

constexpr size_t sniffLength = 4096;

const Regex& declarationPattern() {
    // Compiled on first use and kept for later calls; the dereference relies on the literal being
    // a valid pattern.
    static const Regex pattern = *Regex::compile(R"(charset\s*=\s*["']?([a-z0-9_\-]+))");
    return pattern;
}

const Regex& declarationPrefix() {
    static const Regex pattern = *Regex::compile(R"(charset\s*=\s*["']?)");
    return pattern;
}

std::string decodedHTML(std::string_view bytes) {
    // The pattern holds lower-case letters only, so the head is lower-cased first:
    // `CHARSET="EUC-KR"` matches as `charset="euc-kr`, and removing the prefix leaves `euc-kr`. A
    // missing declaration, an unknown name or a failed decoding all fall through to the guess
    // below.
    const std::string head = Unicode::lowercase(Unicode::repairedUTF8(bytes.substr(0, sniffLength)));
    if (auto found = declarationPattern().firstMatch(head)) {
        if (auto name = declarationPrefix().replaceAll(*found, "")) {
            if (auto charset = DocMIME::encoding(*name)) {
                if (auto text = Charset::decode(bytes, *charset)) return *text;
            }
        }
    }
    return DocFiles::decode(bytes);
}

// A name outside any namespace may still carry a prefix ("o:p" in HTML).
std::string localOf(const std::optional<std::string>& localName, const std::string& qualified) {
    if (localName) return *localName;
    size_t end = qualified.size();
    // Works back from the end past empty pieces: "a:b:" has nothing after its last colon, so `end`
    // moves to 3 and the result is "b". A name made of colons alone comes back whole. The test on
    // `end` also keeps `end - 1` from wrapping.
    while (end > 0) {
        const size_t colon = qualified.rfind(':', end - 1);
        const size_t start = colon == std::string::npos ? 0 : colon + 1;
        if (start < end) return qualified.substr(start, end - start);
        if (colon == std::string::npos) break;
        end = colon;
    }
    return qualified;
}

} // namespace

std::string htmlText(std::string_view bytes) { return decodedHTML(bytes); }

Xml::Document parseHTML(std::string_view bytes) {
    const std::string text = decodedHTML(bytes);
    try {
        return Xml::Document::parseHTML(text, Xml::HtmlMode::tidy);
    } catch (const Xml::XmlError&) {}
    // Escaped, the markup is plain text inside three known elements, so what upset the first parse
    // is no longer read as tags.
    const std::string wrapped = "<html><body><pre>" + escape(text, false) + "</pre></body></html>";
    try {
        return Xml::Document::parseHTML(wrapped, Xml::HtmlMode::plain);
    } catch (const Xml::XmlError& error) {
        throw DocError(error.what());
    }
}

std::string local(Xml::Node node) { return localOf(node.localName(), node.qualifiedName()); }

std::vector<Xml::Node> children(Xml::Node node, std::optional<std::string_view> name) {
    std::vector<Xml::Node> out;
    for (Xml::Node item = node.firstChild(); item; item = item.next())
        if (item.isElement() && (!name || local(item) == *name)) out.push_back(item);
    return out;
}

std::optional<Xml::Node> child(Xml::Node node, std::string_view name) {
    for (Xml::Node item = node.firstChild(); item; item = item.next())
        if (item.isElement() && local(item) == name) return item;
    return std::nullopt;
}

// Pre-order through the element tree by sibling and parent links, so depth
// costs no stack.
std::vector<Xml::Node> descendants(Xml::Node node, std::string_view name) {
    std::vector<Xml::Node> out;
    auto firstElement = [](Xml::Node item) {
        while (item && !item.isElement()) item = item.next();
        return item;
    };
    Xml::Node item = firstElement(node.firstChild());
    while (item) {
        if (local(item) == name) out.push_back(item);
        if (Xml::Node inner = firstElement(item.firstChild())) {
            item = inner;
            continue;
        }
        // With no element inside, climb until an ancestor has a later element sibling. Stopping at
        // `node` keeps the walk from leaving the subtree for the siblings of `node` itself.
        while (item && item != node) {
            if (Xml::Node sibling = firstElement(item.next())) {
                item = sibling;
                break;
            }
            item = item.parent();
        }
        if (item == node) break;
    }
    return out;
}

std::optional<std::string> attr(Xml::Node element, std::string_view name) {
    // The exact name wins wherever it stands: asked for "href", an element with both "xlink:href"
    // and "href" gives the latter.
    if (auto exact = element.attribute(name)) return exact;
    for (const auto& attribute : element.attributes()) {
        if (localOf(attribute.localName, attribute.qualifiedName) == name) return attribute.value;
    }
    return std::nullopt;
}

std::string escape(std::string_view text, bool quotes) { return XmlText::escape(text, quotes, true); }

std::optional<Xml::Document> part(const DocZipReader& package, const std::string& path) {
    const std::optional<std::string_view> bytes = package.data(path);
    if (!bytes) return std::nullopt;
    try {
        return Xml::Document::parse(*bytes, {.profile = Xml::Profile::safe, .refuseInternalSubset = true});
    } catch (const Xml::XmlError&) {
        throw DocError(malformedText);
    }
}

} // namespace KestCore::DocXML
