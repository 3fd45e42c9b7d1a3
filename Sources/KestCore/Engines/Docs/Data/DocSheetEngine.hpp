#pragma once
#include "KestCore/Formats/Sheets/DocSheet.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// Workbooks, CSV and TSV into each other, and the tables of documents into
// spreadsheets, with the system's own readers and writers.
class DocSheetEngine : public ConversionEngine {
public:
    static constexpr const char* engineID = "doc.sheet";
    static constexpr const char* engineName = "표 변환(내장)";

    std::string id() const override { return engineID; }
    std::string name() const override { return engineName; }
    std::vector<ConversionEdge> edges() const override;
    EngineStatus status() const override { return EngineStatus::ready(); }
    // Documents give every table (extra delimited files "<base>_p<k>.<ext>");
    // workbooks give the sheet the options pick for delimited targets.
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // The first sheet without a selector, else by exact name, else by a 1-based number.
    static const DocSheet& pick(const std::vector<DocSheet>& sheets, const std::optional<std::string>& selector);
};

} // namespace KestCore
