#pragma once
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"

#include <array>
#include <optional>

// The web font containers around the SFNT model: WOFF 1.0 with zlib per
// table, and WOFF2 with its tables in one brotli stream.
namespace KestCore::DocSFNT {

// No metadata or private block is written; the reader skips them.
std::string woff(const Font& font);
Font unwoff(std::string_view file);

// Every tag is spelled out. glyf and loca are transformed when they parse
// (loca then takes no bytes); every other table is written as it stands.
std::string woff2(const Font& font);
// glyf and loca are read in either form. No font (and no error) for a file
// with a transformed hmtx, a glyf transformed without its loca, or a non-zero
// reserved field: an outside decoder has to take it.
std::optional<Font> unwoff2(std::string_view file);

// The table tags a WOFF2 flag byte can name by index.
extern const std::array<std::string_view, 63> knownTags;

// Seven bits a byte, most significant first, in the fewest bytes.
void putBase128(std::uint32_t value, std::string& out);
// At most five bytes; nothing when the number is cut short, overflows or
// still goes on after five bytes. `pos` moves past it.
std::optional<std::uint32_t> readBase128(std::string_view bytes, std::size_t& pos);

} // namespace KestCore::DocSFNT
