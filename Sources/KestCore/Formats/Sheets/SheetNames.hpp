#pragma once
#include <set>
#include <string>
#include <string_view>

// Worksheet names spreadsheet programs accept: every workbook writer (the
// sheet converter's and the PDF tables') names its sheets here.
namespace KestCore::SheetNames {

// The longest name, in UTF-16 units as spreadsheet programs count.
inline constexpr std::size_t maxUnits = 31;

// The name to use for `wanted`: without [ ] : * ? / \ and outer apostrophes,
// cut to 31 UTF-16 units on a character boundary, else `fallback`; a name
// already in `used` (lower-cased names) becomes "base (k)" for the first free
// k, the base cut so the whole stays within 31 units. The result is added to
// `used`.
std::string next(std::string_view wanted, std::set<std::string>& used, std::string_view fallback);

// UTF-16 units of UTF-8 text.
std::size_t units(std::string_view text);

} // namespace KestCore::SheetNames
