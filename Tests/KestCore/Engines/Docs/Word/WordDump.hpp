/*
 * Turns parsed document blocks into short strings, so a test can compare a whole document with a
 * list of literals. One string is made per block, in order; its form follows the type the variant
 * holds, and the inline runs of headings, paragraphs, quotes and list items share one rendering.
 * Text goes in unescaped, so brackets or line breaks in it show as they are.
 */
#pragma once
// Documents in a short text form, so expected results read as one line each.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include <string>
#include <variant>
#include <vector>

namespace KestTest {

// Runs as [text|flags|link]; b bold, i italic, c code.
inline std::string runsOf(const std::vector<KestCore::DocInline>& runs) {
    std::string out;
    for (const KestCore::DocInline& r : runs) {
        // The flags field is written even when empty: plain text a gives [a|], and bold italic a
        // linking to u gives [a|bi|u].
        out += "[" + r.text + "|" + (r.bold ? "b" : "") + (r.italic ? "i" : "") + (r.code ? "c" : "");
        if (r.link) out += "|" + *r.link;
        out += "]";
    }
    return out;
}

inline std::string blockOf(const KestCore::DocBlock& block) {
    using namespace KestCore;
    if (auto* h = std::get_if<DocHeading>(&block)) return "h" + std::to_string(h->level) + runsOf(h->runs);
    if (auto* p = std::get_if<DocParagraph>(&block)) return "p" + runsOf(p->runs);
    if (auto* q = std::get_if<DocQuote>(&block)) return "q" + runsOf(q->runs);
    if (auto* c = std::get_if<DocCode>(&block)) return "code{" + c->text + "}";
    if (std::holds_alternative<DocRule>(block)) return "rule";
    if (auto* l = std::get_if<DocList>(&block)) {
        std::string line = "list";
        // Nesting stays flat because each item prints its own level, as in "list 0u[x|] 1o[y|]".
        for (const DocListItem& item : l->items)
            line += " " + std::to_string(item.level) + (item.ordered ? "o" : "u") + runsOf(item.inlines);
        return line;
    }
    if (auto* t = std::get_if<DocTable>(&block)) {
        std::string line = t->header ? "table+h" : "table";
        for (const auto& row : t->rows) {
            line += " (";
            for (std::size_t k = 0; k < row.size(); ++k) line += (k ? "," : "") + row[k];
            line += ")";
        }
        return line;
    }
    if (auto* i = std::get_if<DocImage>(&block)) {
        std::string line = "img " + i->src + " alt=" + i->alt + " ext=" + i->ext;
        if (i->data) line += " bytes=" + std::to_string(i->data->size());
        if (i->width) line += " w=" + std::to_string(*i->width);
        if (i->height) line += " h=" + std::to_string(*i->height);
        return line;
    }
    // Whatever alternative is not matched above ends here, so a new block type would also read as
    // break until it gets its own case.
    return "break";
}

inline std::vector<std::string> dump(const std::vector<KestCore::DocBlock>& blocks) {
    std::vector<std::string> lines;
    for (const auto& block : blocks) lines.push_back(blockOf(block));
    return lines;
}

} // namespace KestTest
