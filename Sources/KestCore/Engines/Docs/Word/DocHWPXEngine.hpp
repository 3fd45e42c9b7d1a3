#pragma once
// HWPX to text, Markdown, HTML and DOCX, and those formats to HWPX, through
// the document model; nothing outside the application is needed.
#include "KestCore/Engines/Docs/Core/DocNativeEngines.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

namespace KestCore {

class DocHWPXEngine : public ConversionEngine {
public:
    static constexpr const char* engineID = "doc.hwpx";
    static constexpr const char* engineName = "HWPX(내장)";

    explicit DocHWPXEngine(DocHub hub = DocHub::standard()) : hub_(std::move(hub)) {}

    std::string id() const override { return engineID; }
    std::string name() const override { return engineName; }
    std::vector<ConversionEdge> edges() const override;
    EngineStatus status() const override { return EngineStatus::ready(); }
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

private:
    DocHub hub_;
};

} // namespace KestCore
