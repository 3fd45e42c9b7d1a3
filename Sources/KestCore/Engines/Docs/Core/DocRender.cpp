/*
 * Turns a document's blocks into HTML, Markdown or plain text by visiting each block with one
 * lambda per block type. For HTML, htmlPage wraps a head and style sheet round htmlBody, which
 * hands runs, lists and tables to their own helpers and joins the results. The Markdown and plain
 * text writers gather one string per written block and join them with an empty line. Text is
 * escaped at the innermost step, before markup is put round it, so a new writer must keep that
 * order. No state outlives a call.
 */
#include "KestCore/Engines/Docs/Core/DocRender.hpp"

#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Xml/XmlText.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace KestCore::DocRender {

namespace {

// Merges several lambdas into one object whose call operators overload each other, so std::visit
// picks the one for the block's type. With no catch-all lambda among them, a new block type stops
// the build until each visit handles it.
template <class... F> struct Cases : F... { using F::operator()...; };
// Lets `Cases{...}` take its parameters from the lambdas, whose types cannot be written out by
// hand.
template <class... F> Cases(F...) -> Cases<F...>;

// Joins pieces in one buffer (and keeps g++ 12 from a false overflow warning
// on literal + temporary).
template <class... Pieces> std::string cat(const Pieces&... pieces) {
    std::string out;
    // The sizes are summed first so that the appends below fit without growing the buffer. The
    // fold has no starting value, so a call needs at least one piece.
    out.reserve((std::string_view(pieces).size() + ...));
    (out.append(std::string_view(pieces)), ...);
    return out;
}

// For text between tags; the variant below is for text inside a quoted attribute value and differs
// only in the second argument.
std::string escaped(std::string_view text) { return XmlText::escape(text, false, true); }
std::string attribute(std::string_view text) { return XmlText::escape(text, true, true); }

// Replaces each match and resumes after the inserted text, so a replacement may contain what it
// replaces: in "a|b" the bar at 1 becomes "\|" and the search goes on at 3. `from` must not be
// empty, since an empty match is found again without end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// HTML and Markdown both stop at six heading levels, so 0 becomes 1 and 9 becomes 6.
std::int64_t clampedLevel(std::int64_t level) { return std::clamp<std::int64_t>(level, 1, 6); }
// Readers never make a negative depth; one that does counts as the outermost.
std::int64_t depth(const DocListItem& item) { return std::max<std::int64_t>(item.level, 0); }

// A count of zero or less gives an empty string.
std::string repeated(std::string_view piece, std::int64_t times) {
    std::string out;
    for (std::int64_t i = 0; i < times; ++i) out += piece;
    return out;
}

// ---- HTML

std::string htmlRuns(const std::vector<DocInline>& runs) {
    std::string out;
    for (const auto& run : runs) {
        // Escaping comes before the line feeds are turned into tags; the other way round the <br/>
        // itself would be escaped and shown as text.
        std::string piece = replaced(escaped(run.text), "\n", "<br/>");
        // Each step wraps the result of the one before, so the tags always close in reverse order:
        // a bold link "x" becomes <a><strong>x</strong></a>, with code innermost and the link
        // outermost.
        if (run.code) piece = cat("<code>", piece, "</code>");
        if (run.italic) piece = cat("<em>", piece, "</em>");
        if (run.bold) piece = cat("<strong>", piece, "</strong>");
        if (run.link) piece = cat("<a href=\"", attribute(*run.link), "\">", piece, "</a>");
        out += piece;
    }
    return out;
}

std::string htmlTable(const DocTable& table) {
    std::string out = "<table>";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Only the first row can hold header cells, and only when the table says it has a header.
        const std::string_view tag = r == 0 && table.header ? "th" : "td";
        out += "<tr>";
        for (const auto& cell : table.rows[r])
            out += cat("<", tag, ">", replaced(escaped(cell), "\n", "<br/>"), "</", tag, ">");
        out += "</tr>";
    }
    return out += "</table>";
}

std::string imageSource(const DocImage& image, const ImageSource& imageSrc) {
    if (imageSrc) return imageSrc(image);
    if (image.data) return DocText::dataURI(*image.data, image.ext);
    return image.src;
}

