#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// The sheet names of a workbook as its package lists them, in order,
// repeats and hidden sheets kept: "xl/workbook.xml" of .xlsx, .xlsm and
// .xltx, "content.xml" of .ods and .ots (extensions in any case). Any other
// file, and one without an extension, is one sheet named after the file's
// stem. Never fails: a package that cannot be read, lacks the member, holds
// it damaged, over memberCap or not as UTF-8 gives no names. Blocks while it
// reads; safe on any thread.
std::vector<std::string> read(const std::filesystem::path& file);

// The most a package member may unpack to before it counts as unreadable.
inline constexpr std::uint64_t memberCap = 256ull << 20;

// The member's text, or nothing (see read()).
std::optional<std::string> member(const std::filesystem::path& package, std::string_view name);

// The first capture group of every match of `pattern` (ICU syntax), left to
// right, each through decodeEntities; no text or a pattern that does not
// compile gives none.
std::vector<std::string> names(std::optional<std::string_view> text, std::string_view pattern);

// names(text, pattern) for a pattern that matches only from the literal
// `opening` and, before the first ">" after it, holds the literal
// `attribute`: the same names, the pattern tried only on such tags (a
// spreadsheet's content has millions of other tags that begin alike).
std::vector<std::string> namesInTags(std::string_view text, std::string_view pattern, std::string_view opening,
                                     std::string_view attribute);

// One pass over the text replacing the references it knows: &amp; &lt; &gt;
// &quot; &apos; (exactly so spelled), and &#N; or &#xH; of a Unicode scalar
// value. A ";" must come within 10 characters of its "&"; anything else,
// and what a replacement makes, is left as it stands.
std::string decodeEntities(std::string_view text);

} // namespace KestCore::SheetNames
