#pragma once
#include "KestCore/Formats/Sheets/DocSheet.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// Workbooks, CSV and TSV into each other, and the tables of documents into
// spreadsheets, with the system's own readers and writers.
class DocSheetEngine : public TableEngine {
public:
    static constexpr const char* engineID = "doc.sheet";
    static constexpr const char* engineName = "표 변환(내장)";

    DocSheetEngine() : TableEngine(engineID, engineName, &edgeList) {}
    static const std::vector<ConversionEdge>& edgeList();
    // Documents give every table (extra delimited files "<base>_p<k>.<ext>");
    // workbooks give the sheet the options pick for delimited targets.
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // The first sheet without a selector, else by exact name, else by a 1-based number.
    static const DocSheet& pick(const std::vector<DocSheet>& sheets, const std::optional<std::string>& selector);
};

} // namespace KestCore
