#pragma once
// PostScript and EPS to PDF and page images, and PDF to PostScript or EPS,
// by running Ghostscript through the one set of Ghostscript helpers.
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"

#include <memory>
#include <string>
#include <vector>

namespace KestCore {

class PostScriptEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.postscript";
    static constexpr const char* engineName = "PostScript (Ghostscript)";
    static std::shared_ptr<const PostScriptEngine> shared();
    // Looks for Ghostscript where `locator` says (the shared engine: the usual places).
    explicit PostScriptEngine(ProgramLocator locator)
        : TableEngine(engineID, engineName, &edgeList, 2), locator_(std::move(locator)) {}

    static const std::vector<ConversionEdge>& edgeList();

    EngineStatus status() const override;
    // The written files in page order.
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    static constexpr const char* missingText = "설치 필요: Ghostscript가 설치되어 있지 않아요.";
    static constexpr const char* noPagesText = "Ghostscript가 이미지를 만들지 못했어요.";
    // Page files in the work folder: "gs-page-0001.png", "gs-page-0002.png", …
    static constexpr const char* pagePrefix = "gs-page-";

    // Ghostscript's output device for the target format.
    static std::string device(const std::string& target);
    // Whether the target is a document (one file) rather than page images.
    static bool documentTarget(const std::string& target);
    // Page images: the PDF options' render dpi, else the image dpi, else 150,
    // within 1…1200; a preset's 100,000 would ask for terapixel pages.
    static int renderDPI(const PresetOptions& options);
    // The whole argument list. A document goes to `document`; page images go
    // to the page pattern in the work folder. Every "%" of a path is escaped.
    static std::vector<std::string> arguments(const ConvertRequest& request, const fs::path& document);

private:
    ProgramLocator locator_;
};

} // namespace KestCore
