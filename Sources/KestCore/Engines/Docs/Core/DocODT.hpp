#pragma once
#include "KestCore/Engines/Docs/Core/DocAttributed.hpp"

#include <filesystem>
#include <string_view>

namespace KestCore::DocODT {

// An OpenDocument text file as paragraphs of attribute runs and text lists:
// styles with their parents, headings, spans, links, lists with their level
// styles, tables with their cells as plain text (covered cells empty, nested
// tables flattened into their cell), frames as attachments. Throws DocError:
// the archive reader's failures, docUnreadableText when the package has no
// readable content.xml (a DOCTYPE with declarations included), or
// docTableTooLargeText when repeated rows and cells pass the cell budget.
DocAttributed read(const std::filesystem::path& file);

// The same from the two package members; `styles` may be empty.
DocAttributed read(std::string_view content, std::string_view styles);

} // namespace KestCore::DocODT
