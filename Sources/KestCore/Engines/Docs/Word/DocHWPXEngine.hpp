#pragma once
// HWPX to text, Markdown, HTML and DOCX, and those formats to HWPX, through
// the document model; nothing outside the application is needed.
#include "KestCore/Engines/Docs/Core/DocNativeEngines.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

namespace KestCore {

class DocHWPXEngine : public TableEngine {
public:
    static constexpr const char* engineID = "doc.hwpx";
    static constexpr const char* engineName = "HWPX(내장)";

    explicit DocHWPXEngine(DocHub hub = DocHub::standard())
        : TableEngine(engineID, engineName, &edgeList), hub_(std::move(hub)) {}
    static const std::vector<ConversionEdge>& edgeList();

    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

private:
    DocHub hub_;
};

} // namespace KestCore
