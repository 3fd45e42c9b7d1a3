#pragma once
#include "KestCore/Formats/Sheets/DocSheet.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Delimited text: the delimiter a text uses, its rows, and rows written back.
namespace KestCore::DocCSV {

inline constexpr std::size_t maxRows = 5'000'000;
inline constexpr std::string_view bomText = "\xEF\xBB\xBF";

// ",", ";", tab or "|", judged on the first 8,192 characters and 10 lines.
char sniff(std::string_view text);

// The rows, each with the fields it had; a leading byte-order mark is
// dropped and the delimiter sniffed when none is given. Fails with DocError
// on an unclosed quote, past maxRows rows, or past the cell budget.
std::vector<std::vector<std::string>> parse(std::string_view text, std::optional<char> delimiter = std::nullopt);
// The same rows handed over one at a time, with the same failures; the number of rows.
using RowSink = std::function<void(std::vector<std::string>&& row)>;
std::size_t scan(std::string_view text, std::optional<char> delimiter, const RowSink& sink);

// Minimal quoting, CR LF after every row, the byte-order mark first with `bom`.
std::string write(const std::vector<std::vector<std::string>>& rows, char delimiter, bool bom);
// The same for the texts of a sheet's cells, without copying them out first.
std::string write(const DocSheet& sheet, char delimiter, bool bom);
// One row as write writes it, CR LF included.
void writeRow(std::string& out, const std::vector<std::string>& row, char delimiter);

} // namespace KestCore::DocCSV
