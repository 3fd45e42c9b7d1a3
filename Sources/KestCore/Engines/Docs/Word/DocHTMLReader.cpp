/*
 * Turns an element tree into document blocks by one recursive walk. Loose text and inline elements
 * gather as runs in a pending paragraph, and that paragraph is closed before a block is appended,
 * which keeps text and blocks in document order. Headings, quotations, list items and table cells
 * collect their runs apart from it, with images reduced to their alternative text. White space is
 * settled in two stages: within each text node as it is met, then across run boundaries once the
 * runs of a block are complete. The walk must end with take(), or the last open paragraph is lost.
 */
#include "KestCore/Engines/Docs/Word/DocHTMLReader.hpp"

#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace KestCore::DocHTMLReader {

namespace {

using Xml::Node;
using Xml::NodeKind;

// Upper limit on the columns one cell may claim, so a huge colspan in a page cannot make a row
// grow without bound.
constexpr std::int64_t maxColumnSpan = 64;

// Elements dropped with their whole content, in both the block walk and the inline walk. Names
// here must be lower case, because they are compared with the result of nameOf().
const std::set<std::string, std::less<>>& skipped() {
    static const std::set<std::string, std::less<>> names{
        "script", "style", "head", "noscript", "template", "svg", "math", "nav", "button", "form", "iframe", "object"};
    return names;
}

// Elements that end the paragraph before them and start their own content afresh. containsBlock()
// uses the same set to decide whether a wrapper may be read as inline content, so adding a name
// changes how its ancestors are read as well.
const std::set<std::string, std::less<>>& blockTags() {
    static const std::set<std::string, std::less<>> names{
        "p",      "div",        "section", "article", "main",    "header",  "footer", "aside",
        "figure", "figcaption", "h1",      "h2",      "h3",      "h4",      "h5",     "h6",
        "ul",     "ol",         "dl",      "dt",      "dd",      "table",   "pre",    "blockquote",
        "hr",     "body",       "html",    "center",  "address", "details", "summary"};
    return names;
}

// Only the bytes A to Z are changed, so the result does not depend on the locale and UTF-8
// sequences stay intact.
std::string nameOf(Node element) {
    std::string name = DocXML::local(element);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
    });
    return name;
}

// CDATA counts as text, so both kinds go through the same white space handling.
bool isText(Node node) { return node.kind() == NodeKind::text || node.kind() == NodeKind::cdata; }

// Lets a CSS declaration be found by plain search however it was spaced: "font-weight: 700"
// becomes "font-weight:700".
std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

// White space at either end becomes one space, like every stretch inside,
// so the space between two inline elements survives; the paragraph's ends
// are trimmed later.
std::string collapsed(const std::string& text) {
    // Text made only of white space still yields one space, since it may be all that separates two
    // words in neighbouring elements. Truly empty text stays empty.
    const std::string core = Unicode::trimWhitespace(text);
    if (core.empty()) return text.empty() ? std::string() : std::string(" ");
    std::string out = text.starts_with(core) ? std::string() : std::string(" ");
    return out + DocText::collapse(text);
}

// Each boundary between runs keeps at most one space, and none after a line break.
std::vector<DocInline> spaced(std::vector<DocInline> runs) {
    // Remembers whether the text so far ends in a space or line break. Empty runs are passed over
    // without resetting it, so "a ", " ", " b" becomes "a ", "", "b" and the words stay one space
    // apart.
    bool afterSpace = false;
    for (DocInline& run : runs) {
        if (run.text.empty()) continue;
        if (afterSpace && run.text.front() == ' ') run.text.erase(0, 1);
        if (!run.text.empty()) afterSpace = run.text.back() == ' ' || run.text.back() == '\n';
    }
    return runs;
}

// Removes blank runs from both ends, then the spaces left at the outer edges of the first and last
// remaining run. Spaces between inner runs are not touched, and the result is empty when nothing
// but blanks was given.
std::vector<DocInline> trim(std::vector<DocInline> runs) {
    auto spacesOnly = [](const std::string& text) { return Unicode::trimSpaces(text).empty(); };
    auto blankOnly = [](const std::string& text) { return Unicode::trimWhitespace(text).empty(); };
    std::size_t from = 0, to = runs.size();
    while (from < to && spacesOnly(runs[from].text)) ++from;
    while (to > from && blankOnly(runs[to - 1].text)) --to;
    std::vector<DocInline> out(std::make_move_iterator(runs.begin() + static_cast<std::ptrdiff_t>(from)),
                               std::make_move_iterator(runs.begin() + static_cast<std::ptrdiff_t>(to)));
    if (!out.empty()) {
        std::string& first = out.front().text;
        first.erase(0, first.find_first_not_of(' ') == std::string::npos ? first.size() : first.find_first_not_of(' '));
        std::string& last = out.back().text;
        // When no other character is found, npos + 1 wraps to 0 and the whole text is erased.
        last.erase(last.find_last_not_of(' ') + 1);
    }
    std::erase_if(out, [](const DocInline& run) { return run.text.empty(); });
    return out;
}

