#pragma once
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/Sheets/DocSheet.hpp"
#include "KestCore/Formats/Sheets/WorkbookWriter.hpp"
#include "KestCore/Kernel/Model/FormatID.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Workbooks and delimited files read into sheets (the writers are in
// WorkbookWriter.hpp). Every reader counts the cells it makes against the
// house cell budget, padding and repetition included.
namespace KestCore::DocSheetIO {

namespace fs = std::filesystem;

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

} // namespace KestCore::DocSheetIO
