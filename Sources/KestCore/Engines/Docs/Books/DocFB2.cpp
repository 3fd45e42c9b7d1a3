/*
 * Converts between FictionBook XML and the document model. Reading parses the whole file, takes
 * the description from title-info, decodes the binary elements into a map and only then walks the
 * bodies, because images are looked up in that map by id. The walk appends blocks in document
 * order, with the nesting depth of sections setting the heading levels. Writing turns each chapter
 * into a section and each block into markup; pictures met on the way gather in a list that is
 * written out after the body.
 */
#include "KestCore/Engines/Docs/Books/DocFB2.hpp"

#include "KestCore/Engines/Docs/Books/DocEpub.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <unordered_map>

namespace KestCore {

namespace {

using Binaries = std::unordered_map<std::string, std::string>;

// White space made single spaces; unlike a paragraph's collapse, a leading
// space stays, since text after an inline element needs it ("a <em>b</em> c").
std::string collapsed(const std::string& text) {
    std::string out = DocText::collapse(text);
    // Checking the front of the result keeps the space from being doubled if the collapse left
    // one. Text of blanks alone becomes at least one space, so the gap between two inline elements
    // survives.
    if (!text.empty() && Unicode::isWhitespace(static_cast<unsigned char>(text.front())) &&
        (out.empty() || out.front() != ' '))
        out.insert(out.begin(), ' ');
    return out;
}

// Walks the bodies and gathers their blocks. It holds the map of pictures by reference, so the map
// must be filled first and must outlive the reader; the blocks of successive bodies follow one
// another in the same vector.
struct Reader {
    const Binaries& binaries;
    std::vector<DocBlock> blocks;

    // Goes down the tree and hands the formatting to the children as arguments, so nested formats
    // add up: in "<strong>a<emphasis>b</emphasis></strong>" the run "a" is bold and "b" is bold
    // and italic. Unknown elements add no format, but their text is kept. The runs come back
    // unmerged.
    std::vector<DocInline> inlines(Xml::Node node, bool bold, bool italic, const std::optional<std::string>& link) {
        std::vector<DocInline> out;
        for (Xml::Node child = node.firstChild(); child; child = child.next()) {
            const Xml::NodeKind kind = child.kind();
            if (kind == Xml::NodeKind::text || kind == Xml::NodeKind::cdata) {
                out.push_back({.text = collapsed(child.text()), .bold = bold, .italic = italic, .link = link});
                continue;
            }
            if (kind != Xml::NodeKind::element) continue;
            const std::string name = DocXML::local(child);
            std::vector<DocInline> runs;
            if (name == "strong") runs = inlines(child, true, italic, link);
            else if (name == "emphasis") runs = inlines(child, bold, true, link);
            else if (name == "a") {
                std::optional<std::string> href = DocXML::attr(child, "href");
                // A target starting with "#" lies inside the book, such as a note in the body that
                // read skips. The link is dropped and its text stays.
                if (href && !href->empty() && href->front() == '#') href.reset();
                runs = inlines(child, bold, italic, href);
            } else if (name == "code") {
                // Code starts afresh: bold, italic and link from outside are not handed down, only
                // formats set inside the element count. The flag is set afterwards on all runs, so
                // nested elements are marked as well.
                runs = inlines(child, false, false, std::nullopt);
                for (DocInline& run : runs) run.code = true;
            } else runs = inlines(child, bold, italic, link);
            out.insert(out.end(), runs.begin(), runs.end());
        }
        return out;
    }

    std::vector<DocInline> plainRuns(Xml::Node node) { return DocText::normalize(inlines(node, false, false, {})); }

    // Resolves a reference into the book: "#cover.png" looks up the binary with the id
    // "cover.png". External targets, unknown ids and binaries that failed to decode give nullopt,
    // and the caller then adds no block.
    std::optional<DocImage> image(Xml::Node element) {
        const std::optional<std::string> href = DocXML::attr(element, "href");
        if (!href || href->empty() || href->front() != '#') return std::nullopt;
        const std::string id = href->substr(1);
        const auto found = binaries.find(id);
        if (found == binaries.end()) return std::nullopt;
        // The extension comes from the bytes; the content-type of the binary plays no part.
        DocImage out{.data = found->second,
                     .ext = DocText::imageExt(found->second, "png"),
                     .src = id,
                     .alt = DocXML::attr(element, "alt").value_or("")};
        if (const auto size = DocText::pixelSize(found->second)) {
            out.width = size->first;
            out.height = size->second;
        }
        return out;
    }

