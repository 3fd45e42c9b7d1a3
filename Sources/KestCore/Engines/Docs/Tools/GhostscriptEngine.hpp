#pragma once
#include "KestCore/Formats/Fronts/Ghostscript.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

class GhostscriptEngine : public TableEngine {
public:
    GhostscriptEngine() : TableEngine("doc.ghostscript", "Ghostscript", &edgeList, 2) {}
    static const std::vector<ConversionEdge>& edgeList();
    EngineStatus status() const override;
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // A PDF/A file (level 1 to 3; others are clamped) with an sRGB output
    // intent. Fails with DocError or the process runner's error.
    static void makePDFA(const fs::path& input, const fs::path& destination, const fs::path& work, CancelToken& cancel,
                         int level);
    // The page files beside `output`: the first is `output` itself, page n
    // is "<stem>_p<n>.<ext>".
    static fs::path pagePath(const fs::path& output, std::size_t page);
};

} // namespace KestCore