// The order matters: spaced() needs the original run boundaries, and trim() comes last so that it
// sees the final runs and can drop those left empty.
std::vector<DocInline> finished(std::vector<DocInline> runs) {
    return trim(DocText::normalize(spaced(std::move(runs))));
}

// The formatting inherited on the way down an inline walk. Each element changes its own copy, so
// the formatting ends with the element that set it.
struct Style {
    bool bold = false, italic = false, code = false;
    std::optional<std::string> link;
};

// Holds the state of one walk: the finished blocks and the runs of the paragraph still open. List
// items and cells use a fresh Walker, so their content cannot reach the open paragraph of the
// outer one.
class Walker {
public:
    // Only a reference to the resolver is kept, so the resolver must outlive the walker.
    explicit Walker(const Resolver& resolve) : resolve_(resolve) {}

    // Closes the last paragraph and hands over the blocks. Call it once, after the walk.
    std::vector<DocBlock> take() {
        flush();
        return std::move(blocks_);
    }

    // Walks the children of a node, not the node itself. Paragraphs left open here are closed by
    // the caller or by the next block, so text and inline elements standing side by side join into
    // one paragraph.
    void blocks(Node node) {
        for (Node child = node.firstChild(); child; child = child.next()) {
            if (isText(child)) {
                const std::string text = collapsed(child.text());
                // White space between two block elements would otherwise open a paragraph of its
                // own, so a lone space counts only once runs are pending.
                if (text.empty() || (text == " " && pending_.empty())) continue;
                pending_.push_back(DocInline{.text = text});
                continue;
            }
            if (child.isElement()) element(child);
        }
    }

    // The runs of one node met inside an inline walk. With images on, `out`
    // is the pending paragraph itself, so an image splits it in document order.
    void inlineChild(Node node, const Style& style, bool images, std::vector<DocInline>& out) {
        if (isText(node)) {
            std::string text = collapsed(node.text());
            if (!text.empty())
                out.push_back(DocInline{.text = std::move(text),
                                        .bold = style.bold,
                                        .italic = style.italic,
                                        .code = style.code,
                                        .link = style.link});
            return;
        }
        if (!node.isElement()) return;
        const std::string name = nameOf(node);
        if (skipped().contains(name)) return;
        if (name == "br") {
            // A break keeps bold and italic but takes neither the code flag nor the link.
            out.push_back(DocInline{.text = "\n", .bold = style.bold, .italic = style.italic});
            return;
        }
        if (name == "img") {
            if (images) {
                // `out` is pending_ here, so the flush turns the text before the image into a
                // paragraph, and the text after it continues in the emptied vector.
                flush();
                appendImage(node);
            } else if (auto alt = DocXML::attr(node, "alt"); alt && !alt->empty()) {
                out.push_back(DocInline{.text = *alt, .bold = style.bold, .italic = style.italic, .link = style.link});
            }
            return;
        }
        inlineElement(node, name, style, images, out);
    }

private:
    void inlineElement(Node node, const std::string& name, const Style& style, bool images,
                       std::vector<DocInline>& out) {
        // Formatting only accumulates: a tag or CSS declaration can switch bold, italic or code
        // on, but nothing here switches off what an outer element set.
        Style inner = style;
        if (name == "b" || name == "strong") inner.bold = true;
        else if (name == "i" || name == "em" || name == "cite" || name == "var") inner.italic = true;
        else if (name == "code" || name == "kbd" || name == "samp" || name == "tt") inner.code = true;
        else if (name == "a") {
            const auto href = DocXML::attr(node, "href");
            // Links within the page and script links set no target of their own; their text is
            // kept, with the link of an outer element if there is one.
            if (href && !href->starts_with("#") && !Unicode::lowercase(*href).starts_with("javascript:"))
                inner.link = *href;
        }
        if (auto css = DocXML::attr(node, "style")) {
            const std::string flat = withoutSpaces(Unicode::lowercase(*css));
            // The numeric weights are matched by their first digit, so 700 and 750 both count as
            // bold while 600 does not.
            for (const char* weight : {"font-weight:bold", "font-weight:7", "font-weight:8", "font-weight:9"})
                if (flat.find(weight) != std::string::npos) inner.bold = true;
            if (flat.find("font-style:italic") != std::string::npos) inner.italic = true;
        }
        for (Node child = node.firstChild(); child; child = child.next()) inlineChild(child, inner, images, out);
    }

