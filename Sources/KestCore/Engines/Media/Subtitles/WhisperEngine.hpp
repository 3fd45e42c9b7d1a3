#pragma once
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"

namespace KestCore {

// Speech to subtitles with whisper-cli. It offers no conversion yet; its
// status already tells what is missing for it.
class WhisperEngine : public TableEngine {
public:
    WhisperEngine() : TableEngine("whisper", "Whisper") {}
    // Tests look for the programs and the model below a folder of their own.
    explicit WhisperEngine(ProgramLocator locator) : WhisperEngine() {
        locator_ = std::move(locator);
        ownLocator_ = true;
    }

    // ffmpeg first (the sound is decoded with it), then whisper-cli, then a
    // "ggml-*.bin" model in Engines/whisper-model; looked up on every call.
    EngineStatus status() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

private:
    ProgramLocator locator() const { return ownLocator_ ? locator_ : ProgramLocator(); }
    ProgramLocator locator_{ProgramLocator::Places{}};
    bool ownLocator_ = false;
};

} // namespace KestCore
