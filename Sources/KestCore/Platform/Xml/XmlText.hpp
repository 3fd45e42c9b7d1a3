#pragma once
#include <string>
#include <string_view>

namespace KestCore::XmlText {

// Escapes UTF-8 text for XML content: "&", "<", ">" always; both quote
// characters when `quotes` is on. Control characters other than tab, line
// feed and carriage return are dropped, and so are U+FFFE and U+FFFF when
// `dropNonCharacters` is on (XML 1.0 forbids all of them).
std::string escape(std::string_view text, bool quotes, bool dropNonCharacters);

} // namespace KestCore::XmlText
