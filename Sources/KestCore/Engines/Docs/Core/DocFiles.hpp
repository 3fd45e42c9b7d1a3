#pragma once
#include <string>
#include <string_view>

namespace KestCore::DocFiles {

// Text of unknown charset: a byte-order mark first, then strict UTF-8, Korean
// (windows-949, a superset of EUC-KR), Latin-1, and UTF-8 with U+FFFD for
// whatever is left. Never fails.
std::string decode(std::string_view bytes);

// The charset that stands for EUC-KR wherever Korean text is decoded.
inline constexpr std::string_view koreanCharset = "windows-949";

} // namespace KestCore::DocFiles
