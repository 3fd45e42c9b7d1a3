#pragma once
// The one place where the document engines read a file into a DocDocument
// and write one back. The format key is the given format identifier, else
// the file's extension, lower-cased either way.
#include "KestCore/Engines/Docs/Core/DocAttributed.hpp"
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Kernel/Model/FormatID.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore::DocIO {

namespace fs = std::filesystem;

// Reads md/markdown/mdown/mkd, txt/text/log, html/htm/xhtml,
// docx/docm/dotx/dotm and rtf/odt/doc/rtfd/webarchive. Throws DocError with
// a finished message (an unknown key included), FileError when the file
// cannot be opened, CancelledError when `cancel` fires during a package read.
DocDocument read(const fs::path& file, const std::optional<FormatID>& format = std::nullopt,
                 CancelToken* cancel = nullptr);

// Writes docx, html/htm, xhtml, md/markdown and txt; text outputs are UTF-8
// without byte-order mark, written in one plain write that replaces the file.
// Throws DocError for a key no output takes, FileError when the file cannot
// be written.
void write(const DocDocument& document, const fs::path& file, const std::optional<FormatID>& format = std::nullopt,
           CancelToken* cancel = nullptr);

// Plain text as paragraphs split at empty lines, with a page break at every
// form feed. Never fails.
DocDocument plain(std::string_view text, std::optional<std::string> title = std::nullopt);

// A rich-text file (rtf, rtfd, odt, doc, webarchive; any other extension is
// told apart by its content) as headings, paragraphs, lists and the tables
// its reader keeps, titled with the file's base name.
DocDocument attributed(const fs::path& file, std::string_view ext, CancelToken* cancel = nullptr);

// The blocks of rich text: headings from bold, large paragraphs, lists from
// text lists, tables as they stand, attachments dropped. Every rich-text
// importer ends here.
std::vector<DocBlock> blocks(const DocAttributed& text);

} // namespace KestCore::DocIO