    // Appends the blocks of a body or section and calls itself for nested sections with the level
    // raised by one. A body starts at 1, so the title of a section directly inside it becomes a
    // heading of level 2. Children with a name not handled here are passed over with their
    // content.
    void section(Xml::Node element, std::int64_t level) {
        for (Xml::Node child : DocXML::children(element)) {
            const std::string name = DocXML::local(child);
            if (name == "title") {
                std::string text;
                bool firstPiece = true;
                // A title may span several paragraphs; they become one heading joined by spaces,
                // "Part One" and "The Sea" giving "Part One The Sea". Only plain text is kept, and
                // a title without text gives no heading.
                for (Xml::Node p : DocXML::children(child, "p")) {
                    if (!firstPiece) text += ' ';
                    firstPiece = false;
                    text += DocText::plain(inlines(p, false, false, {}));
                }
                if (!text.empty())
                    blocks.push_back(DocHeading{.level = std::min<std::int64_t>(level, 6), .runs = {{.text = text}}});
            } else if (name == "p" || name == "subtitle" || name == "text-author") {
                std::vector<DocInline> runs = plainRuns(child);
                // The trimmed text serves only for this test; a paragraph that passes keeps its
                // runs untrimmed.
                if (Unicode::trimSpaces(DocText::plain(runs)).empty()) continue;
                // A subtitle ranks one below the title of its own section: in a section of level 2
                // it becomes a heading of level 3. Level 6 is the limit for both.
                if (name == "subtitle")
                    blocks.push_back(
                        DocHeading{.level = std::min<std::int64_t>(level + 1, 6), .runs = std::move(runs)});
                else blocks.push_back(DocParagraph{.runs = std::move(runs)});
            } else if (name == "image") {
                if (auto found = image(child)) blocks.push_back(std::move(*found));
            } else if (name == "epigraph" || name == "cite" || name == "annotation") {
                // Each p found inside becomes a quote block of its own, so a cite with three
                // paragraphs gives three quotes.
                for (Xml::Node p : DocXML::descendants(child, "p")) blocks.push_back(DocQuote{.runs = plainRuns(p)});
            } else if (name == "poem") {
                // Each verse line becomes a paragraph; the division into stanzas is not kept.
                for (Xml::Node v : DocXML::descendants(child, "v"))
                    blocks.push_back(DocParagraph{.runs = plainRuns(v)});
            } else if (name == "table") {
                DocTable table;
                for (Xml::Node tr : DocXML::children(child, "tr")) {
                    std::vector<std::string> row;
                    // Every element child of the row counts as a cell, th and td alike, reduced to
                    // trimmed plain text.
                    for (Xml::Node cell : DocXML::children(tr))
                        row.push_back(Unicode::trimSpaces(DocText::plain(inlines(cell, false, false, {}))));
                    table.rows.push_back(std::move(row));
                }
                if (table.rows.empty()) continue;
                // A single th anywhere marks the whole table as having a header. The writer then
                // uses th for the first row only.
                table.header = !DocXML::descendants(child, "th").empty();
                blocks.push_back(std::move(table));
            } else if (name == "section") {
                section(child, level + 1);
            }
        }
    }
};

std::string esc(std::string_view text) { return DocXML::escape(text, false); }
// For values set between double quotes, such as link targets; the description fields go through it
// too.
std::string escq(std::string_view text) { return DocXML::escape(text, true); }

// Wraps each run from the inside out in a fixed order: code, emphasis, strong, link. A bold italic
// "x" becomes "<strong><emphasis>x</emphasis></strong>". Each run closes its own tags, so the
// markup nests properly whatever the neighbouring runs carry. The prefix "l" must match the
// namespace declared on the root element in write.
std::string inlineMarkup(const std::vector<DocInline>& runs) {
    std::string out;
    for (const DocInline& run : runs) {
        std::string piece = esc(run.text);
        if (run.code) piece = "<code>" + piece + "</code>";
        if (run.italic) piece = "<emphasis>" + piece + "</emphasis>";
        if (run.bold) piece = "<strong>" + piece + "</strong>";
        if (run.link) piece = "<a l:href=\"" + escq(*run.link) + "\">" + piece + "</a>";
        out += piece;
    }
    return out;
}

// A picture waiting to be written after the body; the id is also the target of the image element
// that shows it.
struct Binary {
    std::string id, bytes, mime;
};

// Returns the markup of one block and adds the bytes of a picture to the list. The same list must
// be passed for the whole book, since its length numbers the pictures. The result is empty for a
// picture that can't be stored.
std::string blockMarkup(const DocBlock& block, std::vector<Binary>& binaries) {
    std::string out;
    std::visit(
        [&](const auto& b) {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, DocHeading>) {
                // Levels 1 and 2 become a title, deeper ones a subtitle. As chapters are written
                // as sections directly inside the body, the reader gives these back as levels 2
                // and 3.
                if (b.level <= 2) out = "<title><p>" + inlineMarkup(b.runs) + "</p></title>";
                else out = "<subtitle>" + inlineMarkup(b.runs) + "</subtitle>";
            } else if constexpr (std::is_same_v<T, DocParagraph>) {
                out = "<p>" + inlineMarkup(b.runs) + "</p>";
            } else if constexpr (std::is_same_v<T, DocList>) {
                // List items are written as paragraphs: two spaces of indent per level, then an en
                // dash for an ordered item or a bullet for the others.
                for (const DocListItem& item : b.items) {
                    out += "<p>";
                    for (std::int64_t i = 0; i < item.level; ++i) out += "  ";
                    out += item.ordered ? "\u2013 " : "\u2022 ";
                    out += inlineMarkup(item.inlines) + "</p>";
                }
            } else if constexpr (std::is_same_v<T, DocTable>) {
                out = "<table>";
                for (std::size_t r = 0; r < b.rows.size(); ++r) {
                    const char* cell = b.header && r == 0 ? "th" : "td";
                    out += "<tr>";
                    for (const std::string& text : b.rows[r])
                        out += std::string("<") + cell + ">" + esc(text) + "</" + cell + ">";
                    out += "</tr>";
                }
                out += "</table>";
            } else if constexpr (std::is_same_v<T, DocImage>) {
                if (!b.data) return;
                const std::string ext = DocText::imageExt(*b.data, "png");
                // Only these three formats are written. Returning here, before anything is added,
                // leaves both the markup and the list untouched.
                if (ext != "png" && ext != "jpg" && ext != "gif") return;
                // The number is the length of the list before the picture is added: the first is
                // "img1.png", the next perhaps "img2.jpg". A picture shown twice is stored twice
                // under two ids.
                const std::string id = "img" + std::to_string(binaries.size() + 1) + "." + ext;
                binaries.push_back({id, *b.data, DocText::mime(ext)});
                out = "<image l:href=\"#" + id + "\"/>";
            } else if constexpr (std::is_same_v<T, DocCode>) {
                std::size_t start = 0;
                // One paragraph per line of code. On the last line find gives npos, and the huge
                // length then makes substr take the rest. Empty text gives one empty paragraph,
                // and a final line break adds one at the end; the reader drops such blank
                // paragraphs.
                while (true) {
                    const std::size_t end = b.text.find('\n', start);
                    out += "<p><code>" + esc(b.text.substr(start, end - start)) + "</code></p>";
                    if (end == std::string::npos) break;
                    start = end + 1;
                }
            } else if constexpr (std::is_same_v<T, DocQuote>) {
                out = "<cite><p>" + inlineMarkup(b.runs) + "</p></cite>";
            } else {
                out = "<empty-line/>";
            }
        },
        block);
    return out;
}

} // namespace

