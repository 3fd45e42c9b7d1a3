/*
 * Pulls the paragraph text out of an HWPX package in two passes over the archive. The first pass
 * only lists member names; the second opens each section by name and occurrence, parses it and
 * appends its paragraphs to one list of lines shared by the sections. Archive errors from both
 * passes go through rethrow, so they carry the same messages.
 */
#include "KestCore/Recipes/HwpxText.hpp"
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"
#include "KestCore/Recipes/Unpack.hpp"

#include <algorithm>

namespace KestCore::HwpxText {

namespace {

constexpr const char* noBody = "HWPX 본문이 없어요.";
constexpr const char* tooLarge = "본문이 너무 커요.";

bool isSectionName(const std::string& name) {
    static const std::optional<Regex> pattern = Regex::compile("^Contents/section[0-9]+\\.xml$");
    // The match must equal the whole name, so a `$` that stops before a final line break cannot
    // let such a name in. If the pattern did not compile, no name counts as a section.
    return pattern && pattern->firstMatch(name) == name;
}

class NameList : public ArchiveReader::Sink {
public:
    // Only the name is wanted, in listing order and with repeats kept, because text counts repeats
    // to tell them apart.
    bool begin(const ArchiveReader::Entry& entry) override {
        names.push_back(entry.name);
        return false;
    }
    void write(std::string_view) override {}
    bool end() override { return false; }
    std::vector<std::string> names;
};

[[noreturn]] void rethrow(const ArchiveReader::Error& error) {
    using Reason = ArchiveReader::Reason;
    if (error.reason() == Reason::tooLarge) throw WorkError(tooLarge);
    if (error.reason() == Reason::badData) throw WorkError("압축 항목을 읽지 못했어요.");
    throw Unpack::failure(error);
}

// Lets callers compare names without their namespace prefix, so hp:p counts as p; a node without a
// local name answers with its full name.
std::string localName(const Xml::Node& node) {
    std::optional<std::string> local = node.localName();
    return local ? *local : node.qualifiedName();
}

// The next node after `node` in document order that stays below `top`.
Xml::Node following(const Xml::Node& node, const Xml::Node& top, bool descend) {
    if (descend)
        if (Xml::Node child = node.firstChild()) return child;
    // Climbs until some ancestor has a next sibling. Reaching `top` ends the loop before its own
    // sibling is asked for, which keeps the walk inside the subtree.
    for (Xml::Node at = node; at && at != top; at = at.parent())
        if (Xml::Node sibling = at.next()) return sibling;
    return {};
}

// The element and text-run queries of the section, by a walk in document order.
void appendLines(const Xml::Document& document, std::vector<std::string>& lines) {
    const Xml::Node top = document.node();
    for (Xml::Node node = top.firstChild(); node; node = following(node, top, true)) {
        // The outer walk also enters paragraphs. A p holding the text A and a nested p with B
        // gives the line "AB", then the line "B". A p without any t gives an empty line.
        if (!node.isElement() || localName(node) != "p") continue;
        std::string line;
        for (Xml::Node inner = node.firstChild(); inner; inner = following(inner, node, true))
            if (inner.isElement() && localName(inner) == "t") line += inner.text();
        lines.push_back(std::move(line));
    }
}

std::string section(const fs::path& package, const std::string& name, int occurrence) {
    ArchiveReader::Options options;
    options.limits.memberBytes = maxSectionBytes;
    std::optional<std::string> data;
    try {
        data = ArchiveReader::member(package, name, options, occurrence);
    } catch (const ArchiveReader::Error& error) {
        rethrow(error);
    }
    if (!data) throw WorkError("압축 항목을 읽지 못했어요.");
    return std::move(*data);
}

} // namespace

std::string text(const fs::path& package, const CancelQuery& cancelled) {
    NameList list;
    try {
        ArchiveReader::read(package, {}, list);
    } catch (const ArchiveReader::Error& error) {
        rethrow(error);
    }
    std::vector<std::string> names;
    for (const std::string& name : list.names)
        if (isSectionName(name)) names.push_back(name);
    if (names.empty()) throw WorkError(noBody);
    // Natural order puts section2 before section10. The sort is stable and the count below looks
    // only at earlier equal names, so section0, section0, section1 ask for occurrences 0, 1 and 0.
    std::stable_sort(names.begin(), names.end(), NaturalOrder::less);

    std::vector<std::string> lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (cancelled && cancelled()) throw CancelledError();
        // A name listed twice is read once for each time, in listing order.
        int occurrence = static_cast<int>(std::count(names.begin(), names.begin() + static_cast<long>(i), names[i]));
        Xml::Document document = Xml::Document::parse(section(package, names[i], occurrence));
        appendLines(document, lines);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

void write(const fs::path& package, const fs::path& output, const CancelQuery& cancelled) {
    const std::string body = text(package, cancelled);
    FileIO::writeAtomically(output, body, 0600, 0700, FileIO::Durability::whenPlaced);
}

} // namespace KestCore::HwpxText
