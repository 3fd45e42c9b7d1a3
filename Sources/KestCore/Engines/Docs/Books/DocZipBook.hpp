#pragma once
// HTMLZ and TXTZ: one HTML page or one Markdown text in a ZIP, with a small
// package metadata file and the pictures beside it.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include <filesystem>
#include <string>

namespace KestCore::DocZipBook {

namespace fs = std::filesystem;

inline constexpr const char* noBody = "전자책 본문을 찾지 못했어요.";

void writeHTMLZ(const DocDocument& document, const fs::path& to);
void writeTXTZ(const DocDocument& document, const fs::path& to);
// The metadata member both formats carry.
std::string opf(const DocDocument& document);
// `text`: a TXTZ book, else an HTMLZ book. Throws DocError.
DocDocument read(const fs::path& file, bool text);

} // namespace KestCore::DocZipBook