    // Collects runs without touching pending_ or blocks_, because images are off and nothing gets
    // flushed. The caller still has to settle the white space at the run boundaries.
    std::vector<DocInline> inlineRuns(Node node) {
        std::vector<DocInline> runs;
        for (Node child = node.firstChild(); child; child = child.next()) inlineChild(child, Style{}, false, runs);
        return runs;
    }

    // Chooses the handling of one element met in the block walk. Each branch that appends a block
    // flushes first, so the text gathered before the element comes out ahead of it; the `br` and
    // inline branches leave the paragraph open.
    void element(Node node) {
        const std::string name = nameOf(node);
        if (skipped().contains(name)) return;
        // Spaces are removed first so that "display: none" matches too.
        if (auto css = DocXML::attr(node, "style");
            css && withoutSpaces(*css).find("display:none") != std::string::npos)
            return;
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            flush();
            std::vector<DocInline> runs = finished(inlineRuns(node));
            // The digit of the tag name is the level, so h3 gives '3' - '0' = 3. A heading without
            // text is dropped.
            if (!runs.empty()) blocks_.push_back(DocHeading{.level = name[1] - '0', .runs = std::move(runs)});
        } else if (name == "p" || name == "dt" || name == "dd" || name == "figcaption" || name == "summary" ||
                   name == "address" || name == "center") {
            flush();
            // A paragraph holding block elements cannot be read as one set of runs, so its
            // children go through the block walk instead.
            if (containsBlock(node)) blocks(node);
            else
                for (Node child = node.firstChild(); child; child = child.next())
                    inlineChild(child, Style{}, true, pending_);
            flush();
        } else if (name == "ul" || name == "ol") {
            flush();
            std::vector<DocListItem> items;
            list(node, 0, items);
            if (!items.empty()) blocks_.push_back(DocList{.items = std::move(items)});
        } else if (name == "table") {
            flush();
            DocRows rows;
            visit(node, rows);
            if (!rows.empty())
                blocks_.push_back(
                    DocTable{.rows = std::move(rows), .header = !DocXML::descendants(node, "th").empty()});
        } else if (name == "pre") {
            flush();
            // The text is taken as it stands, without collapsed(), because line breaks and
            // indentation carry meaning in code.
            blocks_.push_back(DocCode{.text = node.text()});
        } else if (name == "blockquote") {
            flush();
            std::vector<DocInline> runs = finished(inlineRuns(node));
            if (!runs.empty()) blocks_.push_back(DocQuote{.runs = std::move(runs)});
        } else if (name == "hr") {
            flush();
            blocks_.push_back(DocRule{});
        } else if (name == "img") {
            flush();
            appendImage(node);
        } else if (name == "br") {
            pending_.push_back(DocInline{.text = "\n"});
        } else if (blockTags().contains(name) || containsBlock(node)) {
            flush();
            blocks(node);
            flush();
        } else {
            inlineElement(node, name, Style{}, false, pending_);
        }
    }

    // Closes the open paragraph. Runs that come to nothing after trimming add no block, so calling
    // it repeatedly is harmless.
    void flush() {
        std::vector<DocInline> runs = finished(std::move(pending_));
        // A moved-from vector has an unspecified content, so it is emptied before more runs are
        // added.
        pending_.clear();
        if (!runs.empty()) blocks_.push_back(DocParagraph{.runs = std::move(runs)});
    }

    void appendImage(Node node) {
        // `href` is the fallback when there is no `src`. An image with neither, or with an empty
        // value, adds no block.
        std::optional<std::string> src = DocXML::attr(node, "src");
        if (!src) src = DocXML::attr(node, "href");
        if (!src || src->empty()) return;
        DocImage picture = resolve_(*src, DocXML::attr(node, "alt").value_or(""));
        // A width from the resolver wins over the attributes. The height attribute is read only
        // together with a usable width, so sizes from the two sources are not mixed.
        if (!picture.width) {
            if (auto width = Numbers::parseInteger(DocXML::attr(node, "width").value_or(""))) {
                picture.width = *width;
                picture.height = Numbers::parseInteger(DocXML::attr(node, "height").value_or(""));
            }
        }
        blocks_.push_back(std::move(picture));
    }

    // Looks through all descendants, not just the children, and stops at the first block element
    // found.
    static bool containsBlock(Node node) {
        for (Node child = node.firstChild(); child; child = child.next()) {
            if (!child.isElement()) continue;
            const std::string name = nameOf(child);
            if ((name != "body" && blockTags().contains(name)) || containsBlock(child)) return true;
        }
        return false;
    }

    // Flattens nested lists into one sequence, each item carrying its depth and kind. An outer
    // `ul` item A holding an `ol` with item B gives A at level 0, unordered, then B at level 1,
    // ordered.
    void list(Node node, std::int64_t level, std::vector<DocListItem>& items) {
        const bool ordered = nameOf(node) == "ol";
        for (Node child = node.firstChild(); child; child = child.next()) {
            if (!child.isElement()) continue;
            const std::string name = nameOf(child);
            if (name == "ul" || name == "ol") {
                // A list placed directly inside a list, without an `li` around it, still counts as
                // one level deeper.
                list(child, level + 1, items);
            } else if (name == "li") {
                Walker fresh(resolve_);
                std::vector<DocInline> runs;
                // Nested lists are set aside until the item itself is stored, so that a parent
                // comes before its children.
                std::vector<Node> nested;
                for (Node part = child.firstChild(); part; part = part.next()) {
                    const std::string partName = part.isElement() ? nameOf(part) : std::string();
                    if (partName == "ul" || partName == "ol") nested.push_back(part);
                    else fresh.inlineChild(part, Style{}, false, runs);
                }
                items.push_back(DocListItem{.inlines = finished(std::move(runs)), .level = level, .ordered = ordered});
                for (Node inner : nested) list(inner, level + 1, items);
            }
        }
    }

    // Reads the rows found directly or inside head, body and foot groups, in document order. It
    // does not enter cells, so the rows of a table inside a cell do not mix with the outer ones.
    void visit(Node node, DocRows& rows) {
        for (Node child = node.firstChild(); child; child = child.next()) {
            if (!child.isElement()) continue;
            const std::string name = nameOf(child);
            if (name == "tr") {
                std::vector<std::string> row;
                for (Node cell = child.firstChild(); cell; cell = cell.next()) {
                    if (!cell.isElement()) continue;
                    const std::string cellName = nameOf(cell);
                    if (cellName != "td" && cellName != "th") continue;
                    Walker fresh(resolve_);
                    row.push_back(Unicode::trimWhitespace(DocText::plain(spaced(fresh.inlineRuns(cell)))));
                    const auto span = Numbers::parseInteger(DocXML::attr(cell, "colspan").value_or(""));
                    // Empty cells keep later columns aligned: colspan 3 adds two, and colspan 1000
                    // is cut to 64 and adds 63.
                    if (span && *span >= 2)
                        row.insert(row.end(), static_cast<std::size_t>(std::min(*span, maxColumnSpan) - 1), "");
                }
                rows.push_back(std::move(row));
            } else if (name == "thead" || name == "tbody" || name == "tfoot") {
                visit(child, rows);
            }
        }
    }

    const Resolver& resolve_;
    std::vector<DocBlock> blocks_;
    std::vector<DocInline> pending_;
};

