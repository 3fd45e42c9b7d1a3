#pragma once
// The document model as a Word document (docx) with fixed styles: an A4
// page, six heading styles and styles for the title, list paragraphs,
// quotations, code, links and tables. Nothing beyond the model is carried.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KestCore::DocDocxWriter {

// Builds every part in memory, then writes the package under a temporary
// name that replaces `to` only when it is complete: a refusal, a failed write
// or a cancel (polled before every block) leaves `to` as it was. Throws
// CancelledError, DocError ("표가 너무 커요." for a table whose padded rows
// would exceed the cell budget, or the ZIP writer's refusals) or FileError.
void write(const DocDocument& document, const std::filesystem::path& to, const CancelToken* cancel = nullptr);

// The bytes and extension a picture is stored with: png, jpg, gif, bmp and
// tiff as they are, anything else the image layer can decode as PNG; none
// without data or when that fails.
std::optional<std::pair<std::string, std::string>> wordImage(const DocImage& image);

// (numId, abstract) per numbering instance, abstract 1 for bullets and 2 for
// ordered lists, to the text of word/numbering.xml.
std::string numbering(const std::vector<std::pair<int, int>>& instances);

// The text of word/styles.xml.
const std::string& styles();

} // namespace KestCore::DocDocxWriter
