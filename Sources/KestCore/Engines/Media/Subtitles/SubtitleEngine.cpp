/*
 * Reports a fixed unsupported status and refuses every conversion.
 */
#include "KestCore/Engines/Media/Subtitles/SubtitleEngine.hpp"

#include "KestCore/Engines/Media/Video/MediaTools.hpp"

namespace KestCore {

EngineStatus SubtitleEngine::status() const {
    return EngineStatus{false, "자막 형식 변환은 아직 지원하지 않아요.", std::nullopt};
}

std::vector<std::filesystem::path> SubtitleEngine::convert(const ConvertRequest&, const ProgressAction&,
                                                           CancelToken&) const {
    // Thrown without looking at the request, so no output is written.
    throw MediaFailure("이 엔진은 아직 변환을 지원하지 않아요.");
}

} // namespace KestCore
