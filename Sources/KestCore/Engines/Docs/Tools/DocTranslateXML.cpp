/*
 * Translates the text inside XML or HTML documents and zip packages while leaving the markup in
 * place. A recursive walk gathers the text nodes of each block into a group, the joined text of a
 * group becomes one segment, and the translated segment is written back into one node of that
 * group while the others are emptied. The package path parses the matching members, runs that
 * document path on them, and keeps the results in memory by normalized name. The output zip is
 * begun after the last member is translated, taking the new bytes where there are some and the
 * original bytes elsewhere.
 */
#include "KestCore/Engines/Docs/Tools/DocTranslateEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <map>

namespace KestCore {

namespace {

// Never entered: code, scripts, the head, formulas, drawings, Word field
// codes and deleted text.
bool skipped(const std::string& name) {
    static const std::set<std::string> names{"script", "style", "code",      "pre",    "head",
                                             "math",   "svg",   "instrText", "delText"};
    return names.count(name) > 0;
}

// Collects the groups to translate in document order. Both option members are references, so the
// set and the optional passed in must outlive the walk. The stored nodes are later used to write
// into the same document, which must stay alive as well.
struct Walk {
    const std::set<std::string>& blocks;
    const std::optional<std::string>& textTag;
    std::vector<std::vector<Xml::Node>> groups;

    // Appends the text carriers that belong to this block alone, going down through inline
    // elements such as links or emphasis. Without textTag the carriers are text and CDATA nodes;
    // with it they are the elements of that name, and loose text outside them is ignored.
    void textNodes(Xml::Node owner, std::vector<Xml::Node>& out) const {
        for (Xml::Node item = owner.firstChild(); item; item = item.next()) {
            const Xml::NodeKind kind = item.kind();
            if (kind == Xml::NodeKind::element) {
                const std::string name = DocXML::local(item);
                if (skipped(name)) continue;
                // A nested block with text is a group of its own.
                if (blocks.count(Unicode::lowercase(name)) && !Unicode::trimWhitespace(item.text()).empty()) continue;
                // A textTag element is taken whole and not entered, since its text is read and
                // replaced through the element itself.
                if (textTag && name == *textTag) out.push_back(item);
                else textNodes(item, out);
            } else if (!textTag && (kind == Xml::NodeKind::text || kind == Xml::NodeKind::cdata)) {
                out.push_back(item);
            }
        }
    }

