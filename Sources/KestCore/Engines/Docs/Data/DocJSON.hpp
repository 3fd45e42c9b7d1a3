#pragma once
#include "KestCore/Engines/Docs/Data/DocValue.hpp"

#include <string>
#include <string_view>

// JSON data files: a byte-level reader that reports byte offsets and bounds
// nesting, and a compact or pretty writer.
namespace KestCore::DocJSON {

// Throws DocError. Lenient where data files in the wild are: raw control
// bytes in strings, unknown escapes, "+5", "007", ".5", "1.".
DocValue parse(std::string_view text);

// Without a final line break; `level` is the nesting of the value (0 for a document).
std::string write(const DocValue& value, bool pretty, int level = 0);
void write(std::string& out, const DocValue& value, bool pretty, int level = 0);

// A quoted JSON string literal. YAML and TOML forbid DEL and the C1
// controls in their quoted strings, so their writers ask for those escaped
// too, with the line and paragraph separators and U+FFFE and U+FFFF.
std::string escape(std::string_view text, bool deleteAndC1 = false);
void escape(std::string& out, std::string_view text, bool deleteAndC1 = false);

} // namespace KestCore::DocJSON
