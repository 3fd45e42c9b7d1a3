/*
 * Turns parsed XML elements into value trees with element() and value trees into XML text with
 * write(). Reading recurses through child elements and merges repeated names into arrays by way of
 * store(). Writing first settles on a single root, then emit() recurses and hands down the
 * namespace prefixes declared so far, because whether a colon may stay in a name depends on them.
 * Names are cleaned by name() before inScope() judges their colon, apart from namespace
 * declarations and "xml:" attributes, which are checked and written unchanged.
 */
#include "KestCore/Engines/Docs/Data/DocXMLTree.hpp"

#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <optional>
#include <set>

namespace KestCore::DocXMLTree {

namespace {

// Depth at which element() stops recursing and takes an element's text instead, which bounds the
// call stack on deeply nested input.
constexpr int wholeTextFrom = 256;

// The first value under a key is stored bare, the second turns it into an array of two, later ones
// append: 1, then [1, 2], then [1, 2, 3]. element() itself never returns an array, so an array
// found here can only come from earlier repeats.
void store(DocObject& object, const std::string& key, DocValue value) {
    DocValue* present = object.find(key);
    if (!present) {
        object.set(key, std::move(value));
    } else if (DocArray* items = present->array()) {
        items->push_back(std::move(value));
    } else {
        DocArray pair;
        pair.push_back(std::move(*present));
        pair.push_back(std::move(value));
        *present = std::move(pair);
    }
}

bool startsWithAt(const std::string& key) { return !key.empty() && key.front() == '@'; }

bool isContainer(const DocValue& value) {
    return value.kind() == DocValue::Kind::array || value.kind() == DocValue::Kind::object;
}

constexpr std::string_view xmlURI = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view xmlnsURI = "http://www.w3.org/2000/xmlns/";

// A name without a prefix that name() leaves as it is.
bool localName(std::string_view text) {
    // The colon is tested apart because name() keeps colons. A local part starting with "xml"
    // fails too, since name() would put an underscore before it.
    return !text.empty() && text.find(':') == std::string_view::npos && name(text) == text;
}

// "xmlns" or "xmlns:p" that may stand as written: a prefix is never bound to
// nothing, and the two reserved names keep their own URIs.
std::optional<std::string> declaration(std::string_view raw, const DocValue& value) {
    // The default declaration returns "xmlns" itself, which emit() leaves out of its prefix list.
    // An empty URI is accepted here, unlike for a prefix.
    if (raw == "xmlns")
        return value.scalarText() == xmlURI || value.scalarText() == xmlnsURI ? std::nullopt
                                                                              : std::optional<std::string>(raw);
    if (!raw.starts_with("xmlns:") || !localName(raw.substr(6))) return std::nullopt;
    const std::string prefix(raw.substr(6)), uri = value.scalarText();
    // The last test is true when just one side holds, so "xml" and its URI are accepted together
    // or not at all.
    if (prefix == "xmlns" || uri.empty() || uri == xmlnsURI || (prefix == "xml") != (uri == xmlURI))
        return std::nullopt;
    return prefix;
}

// A name whose prefix is declared where it stands (or is "xml" on an
// attribute) keeps its colon; any other colon would make the output a text
// that namespace-aware readers refuse, and becomes "_".
std::string inScope(std::string text, const std::vector<std::string>& prefixes, bool attribute) {
    // Only the first colon can separate a prefix: "a:b:c" becomes "a_b_c" even where "a" is
    // declared.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return text;
    const std::string prefix = text.substr(0, colon);
    const bool declared =
        (attribute && prefix == "xml") || std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end();
    if (!declared || !localName(std::string_view(text).substr(colon + 1)) ||
        text.find(':', colon + 1) != std::string::npos)
        std::replace(text.begin(), text.end(), ':', '_');
    return text;
}

void emit(std::string& out, const std::string& raw, const DocValue& value, int depth,
          const std::vector<std::string>& outer) {
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    if (const DocArray* items = value.array()) {
        // Items share the tag and depth of the array, so nested arrays flatten into siblings and
        // an empty array writes nothing.
        for (const DocValue& item : *items) emit(out, raw, item, depth, outer);
        return;
    }
    if (const DocObject* object = value.object()) {
        // Prefixes are gathered in a pass of their own, since the tag or an earlier attribute may
        // use one that a later key declares. The copy keeps them from leaking to siblings.
        std::vector<std::string> prefixes = outer;
        for (const auto& [key, item] : object->pairs())
            if (startsWithAt(key) && !isContainer(item))
                if (auto prefix = declaration(std::string_view(key).substr(1), item); prefix && *prefix != "xmlns")
                    prefixes.push_back(std::move(*prefix));
        const std::string tag = inScope(name(raw), prefixes, false);
        std::string attributes;
        std::set<std::string> written;
        const DocValue* text = nullptr;
        std::vector<const DocObject::Member*> children;
        for (const auto& member : object->pairs()) {
            const auto& [key, item] = member;
            if (startsWithAt(key) && !isContainer(item)) {
                const std::string_view bare = std::string_view(key).substr(1);
                std::string attribute;
                if (bare.starts_with("xmlns:") || bare == "xmlns") {
                    // A refused declaration is dropped, and names using its prefix then lose their
                    // colon unless an outer element declares it.
                    if (!declaration(bare, item)) continue;
                    attribute = bare;
                } else if (bare.starts_with("xml:") && localName(bare.substr(4))) {
                    // Taken as written, since name() would put an underscore before "xml" and lose
                    // the reserved prefix.
                    attribute = bare;
                } else {
                    attribute = inScope(name(bare), prefixes, true);
                }
                // Two keys may map to one name; a repeated attribute is not well-formed XML.
                if (!written.insert(attribute).second) continue;
                attributes.append(" ").append(attribute).append("=\"");
                attributes.append(DocXML::escape(item.scalarText(), true)).append("\"");
            } else if (key == "#text") {
                text = &item;
            } else {
                children.push_back(&member);
            }
        }
        out.append(pad).append("<").append(tag).append(attributes);
        if (!children.empty()) {
            out.append(">");
            if (text) out.append(DocXML::escape(text->scalarText(), false));
            out.append("\n");
            for (const auto* child : children) emit(out, child->first, child->second, depth + 1, prefixes);
            out.append(pad).append("</").append(tag).append(">\n");
        } else if (text) {
            // Kept on one line with both tags, so that no indentation becomes part of the text.
            out.append(">").append(DocXML::escape(text->scalarText(), false));
            out.append("</").append(tag).append(">\n");
        } else {
            out.append("/>\n");
        }
        return;
    }
    const std::string tag = inScope(name(raw), outer, false);
    out.append(pad).append("<").append(tag);
    if (value.isNull()) {
        out.append("/>\n");
        return;
    }
    out.append(">").append(DocXML::escape(value.scalarText(), false)).append("</").append(tag).append(">\n");
}

} // namespace

DocValue element(Xml::Node element, int depth) {
    DocObject object;
    for (const auto& declared : element.namespaceDeclarations())
        object.set("@" + declared.qualifiedName, declared.value);
    for (const auto& attribute : element.attributes()) object.set("@" + attribute.qualifiedName, attribute.value);
    // Past the limit the keys gathered above are left out of the result, and the text is returned
    // without trimming.
    if (depth >= wholeTextFrom) return element.text();
    std::string text;
    for (Xml::Node child = element.firstChild(); child; child = child.next()) {
        switch (child.kind()) {
        case Xml::NodeKind::text:
        case Xml::NodeKind::cdata:
        case Xml::NodeKind::entityReference: text += child.text(); break;
        case Xml::NodeKind::element: {
            std::string childName = child.qualifiedName();
            if (!childName.empty()) store(object, childName, DocXMLTree::element(child, depth + 1));
            break;
        }
        default: break;
        }
    }
    // Trimmed once after joining, so spaces between pieces survive while the indentation around
    // child elements goes.
    text = Unicode::trimWhitespace(text);
    if (object.empty()) return text;
    if (!text.empty()) object.set("#text", std::move(text));
    return object;
}

std::string write(const DocValue& value) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const DocObject* object = value.object();
    if (value.array()) {
        emit(out, "root", DocObject({{"item", value}}), 0, {});
    } else if (object && object->size() == 1 && !startsWithAt(object->pairs().front().first)) {
        // A lone key becomes the root element, unless it holds an array: that would give several
        // roots, so {"a": [1, 2]} is written as "root" with two "item" children.
        const auto& [key, only] = object->pairs().front();
        if (only.array()) emit(out, "root", DocObject({{"item", only}}), 0, {});
        else emit(out, key, only, 0, {});
    } else {
        emit(out, "root", value, 0, {});
    }
    return out;
}

std::string name(std::string_view raw) {
    std::string out;
    bool firstUsable = false;
    for (std::size_t i = 0; i < raw.size();) {
        auto [scalar, length] = Unicode::scalarAt(raw, i);
        const bool letter = Unicode::isLetter(scalar);
        const bool kept = letter || Unicode::isNumber(scalar) || Unicode::isMark(scalar) || scalar == U'_' ||
                          scalar == U'-' || scalar == U'.' || scalar == U':';
        // A first character that gets replaced counts as usable, because its "_" may start a name.
        // Digits, "-", "." and ":" are kept but may not start one, so "1a" becomes "_1a" while "
        // a" becomes "_a".
        if (i == 0) firstUsable = letter || scalar == U'_' || !kept;
        if (kept) out.append(raw.substr(i, length));
        else out.push_back('_');
        i += length;
    }
    if (out.empty()) return "item";
    if (!firstUsable) out.insert(out.begin(), '_');
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // XML reserves names starting with "xml" in any letter case, so "XmlData" becomes "_XmlData".
    if (out.size() >= 3 && lower(out[0]) == 'x' && lower(out[1]) == 'm' && lower(out[2]) == 'l')
        out.insert(out.begin(), '_');
    return out;
}

} // namespace KestCore::DocXMLTree