    // Visits the elements below the node and adds a group for a block that holds some non-blank
    // text. The node passed in is not tested itself, so a root that is a block forms no group.
    void walk(Xml::Node node) {
        for (Xml::Node child : DocXML::children(node)) {
            const std::string name = DocXML::local(child);
            if (skipped(name)) continue;
            // With a textTag the block names must match in case; without one the name is
            // lowercased first, so an HTML <P> matches "p".
            const std::string key = textTag ? name : Unicode::lowercase(name);
            if (blocks.count(key)) {
                std::vector<Xml::Node> nodes;
                textNodes(child, nodes);
                bool anyText = false;
                for (const Xml::Node& n : nodes) anyText = anyText || !Unicode::trimWhitespace(n.text()).empty();
                if (anyText) groups.push_back(std::move(nodes));
            }
            // The walk goes on below a block that was just grouped, because textNodes left out
            // nested blocks with text and they get their groups here.
            walk(child);
        }
    }
};

// The white space at the start and at the end of a text.
std::pair<std::string, std::string> outerSpace(std::string_view text) {
    std::size_t head = 0;
    while (head < text.size()) {
        const auto at = Unicode::scalarAt(text, head);
        if (!Unicode::isWhitespace(at.scalar)) break;
        head += at.length;
    }
    // The tail moves past each non-blank character, so it ends just after the last one. For " a b
    // " head is 1 and tail is 4. In an all-blank text the first loop has used up everything, so
    // the whole text counts as leading space and the trailing part is empty.
    std::size_t tail = text.size();
    for (std::size_t pos = head; pos < text.size();) {
        const auto at = Unicode::scalarAt(text, pos);
        pos += at.length;
        if (!Unicode::isWhitespace(at.scalar)) tail = pos;
    }
    return {std::string(text.substr(0, head)), std::string(text.substr(tail))};
}

bool isMarkup(std::string_view name) {
    return name.ends_with(".xhtml") || name.ends_with(".html") || name.ends_with(".htm");
}

} // namespace

void DocTranslateEngine::translateXML(Xml::Document& document, const std::set<std::string>& blocks,
                                      const std::optional<std::string>& textTag, const DocTranslator& translator,
                                      CancelToken& cancel, const Relay& relay) {
    const Xml::Node root = document.root();
    if (!root) return;
    Walk walk{blocks, textTag, {}};
    walk.walk(root);

    std::vector<std::string> raws;
    std::vector<std::string> segments;
    for (const auto& group : walk.groups) {
        // The raw text is kept beside the cleaned segment, since the outer white space lost by
        // trimming is put back from it later.
        std::string raw;
        for (const Xml::Node& node : group) raw += node.text();
        segments.push_back(Unicode::trimWhitespace(DocText::collapse(raw)));
        raws.push_back(std::move(raw));
    }
    const std::vector<std::string> done = translator.translate(segments, cancel, [&](double f) {
        // Translation fills the first 0.9 of this document's share.
        if (relay) relay(f * 0.9);
    });

    for (std::size_t g = 0; g < walk.groups.size(); ++g) {
        // A segment that came back unchanged leaves its nodes untouched, so its text stays spread
        // over the inline markup as before.
        if (done[g] == segments[g]) continue;
        const auto& group = walk.groups[g];
        // The text goes into the first node that holds some, and blank
        // nodes around the text stay: the line breaks between <li> and <a>
        // would otherwise pull the text out of the link.
        const auto blank = [&](std::size_t k) { return Unicode::trimWhitespace(group[k].text()).empty(); };
        // For the nodes "\n", "Hello ", "world", "\n" the carrier is 1 and end is 3: nodes 0 and 3
        // stay, node 1 gets the text and node 2 is emptied. The bound on the carrier keeps it a
        // valid index even if all nodes were blank.
        std::size_t carrier = 0;
        while (carrier + 1 < group.size() && blank(carrier)) ++carrier;
        std::size_t end = group.size();
        while (end > carrier + 1 && blank(end - 1)) --end;
        // Outer space already held by the untouched blank nodes must not be written twice. With
        // raw text "\n Hi" split into "\n" and " Hi", leading is "\n " and blankHead is 1, so the
        // carrier gets " " plus the translation. The min calls keep the cuts inside the strings.
        std::size_t blankHead = 0, blankTail = 0;
        for (std::size_t k = 0; k < carrier; ++k) blankHead += group[k].text().size();
        for (std::size_t k = end; k < group.size(); ++k) blankTail += group[k].text().size();
        const auto [leading, trailing] = outerSpace(raws[g]);
        Xml::Node first = group[carrier];
        first.replaceText(leading.substr(std::min(blankHead, leading.size())) + Unicode::trimWhitespace(done[g]) +
                          trailing.substr(0, trailing.size() - std::min(blankTail, trailing.size())));
        for (std::size_t k = carrier + 1; k < end; ++k) Xml::Node(group[k]).replaceText("");
        // Word drops a run's outer spaces unless told to keep them.
        if (textTag && first.isElement() && !first.attribute("xml:space") && DocXML::local(first) == "t" &&
            first.qualifiedName().starts_with("w:"))
            first.setAttribute("xml:space", "preserve");
    }
}

void DocTranslateEngine::translatePackage(const std::filesystem::path& input, const std::filesystem::path& output,
                                          std::string_view parts, const std::set<std::string>& blocks,
                                          const std::optional<std::string>& textTag, const DocTranslator& translator,
                                          CancelToken& cancel, const Relay& relay) {
    const DocZipReader package(input, &cancel, static_cast<std::int64_t>(DocZipReader::packageTotal));
    const std::vector<std::string> members = package.matching(parts);
    // Thrown before the writer exists, so a package with no matching part starts no output.
    if (members.empty()) throw DocError(noBodyMessage);

    std::map<std::string, std::string> translated;
    const double n = static_cast<double>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        cancel.check();
        const std::string name = DocZipReader::normalize(members[i]);
        const auto bytes = package.data(name);
        if (!bytes) continue;
        std::optional<Xml::Document> document;
        try {
            // A member with entity declarations is copied rather than expanded.
            document =
                Xml::Document::parse(*bytes, {.profile = Xml::Profile::preserving, .refuseInternalSubset = true});
        } catch (const Xml::XmlError&) {
            // A member that does not parse gets no entry in the map, and the copy step below takes
            // its original bytes.
            continue;
        }
        translateXML(*document, blocks, textTag, translator, cancel, [&](double f) {
            // Members weigh the same whatever their size. For the second of two members at f =
            // 0.45 the relay hears (1 + 0.45) / 2 * 0.95, about 0.69.
            if (relay) relay((static_cast<double>(i) + f) / n * 0.95);
        });
        try {
            translated[name] = document->save(isMarkup(name) ? Xml::SaveRules::xhtml : Xml::SaveRules::xml);
        } catch (const Xml::XmlError& error) {
            throw DocError(error.what());
        }
    }

    DocZipWriter writer(output);
    // Gives the bytes to write for a member. The view points into the map's strings, so the map
    // must not change while the writer is using it. Lookups use the normalized name, as the
    // translation loop did when it stored the results.
    const auto content = [&](const std::string& name) -> std::optional<std::string_view> {
        const std::string key = DocZipReader::normalize(name);
        if (const auto found = translated.find(key); found != translated.end()) return std::string_view(found->second);
        return package.data(key);
    };
    // EPUB and OpenDocument packages expect the mimetype entry first and uncompressed, so it has a
    // pass of its own before the other members keep their order.
    for (const std::string& name : package.names())
        if (name == "mimetype")
            if (const auto bytes = content(name)) writer.add(name, *bytes, false);
    for (const std::string& name : package.names()) {
        if (name == "mimetype") continue;
        if (const auto bytes = content(name)) writer.add(name, *bytes, true);
    }
    writer.close();
}

} // namespace KestCore
