/*
 * Derives a title, the tables and a chapter split from a document's flat block list, leaving the
 * document unchanged. The chapter split borrows the title for text that no heading names.
 */
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include "KestCore/Engines/Docs/Core/DocText.hpp"

namespace KestCore {

std::string DocDocument::plainTitle() const {
    if (title && !title->empty()) return *title;
    // The first heading counts whatever its level.
    for (const auto& block : blocks)
        if (const auto* heading = std::get_if<DocHeading>(&block)) return DocText::plain(heading->runs);
    return "문서";
}

std::vector<DocRows> DocDocument::tables() const {
    std::vector<DocRows> result;
    for (const auto& block : blocks)
        if (const auto* table = std::get_if<DocTable>(&block)) result.push_back(table->rows);
    return result;
}

std::vector<DocChapter> DocDocument::chapters() const {
    std::size_t topHeadings = 0;
    for (const auto& block : blocks)
        if (const auto* heading = std::get_if<DocHeading>(&block); heading && heading->level == 1) ++topHeadings;
    // One level-1 and three level-2 headings split at 2; two level-1 headings split at 1, keeping
    // level-2 sections inside their chapter.
    const std::int64_t splitLevel = topHeadings >= 2 ? 1 : 2;

    const std::string fallbackTitle = plainTitle();
    std::vector<DocChapter> result;
    std::string currentTitle;
    std::vector<DocBlock> current;
    auto close = [&] {
        result.push_back({currentTitle.empty() ? fallbackTitle : currentTitle, std::move(current)});
        // A moved-from vector has unspecified contents, so empty it before reuse.
        current.clear();
    };
    for (const auto& block : blocks) {
        const auto* heading = std::get_if<DocHeading>(&block);
        if (heading && heading->level <= splitLevel) {
            // Blocks ahead of the first splitting heading form their own chapter.
            if (!current.empty()) close();
            currentTitle = DocText::plain(heading->runs);
        }
        current.push_back(block);
    }
    // A document without blocks still yields one empty chapter.
    if (!current.empty() || result.empty()) close();
    return result;
}

} // namespace KestCore
