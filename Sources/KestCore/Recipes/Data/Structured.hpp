#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KestCore/Platform/Records/JsonFwd.hpp"

// The built-in conversions of tables, JSON, GPX, meshes and the text of
// office packages and e-books. Each reads its input whole and writes its
// output once, at the end.
namespace KestCore::Structured {

inline constexpr std::uint64_t textLimit = 32'000'000;

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

// Every conversion by recipe id; `work` is the staging folder, where packages
// are unpacked. Throws WorkError with the conversion's own messages, and the
// readers' and writers' errors as they come.
void run(std::string_view id, const fs::path& input, const fs::path& output, const fs::path& work,
         const CancelQuery& cancelled);

// A UTF-8 text file of at most textLimit bytes.
std::string read(const fs::path& path);

// Comma- or tab-separated text, walked by user-perceived characters: quotes
// flip quoting wherever they stand, a doubled quote inside quotes is one
// quote, every line break ends a row outside quotes. Text that ends inside
// quotes fails. `field` gets every cell, `rowEnd` follows each row's last.
void scan(std::string_view text, std::string_view separator, const std::function<void(std::string&&)>& field,
          const std::function<void()>& rowEnd);
Table table(std::string_view text, std::string_view separator);

// The text of a JSON value in a cell: nothing for null, a string itself,
// anything else its compact JSON.
std::string scalar(const Json* value);

// Every cell quoted, quotes doubled, cells joined by ",", rows by CR LF.
void appendCSVCell(std::string& out, std::string_view cell);
std::string csvText(const Table& table);
void writeCSV(const Table& table, const fs::path& path);

// The package conversions: slides-md, sheet-csv, epub-text.
void runPackage(std::string_view id, const fs::path& input, const fs::path& output, const fs::path& work,
                const CancelQuery& cancelled);

} // namespace KestCore::Structured
