#pragma once
// HWPX packages (the OWPML word-processor format) to and from the document
// model: paragraphs with bold and italic runs, headings, bullet lists,
// tables as text grids, line breaks, tabs, pictures and the title.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace KestCore::DocHWPX {

inline constexpr const char* malformedText = DocXML::malformedText;
inline constexpr const char* noSectionText = "HWPX 본문(section)을 찾지 못했어요.";

// Throws DocError (the two texts above, or the package reader's), or
// CancelledError when `cancel` fires; the cancel is polled before each section.
DocDocument read(const std::filesystem::path& file, const CancelToken* cancel = nullptr);

// One section on A4 pages with fixed fonts, properties and styles; pictures
// become placeholder text. The package replaces `to` only when complete.
// Throws DocError ("표가 너무 커요." for a table whose padded rows exceed the
// cell budget, or the ZIP writer's refusals) or FileError.
void write(const DocDocument& document, const std::filesystem::path& to);

// The namespace declarations put on the roots of the section, the header and
// the package manifest.
const std::string& namespaces();

// The text of Contents/header.xml with `ns` on its root.
std::string header(std::string_view ns);

} // namespace KestCore::DocHWPX
