#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/ProgramLocator.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// Every single-file audio, video and animation conversion, on ffmpeg.
class FFmpegEngine : public ConversionEngine {
public:
    FFmpegEngine() = default;
    // Tests look for the programs below a folder of their own.
    explicit FFmpegEngine(ProgramLocator locator) : locator_(std::move(locator)), ownLocator_(true) {}

    std::string id() const override { return "ffmpeg"; }
    std::string name() const override { return "FFmpeg"; }
    // The table with the targets the installed ffmpeg cannot write left out;
    // one list per ffmpeg path for the life of the process.
    std::vector<ConversionEdge> edges() const override;
    int maxParallel() const override { return 2; }
    // Looks both programs up on every call.
    EngineStatus status() const override;
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // What convert runs for a request.
    enum class Operation {
        transcode,
        extractFrames,
        singleFrame,
        imageToHEIC,
        extractSubtitle,
        sequenceToVideo,
        extractMotionPhoto,
        createMotionPhoto,
        createLivePhoto,
        unsupported,
    };
    static Operation operation(const ConvertRequest& request);

    // The fifteen rules' edges, in rule order, under the table's own names.
    static const std::vector<ConversionEdge>& allEdges();
    // An edge list under the format registry's names: aliases mapped, formats
    // the registry lacks left out, edges made same-format or doubled dropped.
    static std::vector<ConversionEdge> registryEdges(const std::vector<ConversionEdge>& edges);

private:
    ProgramLocator locator() const { return ownLocator_ ? locator_ : ProgramLocator(); }
    ProgramLocator locator_{ProgramLocator::Places{}};
    bool ownLocator_ = false;
};

} // namespace KestCore
