/*
 * Turns the parts of a Word package into a list of document blocks: headings, paragraphs, lists,
 * tables, code, quotes, images and page breaks. The side parts are read first into lookup tables
 * for links, styles and numbering, because the walk over the body consults them for each
 * paragraph. List items gather in a pending list that is written out when something else follows.
 * Inline text comes from runs() and run(), which also collect pictures and the text of text boxes.
 * Table cells are flattened to plain strings through the same inline path.
 */
#include "KestCore/Engines/Docs/Word/DocDocxReader.hpp"

#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <map>
#include <set>
#include <unicode/utf8.h>

namespace KestCore::DocDocxReader {

namespace {

using Xml::Node;

std::optional<std::string> attr(Node node, std::string_view name) { return DocXML::attr(node, name); }

// No value means a null node, a missing child or a child without "val"; callers treat these alike.
// Taking a null node lets lookups be chained, as in childValue(firstChild(style, "pPr"),
// "outlineLvl").
std::optional<std::string> childValue(Node node, std::string_view name) {
    if (!node) return std::nullopt;
    const std::optional<Node> found = DocXML::child(node, name);
    if (!found) return std::nullopt;
    return attr(*found, "val");
}

// Null in gives null out, so a path of optional elements needs no test at each step.
Node firstChild(Node node, std::string_view name) {
    if (!node) return Node{};
    return DocXML::child(node, name).value_or(Node{});
}

// Elements of that local name below `top`, in document order, never looking
// inside an element named `fence` (a match that is itself a fence is kept).
// Nested text boxes and nested cells are reached again from their own
// container, so counting them here too would repeat them, and repeat them
// exponentially with the nesting.
std::vector<Node> outermost(Node top, std::string_view name, std::string_view fence) {
    std::vector<Node> out;
    // Moves past text and other non-element nodes, since only elements can match or be entered.
    auto element = [](Node item) {
        while (item && !item.isElement()) item = item.next();
        return item;
    };
    // The walk keeps just the current node and climbs by parent links, so deep nesting uses no
    // call stack here.
    Node item = element(top.firstChild());
    while (item) {
        const std::string here = DocXML::local(item);
        if (here == name) out.push_back(item);
        // A fence is not entered but its siblings still are. A match that is not a fence is
        // entered too, so matches inside it are also returned.
        if (here != fence)
            if (Node inner = element(item.firstChild())) {
                item = inner;
                continue;
            }
        // With nothing to enter, climbs until some ancestor has a next element. Reaching `top`
        // means the whole subtree is done; its own siblings are never visited.
        while (item && item != top) {
            if (Node sibling = element(item.next())) {
                item = sibling;
                break;
            }
            item = item.parent();
        }
        if (item == top) break;
    }
    return out;
}

// The macro does no checks, so `c` must be a valid code point, as hexScalar() ensures. Four bytes
// are the most UTF-8 needs: 0xE9 takes two, 0x1F600 takes four.
std::string codePoint(std::uint32_t c) {
    char buffer[4];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    return std::string(buffer, length);
}

std::optional<std::uint32_t> hexScalar(std::string_view text) {
    // Eight hex digits just fill 32 bits, so the sum below cannot overflow.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = Numbers::hexValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Values past the end of Unicode and surrogate halves have no UTF-8 form and are refused:
    // "F0B7" passes, "D800" and "110000" do not.
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

const Regex& headingName() {
    // Matched against names already in lower case. The digit is the last character of the match,
    // which readStyles() relies on.
    static const Regex pattern = *Regex::compile("^(heading|제목)\\s*([1-9])$");
    return pattern;
}

// The caller lowers the name first; "Consolas" as written would not be found.
bool isCodeFont(const std::string& font) {
    static const std::set<std::string, std::less<>> fonts{"menlo", "consolas", "courier new", "courier", "monaco"};
    return fonts.contains(font);
}

// An internal target is a path inside the package, ready for lookup; an external one is the text
// as written. Pictures need the first kind, while links take either.
struct Relationship {
    std::string target;
    bool external = false;
};

// Serves a single read: the lookup tables, the open list and the cell count build up over the run,
// and read() moves the document out at the end.
class Reader {
public:
    Reader(const DocZipReader& package, const CancelToken* cancel) : package_(package), cancel_(cancel) {}

    DocDocument read() {
        // Comes first because the paths of the relationship, style and numbering parts and the
        // link targets are resolved against the main part. Only a missing main part is an error;
        // each of the side readers just returns when its part is absent.
        findMainPart();
        const std::optional<Xml::Document> main = DocXML::part(package_, main_);
        if (!main || !main->root()) throw DocError(noBodyText);
        readRelationships();
        readStyles();
        readNumbering();
        readCore();
        if (Node body = firstChild(main->root(), "body")) walk(body);
        // A list that ends the document has no later block to close it, so without this its items
        // would be lost.
        flushList();
        return std::move(document_);
    }

private:
    void findMainPart() {
        const std::optional<Xml::Document> rels = DocXML::part(package_, "_rels/.rels");
        if (!rels || !rels->root()) return;
        for (Node relationship : DocXML::children(rels->root(), "Relationship")) {
            const std::optional<std::string> type = attr(relationship, "Type");
            const std::optional<std::string> target = attr(relationship, "Target");
            // The type is compared by its ending, so the namespace before it may differ between
            // the two flavours of the format. Without a match the usual "word/document.xml" stays;
            // with several the last one counts.
            if (type && target && type->ends_with("/officeDocument")) main_ = DocZipReader::resolve(*target, "");
        }
    }

    std::string partBeside(std::string_view name) const { return DocZipReader::resolve(name, main_); }

    void readRelationships() {
        // For "word/document.xml" the part looked for is "word/_rels/document.xml.rels".
        const std::optional<Xml::Document> rels =
            DocXML::part(package_, partBeside("_rels/" + DocZipReader::lastComponent(main_) + ".rels"));
        if (!rels || !rels->root()) return;
        for (Node relationship : DocXML::children(rels->root(), "Relationship")) {
            const std::optional<std::string> id = attr(relationship, "Id");
            const std::optional<std::string> target = attr(relationship, "Target");
            if (!id || !target) continue;
            // An external target is kept as written, since resolving a web address as a package
            // path would spoil it. A repeated id keeps the later entry.
            if (attr(relationship, "TargetMode") == "External") relationships_[*id] = {*target, true};
            else relationships_[*id] = {DocZipReader::resolve(*target, main_), false};
        }
    }

    void readStyles() {
        const std::optional<Xml::Document> styles = DocXML::part(package_, partBeside("styles.xml"));
        if (!styles || !styles->root()) return;
        for (Node style : DocXML::children(styles->root(), "style")) {
            const std::optional<std::string> id = attr(style, "styleId");
            if (!id) continue;
            // A style without a name goes by its id. Lower case makes the name tests below blind
            // to case.
            const std::string name = Unicode::lowercase(childValue(style, "name").value_or(*id));
            if (const std::optional<std::string> outline = childValue(firstChild(style, "pPr"), "outlineLvl")) {
                // Negative levels lie outside the format and make no heading.
                const std::optional<std::int64_t> n = Numbers::parseInteger(*outline);
                // Outline levels count from 0 and headings from 1, so level 0 becomes heading 1
                // and level 8 becomes heading 9.
                if (n && *n >= 0 && *n <= 8) headings_[*id] = *n + 1;
            }
            // List styles (List Bullet, List Number) carry their numbering
            // themselves; their paragraphs name only the style.
            const Node styleNumbering = firstChild(firstChild(style, "pPr"), "numPr");
            if (const std::optional<std::string> numId = childValue(styleNumbering, "numId"))
                listStyles_[*id] = {*numId, childValue(styleNumbering, "ilvl")};
            // Runs after the outline level and overwrites it, so a style named "heading 3" is
            // level 3 whatever its outline says.
            if (const std::optional<std::string> level = headingName().firstMatch(name))
                headings_[*id] = level->back() - '0';
            // A style can land in several of these sets; paragraph() settles it by the order of
            // its tests. Quote and code names match by a part, so "intense quote" counts as a
            // quote.
            if (name == "title" || name == "제목") titles_.insert(*id);
            if (name.find("quote") != std::string::npos || name.find("인용") != std::string::npos) quotes_.insert(*id);
            if (name.find("code") != std::string::npos || name.find("source") != std::string::npos ||
                name == "html preformatted")
                codes_.insert(*id);
        }
    }

    void readNumbering() {
        const std::optional<Xml::Document> numbering = DocXML::part(package_, partBeside("numbering.xml"));
        if (!numbering || !numbering->root()) return;
        // Numbering has two steps: a paragraph names a num, and the num names an abstract
        // definition that holds the levels. The abstracts are gathered first so that each num can
        // copy its levels.
        std::map<std::string, std::map<std::int64_t, bool>> abstracts;
        for (Node abstract : DocXML::children(numbering->root(), "abstractNum")) {
            const std::optional<std::string> id = attr(abstract, "abstractNumId");
            if (!id) continue;
            std::map<std::int64_t, bool>& levels = abstracts[*id];
            for (Node lvl : DocXML::children(abstract, "lvl")) {
                // A missing or unreadable level number counts as 0, and a missing format as a
                // bullet. The stored flag means ordered, so "decimal" gives true.
                const std::int64_t level = Numbers::parseInteger(attr(lvl, "ilvl").value_or("")).value_or(0);
                const std::string format = childValue(lvl, "numFmt").value_or("bullet");
                levels[level] = format != "bullet" && format != "none";
            }
        }
        for (Node num : DocXML::children(numbering->root(), "num")) {
            const std::optional<std::string> id = attr(num, "numId");
            const std::optional<std::string> abstract = childValue(num, "abstractNumId");
            if (!id || !abstract) continue;
            const auto found = abstracts.find(*abstract);
            // A num whose abstract is unknown gets an empty map, which makes its items unordered.
            numbering_[*id] = found == abstracts.end() ? std::map<std::int64_t, bool>{} : found->second;
        }
    }

    void readCore() {
        // This path starts at the package root, not beside the main part.
        const std::optional<Xml::Document> core = DocXML::part(package_, "docProps/core.xml");
        if (!core || !core->root()) return;
        auto first = [&](std::string_view name) -> std::optional<std::string> {
            const std::vector<Node> found = outermost(core->root(), name, name);
            if (found.empty()) return std::nullopt;
            std::string text = found.front().text();
            // Empty text counts as absent, which lets a title paragraph supply the document title
            // later.
            if (text.empty()) return std::nullopt;
            return text;
        };
        document_.title = first("title");
        document_.author = first("creator");
    }

    // Handles block-level elements in order and goes into wrappers such as content controls and
    // insertions. Elements not named here, tracked deletions among them, add nothing.
    void walk(Node container) {
        for (Node node : DocXML::children(container)) {
            if (cancel_) cancel_->check();
            const std::string name = DocXML::local(node);
            if (name == "p") {
                paragraph(node);
            } else if (name == "tbl") {
                // The open list must be written first, or it would land after the table that
                // follows it.
                flushList();
                DocRows rows = table(node);
                if (!rows.empty()) document_.blocks.emplace_back(DocTable{.rows = std::move(rows), .header = true});
            } else if (name == "sdt") {
                if (Node content = firstChild(node, "sdtContent")) walk(content);
            } else if (name == "customXml" || name == "ins") {
                walk(node);
            }
        }
    }

    void flushList() {
        if (pending_.empty()) return;
        document_.blocks.emplace_back(DocList{.items = std::move(pending_)});
        // A moved-from vector has no promised content, so it is emptied before new items go in.
        pending_.clear();
    }

    // Makes a list item or a block from one paragraph. Only a list item leaves the pending list
    // open; any other paragraph closes it, even an empty one.
    void paragraph(Node p) {
        const Node properties = firstChild(p, "pPr");
        const std::string style = childValue(properties, "pStyle").value_or("");
        std::vector<DocImage> images;
        std::vector<DocInline> found;
        runs(p, std::nullopt, images, found);
        std::vector<DocInline> inlines = DocText::normalize(found);

        bool pageBreak = properties && DocXML::child(properties, "pageBreakBefore");
        // A page break inside a run counts for the whole paragraph and goes in front of its block.
        // run() leaves the same element out of the text.
        if (!pageBreak)
            for (Node br : DocXML::descendants(p, "br"))
                if (attr(br, "type") == "page") {
                    pageBreak = true;
                    break;
                }

        const Node numPr = firstChild(properties, "numPr");
        std::optional<std::string> numId = childValue(numPr, "numId");
        std::optional<std::string> ilvl = childValue(numPr, "ilvl");
        // The paragraph's own numbering wins over that of its style. A level set on the paragraph
        // is kept even when the number comes from the style.
        if (!numId)
            if (const auto listStyle = listStyles_.find(style); listStyle != listStyles_.end()) {
                numId = listStyle->second.first;
                if (!ilvl) ilvl = listStyle->second.second;
            }
        // Number "0" switches numbering off, and as it counts as set, the style's list is not used
        // either. Heading styles are tested here so that a numbered heading stays a heading.
        if (numId && *numId != "0" && !headings_.contains(style)) {
            // Negative levels lie outside the format and read as the outermost.
            const std::int64_t level = std::max<std::int64_t>(0, Numbers::parseInteger(ilvl.value_or("")).value_or(0));
            // An unknown number or level leaves the item unordered.
            bool ordered = false;
            if (const auto instance = numbering_.find(*numId); instance != numbering_.end())
                if (const auto at = instance->second.find(level); at != instance->second.end()) ordered = at->second;
            pending_.push_back(DocListItem{.inlines = std::move(inlines), .level = level, .ordered = ordered});
        } else {
            flushList();
            // No break is put before the first block. A paragraph that holds only a page break
            // still adds one, since the text is tested afterwards.
            if (pageBreak && !document_.blocks.empty()) document_.blocks.emplace_back(DocPageBreak{});
            const std::string text = Unicode::trimWhitespace(DocText::plain(inlines));
            if (!text.empty()) {
                if (const auto heading = headings_.find(style); heading != headings_.end()) {
                    document_.blocks.emplace_back(DocHeading{.level = heading->second, .runs = std::move(inlines)});
                } else if (titles_.contains(style)) {
                    // A title from the core properties wins; otherwise the first title paragraph
                    // with text gives it.
                    if (!document_.title) document_.title = text;
                    document_.blocks.emplace_back(DocHeading{.level = 1, .runs = std::move(inlines)});
                } else if (quotes_.contains(style)) {
                    document_.blocks.emplace_back(DocQuote{.runs = std::move(inlines)});
                } else if (codes_.contains(style)) {
                    // Code paragraphs in a row become one block with a line feed between them. An
                    // image or page break in between makes a different last block, so a new one
                    // starts.
                    DocCode* last = document_.blocks.empty() ? nullptr : std::get_if<DocCode>(&document_.blocks.back());
                    if (last) last->text += "\n" + DocText::plain(inlines);
                    else document_.blocks.emplace_back(DocCode{.text = DocText::plain(inlines)});
                } else {
                    document_.blocks.emplace_back(DocParagraph{.runs = std::move(inlines)});
                }
            }
        }
        // Pictures follow the text of their paragraph. If that was a list item, the list is closed
        // first so the picture comes after it, and later items start a new list.
        for (DocImage& image : images) {
            flushList();
            document_.blocks.emplace_back(std::move(image));
        }
    }

    static bool on(Node properties, std::string_view name) {
        if (!properties) return false;
        const std::optional<Node> toggle = DocXML::child(properties, name);
        if (!toggle) return false;
        // A toggle that is present without a value is on, so a bare "b" element means bold and one
        // with "0" does not.
        const std::string value = attr(*toggle, "val").value_or("true");
        return value != "0" && value != "false" && value != "none";
    }

    // Collects inline text below an element and passes the current link down. Wrappers are
    // entered; elements not listed, such as tracked deletions, are skipped with their text.
    void runs(Node element, const std::optional<std::string>& link, std::vector<DocImage>& images,
              std::vector<DocInline>& out) {
        for (Node node : DocXML::children(element)) {
            const std::string name = DocXML::local(node);
            if (name == "r") {
                run(node, link, images, out);
            } else if (name == "hyperlink") {
                // A known relationship id comes first, then an anchor, so "Top" becomes "#Top".
                // With neither, the link from outside stays in force.
                std::optional<std::string> target = link;
                const std::optional<std::string> id = attr(node, "id");
                if (const auto found = id ? relationships_.find(*id) : relationships_.end();
                    found != relationships_.end())
                    target = found->second.target;
                else if (const std::optional<std::string> anchor = attr(node, "anchor")) target = "#" + *anchor;
                runs(node, target, images, out);
            } else if (name == "ins" || name == "smartTag" || name == "customXml" || name == "fldSimple" ||
                       name == "sdt" || name == "sdtContent" || name == "dir" || name == "bdo") {
                runs(node, link, images, out);
            }
        }
    }

    // Turns one run into inline pieces. Bold and italic are read once, as they hold for the whole
    // run.
    void run(Node r, const std::optional<std::string>& link, std::vector<DocImage>& images,
             std::vector<DocInline>& out) {
        const Node properties = firstChild(r, "rPr");
        const bool bold = on(properties, "b");
        const bool italic = on(properties, "i");
        bool code = false;
        if (const Node fonts = firstChild(properties, "rFonts"))
            code = isCodeFont(Unicode::lowercase(attr(fonts, "ascii").value_or("")));
        for (Node node : DocXML::children(r)) {
            const std::string name = DocXML::local(node);
            if (name == "t") {
                out.push_back({.text = node.text(), .bold = bold, .italic = italic, .code = code, .link = link});
            } else if (name == "tab") {
                out.push_back({.text = "\t", .bold = bold, .italic = italic, .link = link});
            } else if (name == "br" || name == "cr") {
                // paragraph() already made a page break of this one; as a line feed it would count
                // twice.
                if (name == "br" && attr(node, "type") == "page") continue;
                out.push_back({.text = "\n", .bold = bold, .italic = italic, .link = link});
            } else if (name == "noBreakHyphen") {
                out.push_back({.text = "-"});
            } else if (name == "sym") {
                // A code that is missing, unreadable or no valid character is dropped without an
                // error.
                if (const std::optional<std::uint32_t> c = hexScalar(attr(node, "char").value_or("")))
                    out.push_back({.text = codePoint(*c)});
            } else if (name == "drawing" || name == "pict" || name == "object") {
                // Pictures are kept apart from the text to become blocks of their own, while the
                // words of text boxes join the inline text at this point.
                pictures(node, images);
                textBoxes(node, images, out);
            }
        }
    }

    void pictures(Node holder, std::vector<DocImage>& images) {
        std::string alt;
        // The first description found serves every picture in this holder. Text boxes are fenced
        // off in all three searches, as textBoxes() reaches the pictures inside them; otherwise
        // those would appear twice.
        if (const std::vector<Node> docPr = outermost(holder, "docPr", "txbxContent"); !docPr.empty())
            alt = attr(docPr.front(), "descr").value_or("");
        std::vector<Node> candidates = outermost(holder, "blip", "txbxContent");
        for (Node data : outermost(holder, "imagedata", "txbxContent")) candidates.push_back(data);
        for (Node candidate : candidates) {
            // Drawing pictures name their relationship in "embed" and the older VML ones in "id".
            std::optional<std::string> id = attr(candidate, "embed");
            if (!id) id = attr(candidate, "id");
            if (!id) continue;
            const auto found = relationships_.find(*id);
            // An external picture has no bytes in the package, so it is passed over, as is an
            // unknown id.
            if (found == relationships_.end() || found->second.external) continue;
            const std::optional<std::string_view> bytes = package_.data(found->second.target);
            if (!bytes) continue;
            DocImage image;
            image.data = std::string(*bytes);
            const std::string name = DocZipReader::lastComponent(found->second.target);
            // The extension goes along in lower case beside the bytes: "Image1.PNG" gives "png",
            // and a name without a dot gives an empty string.
            const std::size_t dot = name.rfind('.');
            image.ext = DocText::imageExt(*image.data,
                                          dot == std::string::npos ? "" : Unicode::lowercase(name.substr(dot + 1)));
            image.src = name;
            image.alt = alt;
            // When no size can be read, the image is still kept, without width and height.
            if (const auto size = DocText::pixelSize(*image.data)) {
                image.width = size->first;
                image.height = size->second;
            }
            images.push_back(std::move(image));
        }
    }

    // Boxes within boxes are reached through runs(), which comes back here by way of run(), so
    // each is taken once.
    void textBoxes(Node holder, std::vector<DocImage>& images, std::vector<DocInline>& out) {
        for (Node box : outermost(holder, "txbxContent", "txbxContent"))
            for (Node p : DocXML::children(box, "p")) {
                // Text in a box does not take over a link that surrounds the drawing. The line
                // feed after each paragraph keeps its last word apart from the next one's first.
                runs(p, std::nullopt, images, out);
                out.push_back({.text = "\n"});
            }
    }

    DocRows table(Node tbl) {
        DocRows rows;
        for (Node tr : DocXML::children(tbl, "tr")) {
            // The reference stays good while the row is filled: a table nested in a cell builds
            // its own rows, and this vector grows only at the next row.
            std::vector<std::string>& row = rows.emplace_back();
            for (Node child : DocXML::children(tr)) {
                const std::string name = DocXML::local(child);
                if (name == "tc") cell(child, row);
                else if (name == "sdt")
                    for (Node tc : outermost(child, "tc", "tc")) cell(tc, row);
            }
        }
        return rows;
    }

    void cell(Node tc, std::vector<std::string>& row) {
        const Node properties = firstChild(tc, "tcPr");
        // A vertical merge without "restart" continues the cell above and gives one empty string,
        // since the text belongs to the cell where the merge began.
        if (const Node merge = firstChild(properties, "vMerge"); merge && attr(merge, "val") != "restart") {
            count(1);
            row.emplace_back();
            return;
        }
        std::int64_t extra = 0;
        // A span of 3 gives the text and two empty cells; a span of 1000 is cut to 63 extra ones.
        // A missing, unreadable or smaller span adds none.
        if (const std::optional<std::string> span = childValue(properties, "gridSpan"))
            if (const std::optional<std::int64_t> s = Numbers::parseInteger(*span); s && *s > 1)
                extra = std::min<std::int64_t>(*s - 1, 63);
        // Counted before the text is read and the row grows, so an oversized table stops before it
        // takes the memory.
        count(1 + extra);
        row.push_back(cellText(tc));
        row.resize(row.size() + static_cast<std::size_t>(extra));
    }

    // Spans multiply a few bytes of markup into 64 cells each.
    void count(std::int64_t cells) {
        // The count runs over the whole document, nested tables included, and is not reset between
        // tables.
        cells_ += cells;
        if (cells_ > docCellBudget) throw DocError(docTableTooLargeText);
    }

    // Makes one string of a cell, with a line feed between its paragraphs, nested tables and
    // content controls, and trims the ends.
    std::string cellText(Node tc) {
        std::vector<std::string> texts;
        for (Node child : DocXML::children(tc)) {
            const std::string name = DocXML::local(child);
            if (name == "p") {
                // A cell holds only text, so pictures found in it are collected and let go.
                std::vector<DocImage> dropped;
                std::vector<DocInline> found;
                runs(child, std::nullopt, dropped, found);
                texts.push_back(DocText::plain(found));
            } else if (name == "tbl") {
                std::string joined;
                // A nested table is flattened: rows a, b and c, d become "a | b", a line feed and
                // "c | d".
                const DocRows rows = table(child);
                for (std::size_t r = 0; r < rows.size(); ++r) {
                    if (r > 0) joined += '\n';
                    for (std::size_t c = 0; c < rows[r].size(); ++c) {
                        if (c > 0) joined += " | ";
                        joined += rows[r][c];
                    }
                }
                texts.push_back(std::move(joined));
            } else if (name == "sdt") {
                if (Node content = firstChild(child, "sdtContent")) texts.push_back(cellText(content));
            }
        }
        std::string joined;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) joined += '\n';
            joined += texts[i];
        }
        return Unicode::trimWhitespace(joined);
    }

    // Neither the package nor the cancel token is owned, so both must outlive the reader. The
    // token may be null, and then nothing is checked.
    const DocZipReader& package_;
    const CancelToken* cancel_;
    std::string main_ = "word/document.xml";
    std::map<std::string, Relationship, std::less<>> relationships_;
    // The style tables are keyed by style id, not by name, because paragraphs refer to ids.
    // Heading levels run from 1 to 9.
    std::map<std::string, std::int64_t, std::less<>> headings_;
    std::set<std::string, std::less<>> titles_, quotes_, codes_;
    // From style id to its number and, if given, its level.
    std::map<std::string, std::pair<std::string, std::optional<std::string>>, std::less<>> listStyles_;
    // From number id to level to whether that level is ordered.
    std::map<std::string, std::map<std::int64_t, bool>, std::less<>> numbering_;
    std::vector<DocListItem> pending_;
    std::int64_t cells_ = 0;
    DocDocument document_;
};

} // namespace

DocDocument read(const DocZipReader& package, const CancelToken* cancel) { return Reader(package, cancel).read(); }

} // namespace KestCore::DocDocxReader
