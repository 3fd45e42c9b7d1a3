#pragma once
#include "KestCore/Engines/Docs/Core/DocAttributed.hpp"

#include <cstddef>
#include <string_view>

namespace KestCore::DocRTF {

// Deeper nesting of groups is refused rather than followed.
inline constexpr std::size_t maxDepth = 512;

// Reads RTF bytes into paragraphs of attribute runs and text lists, and
// tables with their cells as plain text (nested ones flattened into their
// cell). Groups are walked with a stack of their own, never by recursion.
// Throws DocError: docUnreadableText for bytes that are not RTF, that end
// inside a group, or that nest deeper than `maxDepth`; docTableTooLargeText
// past the cell budget.
DocAttributed read(std::string_view bytes);

} // namespace KestCore::DocRTF
