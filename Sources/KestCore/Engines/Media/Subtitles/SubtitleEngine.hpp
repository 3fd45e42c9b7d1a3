#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

namespace KestCore {

// Subtitle file formats among themselves; it offers no conversion yet and
// says so in its status.
class SubtitleEngine : public ConversionEngine {
public:
    std::string id() const override { return "subtitles"; }
    std::string name() const override { return "자막 변환"; }
    std::vector<ConversionEdge> edges() const override { return {}; }
    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;
};

} // namespace KestCore
