#pragma once
// Korean word-processor files through the outside program rhwp, which the
// user places in the Engines folder: HWP and HWPX to PDF, HWP and HWPX into
// each other, PDF to HWPX, and HWP to text or Markdown.
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Platform/Base/Durations.hpp"

#include <filesystem>

namespace KestCore {

class RhwpEngine : public TableEngine {
public:
    static constexpr const char* engineID = "doc.rhwp";
    static constexpr const char* engineName = "rhwp (한글)";

    // Tests give a short time-out.
    explicit RhwpEngine(Seconds timeout = Seconds{1800})
        : TableEngine(engineID, engineName, &edgeList, 2), timeout_(timeout) {}
    static const std::vector<ConversionEdge>& edgeList();

    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // The txt and md files below `pages`, in natural order of their names;
    // links and anything else that is not a regular file are left out.
    static std::vector<std::filesystem::path> pageFiles(const std::filesystem::path& pages);
    // The pages trimmed of line breaks and joined: an empty line between
    // Markdown pages, a form-feed line between text pages; one final line feed.
    static std::string joinPages(const std::vector<std::string>& pages, bool markdown);

private:
    Seconds timeout_;
};

} // namespace KestCore