DocDocument DocFB2::read(const std::filesystem::path& file) {
    const std::string bytes = DocFiles::read(file, DocFiles::documentCap);
    // Declared outside the try so that the parsed tree lives until the end of the function, where
    // nodes taken from it are still in use.
    std::optional<Xml::Document> parsed;
    try {
        parsed.emplace(Xml::Document::parse(bytes));
    } catch (const Xml::XmlError&) {
        // Turns the parser's exception into the DocError that callers expect.
        throw DocError(DocEpub::badXML);
    }
    const Xml::Node root = parsed->root();
    if (!root) throw DocError("FB2 구조가 없어요.");

    DocDocument document;
    const std::vector<Xml::Node> info = DocXML::descendants(root, "title-info");
    if (!info.empty()) {
        if (auto titles = DocXML::descendants(info.front(), "book-title"); !titles.empty())
            document.title = titles.front().text();
        if (auto authors = DocXML::descendants(info.front(), "author"); !authors.empty()) {
            std::string name;
            bool any = false;
            // Only the first author counts. The parts are joined in this order, whatever their
            // order in the file; "Ann" and "Lee" without a middle name give "Ann Lee".
            for (const char* part : {"first-name", "middle-name", "last-name"})
                if (auto piece = DocXML::child(authors.front(), part)) {
                    if (any) name += ' ';
                    name += piece->text();
                    any = true;
                }
            // Blank names make no author: an empty creator is refused by book checkers.
            if (!Unicode::trimWhitespace(name).empty()) document.author = name;
        }
        if (auto langs = DocXML::descendants(info.front(), "lang"); !langs.empty())
            document.language = langs.front().text();
    }

    Binaries binaries;
    for (Xml::Node binary : DocXML::children(root, "binary")) {
        const std::optional<std::string> id = binary.attribute("id");
        if (!id) continue;
        // Base64 in XML is usually broken into lines, so white space goes before the strict
        // decoding. A binary that fails is left out and its images vanish from the text; of two
        // with the same id the later wins.
        if (auto decoded = Base64::decodeStrict(Unicode::withoutWhitespace(binary.text())))
            binaries[*id] = std::move(*decoded);
    }

    Reader reader{binaries, {}};
    for (Xml::Node body : DocXML::children(root, "body")) {
        if (body.attribute("name") == std::optional<std::string>("notes")) continue;
        reader.section(body, 1);
    }
    document.blocks = std::move(reader.blocks);
    return document;
}