// The ranges are spelled out so that the answer does not depend on the C locale. "en-US" passes;
// "en_US" fails because of its underscore.
bool isLanguageTag(std::string_view text) {
    if (text.empty() || text.size() > 35) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

constexpr std::string_view xhtmlNamespace = "http://www.w3.org/1999/xhtml";

// Goes into the <style> element unescaped, so a "<" or "&" added here would break the XHTML form
// of the page.
constexpr std::string_view styleSheet =
    "body{font-family:-apple-system,\"Apple SD Gothic Neo\",\"Noto Sans "
    "KR\",sans-serif;line-height:1.6;max-width:46em;margin:2em auto;padding:0 1em;color:#1d1d1f}\n"
    "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #c8c8cc;padding:.3em "
    ".6em;vertical-align:top}th{background:#f2f2f5}\n"
    "pre{background:#f5f5f7;padding:.8em;overflow:auto}code{font-family:ui-monospace,Menlo,monospace}img{max-width:"
    "100%}blockquote{border-left:3px solid #ccc;margin-left:0;padding-left:1em;color:#555}";

// ---- Markdown

std::string markdownTable(const DocRows& rows) {
    // The widest row sets the column count, and shorter rows are filled up with empty cells so
    // that each line has the same number of bars.
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    auto line = [&](const std::vector<std::string>& row) {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < columns; ++c)
            cells.push_back(c < row.size() ? replaced(replaced(row[c], "|", "\\|"), "\n", "<br>") : "");
        return cat("| ", joined(cells, " | "), " |");
    };
    // Needs at least one row, which the caller checks. The first row is written as the header
    // whatever the table's header flag says, because a Markdown table cannot do without one. For
    // two columns the line below it is "| --- | --- |".
    std::vector<std::string> lines{line(rows.front()),
                                   cat("|", repeated(" --- |", static_cast<std::int64_t>(columns)))};
    for (std::size_t r = 1; r < rows.size(); ++r) lines.push_back(line(rows[r]));
    return joined(lines, "\n");
}

std::string markdownEscaped(std::string text) {
    // Backslashes go first. If they came after the marks, the backslash just put before a "*"
    // would itself be doubled and the "*" would count as a mark again.
    text = replaced(std::move(text), "\\", "\\\\");
    for (std::string_view mark : {"*", "_", "[", "]", "`"}) text = replaced(std::move(text), mark, cat("\\", mark));
    return text;
}

} // namespace

// Leaves the last <li> of each open list unclosed, so that a deeper list can go inside it. Items
// at levels 0, 2, 0 give <ul><li>A<ul><li>B</li></ul></li><li>C</li></ul>: the jump to 2 opens
// just one list, and the return to 0 closes it.
std::string htmlList(const std::vector<DocListItem>& items) {
    std::string out;
    std::vector<bool> open; // orderedness of each open list, outermost first
    auto closeInnermost = [&] {
        out += open.back() ? "</li></ol>" : "</li></ul>";
        open.pop_back();
    };
    for (const auto& item : items) {
        // The index in `open` of the list this item belongs to. Capping it at the number of open
        // lists means an item can go only one list deeper than the item before it.
        const auto t =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(open.size()), depth(item)));
        while (open.size() > t + 1) closeInnermost();
        // A list at this depth is already open. If it is of the same kind, only its last item is
        // closed; if not, the whole list is closed, which leaves exactly t lists open and makes
        // the next step start one of the other kind.
        if (open.size() == t + 1) {
            if (open.back() == item.ordered) out += "</li>";
            else closeInnermost();
        }
        if (open.size() == t) {
            out += item.ordered ? "<ol>" : "<ul>";
            open.push_back(item.ordered);
        }
        out += cat("<li>", htmlRuns(item.inlines));
    }
    while (!open.empty()) closeInnermost();
    return out;
}

std::string htmlBody(const std::vector<DocBlock>& blocks, const ImageSource& imageSrc) {
    std::vector<std::string> pieces;
    for (const auto& block : blocks) {
        pieces.push_back(std::visit(
            Cases{
                [](const DocHeading& b) {
                    const std::string level = Numbers::decimal(clampedLevel(b.level));
                    return cat("<h", level, ">", htmlRuns(b.runs), "</h", level, ">");
                },
                [](const DocParagraph& b) { return cat("<p>", htmlRuns(b.runs), "</p>"); },
                [](const DocList& b) { return htmlList(b.items); },
                [](const DocTable& b) { return htmlTable(b); },
                [&](const DocImage& b) {
                    // The address is escaped here, so an ImageSource must return it plain; one
                    // already escaped would be escaped twice.
                    return cat("<p><img src=\"", attribute(imageSource(b, imageSrc)), "\" alt=\"", attribute(b.alt),
                               "\"/></p>");
                },
                [](const DocCode& b) { return cat("<pre><code>", escaped(b.text), "</code></pre>"); },
                [](const DocQuote& b) { return cat("<blockquote><p>", htmlRuns(b.runs), "</p></blockquote>"); },
                [](const DocRule&) { return std::string("<hr/>"); },
                [](const DocPageBreak&) { return std::string("<hr style=\"page-break-after:always\"/>"); },
            },
            block));
    }
    return joined(pieces, "\n");
}

std::string htmlPage(const DocDocument& document, const ImageSource& imageSrc, bool xhtml) {
    // The language comes from the input: anything but a plain tag could
    // break out of the attribute.
    const std::string lang =
        attribute(document.language && isLanguageTag(*document.language) ? *document.language : "ko");
    // The two forms differ only in this opening. The body markup is shared, which is why empty
    // elements are written as <br/> and <hr/>, a form both HTML and XHTML parsers accept.
    std::string out = xhtml ? cat("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"",
                                  xhtmlNamespace, "\" lang=\"", lang, "\" xml:lang=\"", lang, "\"><head>")
                            : cat("<!DOCTYPE html>\n<html lang=\"", lang, "\"><head>");
    out += cat("<meta charset=\"utf-8\"/><title>", attribute(document.plainTitle()), "</title><style>", styleSheet,
               "</style></head><body>\n", htmlBody(document.blocks, imageSrc), "\n</body></html>\n");
    return out;
}

