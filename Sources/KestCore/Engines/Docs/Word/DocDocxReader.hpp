#pragma once
// Word documents (WordprocessingML packages: docx, docm, dotx, dotm) into the
// document model: the text structure of the main part, its pictures and text
// boxes, and the title and author of the core properties.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

namespace KestCore::DocDocxReader {

inline constexpr const char* malformedText = DocXML::malformedText;
inline constexpr const char* noBodyText = "Word 문서 본문을 찾지 못했어요.";

// Throws DocError with one of the two texts above, or CancelledError when
// `cancel` fires; the cancel is polled before every child of a walked container.
DocDocument read(const DocZipReader& package, const CancelToken* cancel = nullptr);

} // namespace KestCore::DocDocxReader
