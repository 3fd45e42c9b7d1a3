#pragma once
#include "KestCore/Kernel/Model/TableEngine.hpp"

namespace KestCore {

// Subtitle file formats among themselves; it offers no conversion yet and
// says so in its status.
class SubtitleEngine : public TableEngine {
public:
    SubtitleEngine() : TableEngine("subtitles", "자막 변환") {}
    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;
};

} // namespace KestCore
