#pragma once
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"
#include "KestCore/Formats/Sheets/DocSheet.hpp"
#include "KestCore/Kernel/Model/FormatID.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Workbooks and delimited files read into sheets, and sheets written as
// workbooks. Every reader counts the cells it makes against the house cell
// budget, padding and repetition included.
namespace KestCore::DocSheetIO {

namespace fs = std::filesystem;

// The most rows and columns spreadsheet programs open.
inline constexpr std::int64_t maxRows = 1'048'576;
inline constexpr std::int64_t maxColumns = ColumnLetters::maxColumns;

// xlsx, xlsm, xltx, ods, csv or tsv; never an empty list. Fails with DocError.
std::vector<DocSheet> read(const fs::path& file, const FormatID& format, const CancelToken* cancel = nullptr);
std::vector<DocSheet> readXLSX(const DocZipReader& package);
std::vector<DocSheet> readODS(const DocZipReader& package);

// A date serial as "yyyy-MM-dd", "HH:mm:ss" (below 1, with a fraction) or
// both, in UTC; nothing when the date falls outside the years 1 to 9999.
std::optional<std::string> excelDate(double serial, bool date1904);

// The 0-based column of a reference such as "B12"; nothing without letters
// or past XFD.
std::optional<std::int64_t> columnIndex(std::string_view reference);

// --- Writing

struct WorkbookOptions {
    enum class Numbers {
        // A number cell whose text is a finite decimal.
        byKind,
        // Any cell whose text, trimmed of spaces and tabs, is a plain decimal
        // of at most 15 integer digits; the trimmed text is written.
        byPattern,
    };
    Numbers numbers = Numbers::byKind;
    // An empty sheet name becomes this, followed by the sheet's position
    // when `numberFallback`.
    std::string fallbackName = "Sheet";
    bool numberFallback = true;
    // Past the last row or column: refuse the workbook, or leave the rest out.
    bool cutOverLimits = false;
    // Texts longer than this many UTF-16 units are cut; 0 keeps them whole.
    std::size_t maxTextUnits = 0;
};

// Receives the package entries in order.
using EntrySink = std::function<void(std::string_view name, std::string_view data, bool compress)>;

// One safe, distinct name per sheet, in order.
std::vector<std::string> sheetNames(const std::vector<DocSheet>& sheets, const WorkbookOptions& options = {});

void writeXLSX(const std::vector<DocSheet>& sheets, const fs::path& file);
void writeODS(const std::vector<DocSheet>& sheets, const fs::path& file);
// The XLSX entries, for writers that keep the package elsewhere.
void xlsxEntries(const std::vector<DocSheet>& sheets, const WorkbookOptions& options, const EntrySink& add);

inline constexpr const char* overLimitsText = "시트 한도(1,048,576행 × 16,384열)를 넘는 표예요.";

} // namespace KestCore::DocSheetIO