// Builds the text in one pass: description, body, then pictures.
std::string DocFB2::write(const DocDocument& document) {
    const std::string author = document.author.value_or("");
    // The first word becomes the first name and the rest the last name: "Ann Mary Lee" gives "Ann"
    // and "Mary Lee". Without an author both elements are empty, which read takes as no author.
    // The pieces are views into the local string, which must outlive them.
    const std::vector<std::string_view> names = nonEmptyPieces(author, ' ');
    std::string first, last;
    if (!names.empty()) first = std::string(names.front());
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (i > 1) last += ' ';
        last += names[i];
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook "
                      "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">";
    out += "<description><title-info><author><first-name>" + escq(first) + "</first-name><last-name>" + escq(last);
    out += "</last-name></author><book-title>" + escq(document.plainTitle()) + "</book-title><lang>" +
           escq(document.language.value_or("ko"));
    out += "</lang></title-info><document-info><program-used>Kestrand</program-used><id>" + makeUUID();
    out += "</id><version>1.0</version></document-info></description><body>";
    // One list for all chapters, so picture ids stay unique across the book.
    std::vector<Binary> binaries;
    for (const DocChapter& chapter : document.chapters()) {
        out += "<section>";
        for (const DocBlock& block : chapter.blocks) out += blockMarkup(block, binaries);
        out += "</section>";
    }
    out += "</body>";
    // Comes after the body because the list is complete only once every block has been turned into
    // markup.
    for (const Binary& binary : binaries)
        out += "<binary id=\"" + binary.id + "\" content-type=\"" + binary.mime + "\">" + Base64::encode(binary.bytes) +
               "</binary>";
    out += "</FictionBook>";
    return out;
}

} // namespace KestCore