std::string markdownInline(const std::vector<DocInline>& runs) {
    std::string out;
    for (const auto& run : runs) {
        // Backslashes are literal inside backticks, so code text is not escaped. The run ends
        // here, without bold, italic or link marks.
        if (run.code) {
            out += cat("`", run.text, "`");
            continue;
        }
        // Escaped before the marks are added, so that only marks from the text itself get a
        // backslash.
        std::string piece = markdownEscaped(run.text);
        if (run.bold && run.italic) piece = cat("***", piece, "***");
        else if (run.bold) piece = cat("**", piece, "**");
        else if (run.italic) piece = cat("*", piece, "*");
        if (run.link) piece = cat("[", piece, "](", *run.link, ")");
        out += piece;
    }
    return out;
}

std::string markdown(const DocDocument& document, const ImagePath& imagePath) {
    std::vector<std::string> chunks;
    std::int64_t imageNumber = 0;
    for (const auto& block : document.blocks) {
        std::visit(Cases{
                       [&](const DocHeading& b) {
                           chunks.push_back(cat(repeated("#", clampedLevel(b.level)), " ", markdownInline(b.runs)));
                       },
                       [&](const DocParagraph& b) { chunks.push_back(markdownInline(b.runs)); },
                       [&](const DocList& b) {
                           // Four spaces per depth are enough to nest under either marker. Each
                           // ordered item is written as "1. ", since Markdown renderers count on
                           // from the first number themselves.
                           std::vector<std::string> lines;
                           for (const auto& item : b.items)
                               lines.push_back(repeated("    ", depth(item)) + (item.ordered ? "1. " : "- ") +
                                               markdownInline(item.inlines));
                           chunks.push_back(joined(lines, "\n"));
                       },
                       [&](const DocTable& b) {
                           // A table without rows adds nothing, because markdownTable reads the
                           // first row unchecked.
                           if (!b.rows.empty()) chunks.push_back(markdownTable(b.rows));
                       },
                       [&](const DocImage& b) {
                           std::optional<std::string> path;
                           // Counts each image block, even when no path is asked for or given, so
                           // the number is the picture's place among all images of the document.
                           ++imageNumber;
                           if (imagePath) path = imagePath(b, imageNumber);
                           chunks.push_back(cat("![", b.alt, "](", path.value_or(b.src), ")"));
                       },
                       [&](const DocCode& b) { chunks.push_back(cat("```\n", b.text, "\n```")); },
                       [&](const DocQuote& b) { chunks.push_back(cat("> ", markdownInline(b.runs))); },
                       [&](const DocRule&) { chunks.push_back("---"); },
                       [&](const DocPageBreak&) { chunks.push_back("---"); },
                   },
                   block);
    }
    // A document without blocks still gives a single line feed.
    return joined(chunks, "\n\n") += "\n";
}

std::string text(const DocDocument& document) {
    std::vector<std::string> chunks;
    for (const auto& block : document.blocks) {
        std::visit(Cases{
                       [&](const DocHeading& b) { chunks.push_back(DocText::plain(b.runs)); },
                       [&](const DocParagraph& b) { chunks.push_back(DocText::plain(b.runs)); },
                       [&](const DocQuote& b) { chunks.push_back(DocText::plain(b.runs)); },
                       [&](const DocList& b) {
                           // One counter per depth for the whole block, never reset.
                           std::map<std::int64_t, std::int64_t> counters;
                           std::vector<std::string> lines;
                           for (const auto& item : b.items) {
                               std::string marker = "• ";
                               // A depth seen for the first time starts at 0 and so is numbered 1.
                               // Ordered items at depths 0, 1, 1, 0, 1 get the numbers 1, 1, 2, 2,
                               // 3.
                               if (item.ordered) marker = cat(Numbers::decimal(++counters[depth(item)]), ". ");
                               lines.push_back(repeated("  ", depth(item)) + marker + DocText::plain(item.inlines));
                           }
                           chunks.push_back(joined(lines, "\n"));
                       },
                       [&](const DocTable& b) {
                           std::vector<std::string> lines;
                           for (const auto& row : b.rows) lines.push_back(joined(row, "\t"));
                           chunks.push_back(joined(lines, "\n"));
                       },
                       [&](const DocImage& b) {
                           // An image without alternative text leaves no chunk, and so no empty
                           // gap in the output.
                           if (!b.alt.empty()) chunks.push_back(cat("[", b.alt, "]"));
                       },
                       [&](const DocCode& b) { chunks.push_back(b.text); },
                       [&](const DocRule&) { chunks.push_back("----"); },
                       [&](const DocPageBreak&) { chunks.push_back("\f"); },
                   },
                   block);
    }
    return joined(chunks, "\n\n") += "\n";
}

} // namespace KestCore::DocRender
