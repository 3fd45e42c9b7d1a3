/*
 * Checks step by step whether speech recognition could run here, while convert itself always
 * throws.
 */
#include "KestCore/Engines/Media/Subtitles/WhisperEngine.hpp"

#include "KestCore/Engines/Media/Video/MediaTools.hpp"

#include <system_error>

namespace KestCore {

namespace {

// A missing or unreadable folder sets the error code, which ends the loop and counts as no model.
bool hasModel(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Nine is "ggml-" plus ".bin", so the two cannot overlap and size minus 4 cannot wrap
        // around.
        if (name.size() >= 9 && name.rfind("ggml-", 0) == 0 && name.compare(name.size() - 4, 4, ".bin") == 0 &&
            it->is_regular_file(error))
            return true;
    }
    return false;
}

} // namespace

EngineStatus WhisperEngine::status() const {
    // One locator serves all the checks, and the first thing missing is the one reported.
    const ProgramLocator here = locator();
    if (!MediaTools::ffmpeg(here)) return MediaTools::ffmpegMissing();
    if (!MediaTools::locate("whisper-cli", "whisper", here))
        return EngineStatus::missing("whisper", "설치 필요: 자막 만들기에는 whisper-cli가 필요해요.");
    if (!hasModel(MediaTools::enginesFolder(here) / "whisper-model"))
        return EngineStatus::missing("whisper-model", "설치 필요: Whisper 음성 인식 모델이 없어요.");
    return EngineStatus::ready();
}

std::vector<std::filesystem::path> WhisperEngine::convert(const ConvertRequest&, const ProgressAction&,
                                                          CancelToken&) const {
    throw MediaFailure("이 엔진은 아직 변환을 지원하지 않아요.");
}

} // namespace KestCore
