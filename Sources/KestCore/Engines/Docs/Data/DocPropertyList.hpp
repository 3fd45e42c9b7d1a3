#pragma once
// Property lists: the binary ("bplist00"), XML and old text forms read into
// property-list nodes, and values written back as an XML property list.
#include "KestCore/Engines/Docs/Data/DocValue.hpp"

#include <string>
#include <string_view>

namespace KestCore::DocPropertyList {

// The most nested containers and the most nodes one list may give: binary
// lists share objects by index, so a small file can stand for a huge tree.
inline constexpr int maxDepth = 512;
inline constexpr std::int64_t maxNodes = 10'000'000;

// Any of the three forms, told apart by their first bytes. Throws DocError
// "속성 목록(plist)을 읽지 못했어요." for anything it cannot read.
DocPlist read(std::string_view bytes);

// An XML property list 1.0, tab-indented, dictionary keys in code-point order.
std::string write(const DocPlist& list);

} // namespace KestCore::DocPropertyList