// Stands in when the caller gives no resolver: the image keeps its source, its alternative text
// and an extension taken from the last path component. "img/a.PNG" gives "png"; ".png" and "a."
// give none, because the dot must have characters on both sides.
DocImage unresolved(const std::string& src, const std::string& alt) {
    std::string ext;
    const std::string_view name =
        std::string_view(src).substr(src.rfind('/') == std::string::npos ? 0 : src.rfind('/') + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && dot + 1 < name.size())
        ext = Unicode::lowercase(name.substr(dot + 1));
    return DocImage{.ext = std::move(ext), .src = src, .alt = alt};
}

} // namespace

DocDocument read(const Xml::Document& document, const Resolver& resolve) {
    const Node root = document.root();
    if (!root) return {};
    DocDocument out;
    const auto titles = DocXML::descendants(root, "title");
    if (!titles.empty()) {
        std::string title = Unicode::trimWhitespace(titles.front().text());
        if (!title.empty()) out.title = std::move(title);
    }
    out.language = DocXML::attr(root, "lang");
    const auto bodies = DocXML::descendants(root, "body");
    // A tree without a body is walked from its root, so a fragment is read as well.
    const Node start = bodies.empty() ? root : bodies.front();
    // Kept in a named variable because the walker refers to it until take() returns.
    const Resolver fallback = resolve ? resolve : Resolver(unresolved);
    Walker walker(fallback);
    walker.blocks(start);
    out.blocks = walker.take();
    return out;
}

} // namespace KestCore::DocHTMLReader
