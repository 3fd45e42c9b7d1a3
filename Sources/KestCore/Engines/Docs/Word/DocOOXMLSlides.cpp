/*
 * Reads presentations as Markdown, from PresentationML packages and from ODP content. Both readers
 * fill one Slide per page with a title and lines, and let it render its own section; the sections
 * are then joined with blank lines. The PresentationML route first resolves the slide list through
 * the presentation's relationships, then reads each slide's shapes, its tables and finally its
 * notes page. A slide or notes part that cannot be read is skipped, but a presentation without one
 * readable slide is an error.
 */
#include "KestCore/Engines/Docs/Core/DocRender.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Word/DocOOXMLEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <algorithm>

namespace KestCore {

namespace {

using Xml::Node;

constexpr const char* noPresentationText = "슬라이드 문서 구조를 찾지 못했어요.";
constexpr const char* noODPText = "ODP 본문을 찾지 못했어요.";
constexpr const char* noSlidesText = "슬라이드를 찾지 못했어요.";
constexpr std::int64_t deepestIndent = 8;

// `blanks` is a set of characters, not a sequence. Text made only of them gives an empty string.
std::string trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// The character data of every descendant "t", joined.
std::string texts(Node node) {
    std::string out;
    for (Node t : DocXML::descendants(node, "t")) out += t.text();
    return out;
}

// Empty both for a shape without a placeholder and for a placeholder without a type; shape treats
// the two alike.
std::string firstType(Node node) {
    const std::vector<Node> found = DocXML::descendants(node, "ph");
    if (found.empty()) return {};
    return DocXML::attr(found.front(), "type").value_or("");
}

// Collects one slide while its shapes are read. An empty title means none has been found yet,
// which is what lets the first title shape claim it.
struct Slide {
    std::string title;
    std::vector<std::string> lines;

