#pragma once
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"
#include "KestCore/Formats/Sheets/DocSheet.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Sheets written as workbooks (XLSX, ODS): the writing half of DocSheetIO,
// which the document engines and the PDF tables share.
namespace KestCore::DocSheetIO {

namespace fs = std::filesystem;

// The most rows and columns spreadsheet programs open.
inline constexpr std::int64_t maxRows = 1'048'576;
inline constexpr std::int64_t maxColumns = ColumnLetters::maxColumns;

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

// Texts are written once, in the shared-string table, as spreadsheet programs write them.
void writeXLSX(const std::vector<DocSheet>& sheets, const fs::path& file);

// A workbook written as its rows arrive: each sheet's part is deflated as it
// is made, so only the shared texts stay in memory. The limits are
// writeXLSX's, met when a row passes them; a refusal or failure leaves
// nothing at `file`, which is replaced only by `close`. Refusals are DocError.
class XLSXStream {
public:
    explicit XLSXStream(const fs::path& file, WorkbookOptions options = {});
    ~XLSXStream();
    XLSXStream(const XLSXStream&) = delete;
    XLSXStream& operator=(const XLSXStream&) = delete;
    // Starts the next sheet; its name is made safe and distinct as sheetNames makes it.
    void sheet(std::string_view name);
    // The next row of the current sheet (of a first "Sheet1" when none was started).
    void row(const DocCellRow& cells);
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};
void writeODS(const std::vector<DocSheet>& sheets, const fs::path& file);
// The XLSX entries, for writers that keep the package elsewhere.
void xlsxEntries(const std::vector<DocSheet>& sheets, const WorkbookOptions& options, const EntrySink& add);

inline constexpr const char* overLimitsText = "시트 한도(1,048,576행 × 16,384열)를 넘는 표예요.";

} // namespace KestCore::DocSheetIO
