#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"

namespace KestCore {

// Speech to subtitles with whisper-cli. It offers no conversion yet; its
// status already tells what is missing for it.
class WhisperEngine : public ConversionEngine {
public:
    WhisperEngine() = default;
    // Tests look for the programs and the model below a folder of their own.
    explicit WhisperEngine(ProgramLocator locator) : locator_(std::move(locator)), ownLocator_(true) {}

    std::string id() const override { return "whisper"; }
    std::string name() const override { return "Whisper"; }
    std::vector<ConversionEdge> edges() const override { return {}; }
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