    // `number` counts from 1. Slide 3 titled Plan starts with "## 3. Plan"; without a title the
    // number follows the Korean word for slide instead.
    std::string text(std::size_t number) const {
        std::string out = "## " + (title.empty() ? "슬라이드 " + Numbers::decimal(static_cast<std::int64_t>(number))
                                                 : Numbers::decimal(static_cast<std::int64_t>(number)) + ". " + title);
        if (!lines.empty()) out += "\n\n" + joined(lines, "\n");
        return out;
    }
};

struct Paragraph {
    std::int64_t level = 0;
    std::string text;
};

// Paragraphs holding only spaces and tabs are dropped; the others keep their text untrimmed. Only
// direct children are read, in document order, so breaks land between the right runs.
std::vector<Paragraph> keptParagraphs(Node body) {
    std::vector<Paragraph> out;
    for (Node p : DocXML::children(body, "p")) {
        Paragraph paragraph;
        // A missing or unreadable level counts as 0, the outermost.
        if (const auto properties = DocXML::child(p, "pPr"))
            if (const auto lvl = DocXML::attr(*properties, "lvl"))
                paragraph.level = Numbers::parseInteger(*lvl).value_or(0);
        for (Node item : DocXML::children(p)) {
            const std::string name = DocXML::local(item);
            // Two spaces before a newline are a hard line break in Markdown; a bare newline would
            // flow on as one paragraph.
            if (name == "r" || name == "fld") paragraph.text += texts(item);
            else if (name == "br") paragraph.text += "  \n";
        }
        if (!trimmed(paragraph.text, " \t").empty()) out.push_back(std::move(paragraph));
    }
    return out;
}

void shape(Node sp, Slide& slide) {
    const std::string type = firstType(sp);
    const std::vector<Node> bodies = DocXML::descendants(sp, "txBody");
    if (bodies.empty()) return;
    const std::vector<Paragraph> paragraphs = keptParagraphs(bodies.front());
    // The first title shape with text becomes the heading, its paragraphs joined by spaces. A
    // later one falls through and is kept as plain lines, so its words are not lost.
    if ((type == "title" || type == "ctrTitle") && slide.title.empty()) {
        std::vector<std::string> pieces;
        for (const Paragraph& p : paragraphs) pieces.push_back(p.text);
        slide.title = joined(pieces, " ");
        return;
    }
    // An untyped shape becomes a list only with two or more paragraphs; a lone one reads as a
    // plain line.
    const bool bullets = type == "body" || type == "obj" || (type.empty() && paragraphs.size() > 1);
    for (const Paragraph& p : paragraphs) {
        if (!bullets) {
            slide.lines.push_back(p.text);
            continue;
        }
        std::string line;
        // Four spaces per level, so level 2 gives eight. The cap holds a huge level from the file
        // to 32 spaces, and a negative one adds none.
        for (std::int64_t i = 0; i < std::min(p.level, deepestIndent); ++i) line += "    ";
        slide.lines.push_back(line + "- " + p.text);
    }
}

void table(Node tbl, Slide& slide) {
    DocRows rows;
    for (Node tr : DocXML::children(tbl, "tr")) {
        std::vector<std::string> row;
        for (Node tc : DocXML::children(tr, "tc")) row.push_back(texts(tc));
        rows.push_back(std::move(row));
    }
    if (rows.empty()) return;
    // The first row is passed as the header, which a Markdown pipe table requires. The outer line
    // ends are trimmed because Slide joins its lines itself.
    const std::string markdown =
        DocRender::markdown(DocDocument{.blocks = {DocTable{.rows = std::move(rows), .header = true}}});
    slide.lines.push_back(trimmed(markdown, "\r\n"));
}

std::string fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the slide's own relationships to its notes page: for ppt/slides/slide2.xml they are in
// ppt/slides/_rels/slide2.xml.rels. Notes are optional, so a missing part gives an empty list, not
// an error.
std::vector<std::string> notes(const DocZipReader& package, const std::string& slidePath) {
    std::vector<std::string> out;
    const std::optional<Xml::Document> rels =
        DocXML::part(package, DocZipReader::resolve("_rels/" + fileName(slidePath) + ".rels", slidePath));
    if (!rels || !rels->root()) return out;
    for (Node relationship : DocXML::children(rels->root(), "Relationship")) {
        const auto type = DocXML::attr(relationship, "Type");
        const auto target = DocXML::attr(relationship, "Target");
        // Only the end of the type is compared, since the URI before it differs between the
        // transitional and strict forms of the format.
        if (!type || !target || !type->ends_with("/notesSlide")) continue;
        const std::optional<Xml::Document> page = DocXML::part(package, DocZipReader::resolve(*target, slidePath));
        if (!page || !page->root()) continue;
        for (Node sp : DocXML::descendants(page->root(), "sp")) {
            // Just the body placeholder holds the speaker's words; a notes page may also carry
            // shapes such as a slide number, which are passed over.
            bool body = false;
            for (Node ph : DocXML::descendants(sp, "ph"))
                if (DocXML::attr(ph, "type") == "body") body = true;
            if (!body) continue;
            for (Node p : DocXML::descendants(sp, "p"))
                if (std::string text = texts(p); !text.empty()) out.push_back(std::move(text));
        }
    }
    return out;
}

// The relationship id of a slide-list entry: its first attribute named "…:id".
std::optional<std::string> relationshipID(Node sldId) {
    // An entry also has a plain "id" with a number of its own. The colon in the test passes over
    // it and accepts any namespace prefix.
    for (const Xml::Attribute& attribute : sldId.attributes())
        if (attribute.qualifiedName.ends_with(":id")) return attribute.value;
    return std::nullopt;
}

} // namespace

std::string DocOOXMLEngine::slidesMarkdown(const DocZipReader& package) {
    const std::string presentationPath = "ppt/presentation.xml";
    const std::optional<Xml::Document> presentation = DocXML::part(package, presentationPath);
    if (!presentation || !presentation->root()) throw DocError(noPresentationText);
    std::map<std::string, std::string> targets;
    // Without this part the map stays empty, no slide id resolves, and the search by file name
    // below takes over.
    if (const auto rels = DocXML::part(package, "ppt/_rels/presentation.xml.rels"); rels && rels->root())
        for (Node relationship : DocXML::children(rels->root(), "Relationship")) {
            const auto id = DocXML::attr(relationship, "Id");
            const auto target = DocXML::attr(relationship, "Target");
            if (id && target) targets[*id] = DocZipReader::resolve(*target, presentationPath);
        }
    std::vector<std::string> paths;
    // The slide list gives the order of the presentation, which need not follow the numbers in the
    // file names. Entries whose id has no target are left out.
    for (Node sldId : DocXML::descendants(presentation->root(), "sldId"))
        if (const auto id = relationshipID(sldId))
            if (const auto found = targets.find(*id); found != targets.end()) paths.push_back(found->second);
    if (paths.empty()) paths = package.matching("^ppt/slides/slide[0-9]+\\.xml$");

    std::vector<std::string> sections;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<Xml::Document> page = DocXML::part(package, paths[i]);
        // A skipped slide keeps its number: if the second of three is unreadable, the headings are
        // numbered 1 and 3.
        if (!page || !page->root()) continue;
        Slide slide;
        for (Node sp : DocXML::descendants(page->root(), "sp")) shape(sp, slide);
        // Tables are read after all shapes, so they follow the slide's text wherever they stand on
        // it.
        for (Node tbl : DocXML::descendants(page->root(), "tbl")) table(tbl, slide);
        std::string text = slide.text(i + 1);
        if (const std::vector<std::string> said = notes(package, paths[i]); !said.empty())
            text += "\n\n> 메모: " + joined(said, " ");
        sections.push_back(std::move(text));
    }
    if (sections.empty()) throw DocError(noSlidesText);
    return joined(sections, "\n\n") + "\n";
}

// ODP keeps all pages in content.xml, so one part is parsed and no relationships are followed. The
// frame's class plays the role that the placeholder type has in shape.
std::string DocOOXMLEngine::odpMarkdown(const DocZipReader& package) {
    const std::optional<Xml::Document> content = DocXML::part(package, "content.xml");
    if (!content || !content->root()) throw DocError(noODPText);
    std::vector<std::string> sections;
    for (Node page : DocXML::descendants(content->root(), "page")) {
        Slide slide;
        for (Node frame : DocXML::descendants(page, "frame")) {
            const std::string kind = DocXML::attr(frame, "class").value_or("");
            if (kind == "notes") continue;
            std::vector<std::string> paragraphs;
            for (Node p : DocXML::descendants(frame, "p"))
                if (std::string text = trimmed(p.text(), " \t"); !text.empty()) paragraphs.push_back(std::move(text));
            if (kind == "title" && slide.title.empty()) {
                slide.title = joined(paragraphs, " ");
                continue;
            }
            // One list anywhere in the frame makes all its paragraphs bullets, without nesting
            // depth.
            const bool listed = !DocXML::descendants(frame, "list").empty();
            for (std::string& text : paragraphs) slide.lines.push_back(listed ? "- " + text : std::move(text));
        }
        // Each page adds exactly one section, even an empty one, so the count so far plus one is
        // the page number.
        sections.push_back(slide.text(sections.size() + 1));
    }
    if (sections.empty()) throw DocError(noSlidesText);
    return joined(sections, "\n\n") + "\n";
}

} // namespace KestCore
