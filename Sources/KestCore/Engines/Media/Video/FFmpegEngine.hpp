#pragma once
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"

#include <filesystem>
#include <functional>
#include <optional>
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
    const std::vector<ConversionEdge>& edges() const override;
    // From the rules' sources alone: neither ffmpeg nor its encoders are asked.
    bool mayRead(const FormatID& format) const override;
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

    // ---- The operations convert runs, on the calling thread ----
    // Each fails with MediaFailure, CancelledError or a file error, and
    // removes what it wrote at the request's output first. Scratch files go
    // to the work folder, which belongs to the job.

    // One render of `input` into `output`, split into output, <name>_p2 ...
    // when the options ask for it; the results in segment order.
    static std::vector<fs::path> transcode(const fs::path& ffmpeg, const fs::path& input, const fs::path& output,
                                           const MediaOptions& options, const fs::path& work, MediaProgress& progress,
                                           CancelToken& cancel,
                                           const std::function<void(FFmpegRender&)>& configure = {},
                                           const std::optional<MediaInfo>& info = std::nullopt);
    // Empty: no split.
    static std::vector<FFmpegRender::Segment> splitSegments(double total, const MediaOptions& options);
    // Every frame into the output folder as <name>_00001.png (or .jpg).
    static std::vector<fs::path> extractFrames(const fs::path& ffmpeg, const ConvertRequest& request,
                                               const MediaOptions& options, MediaProgress& progress,
                                               CancelToken& cancel);
    static std::vector<fs::path> singleFrame(const fs::path& ffmpeg, const ConvertRequest& request,
                                             const MediaOptions& options, MediaProgress& progress, CancelToken& cancel);
    // Through the image layer, or a frame decoded by ffmpeg when it cannot read the input.
    static std::vector<fs::path> imageToHEIC(const fs::path& ffmpeg, const ConvertRequest& request,
                                             MediaProgress& progress, CancelToken& cancel);
    static std::vector<fs::path> extractSubtitle(const fs::path& ffmpeg, const ConvertRequest& request,
                                                 const MediaOptions& options, MediaProgress& progress,
                                                 CancelToken& cancel);
    // The largest group of same-type pictures of the input folder, in natural order.
    static std::vector<fs::path> sequenceToVideo(const fs::path& ffmpeg, const ConvertRequest& request,
                                                 const MediaOptions& options, MediaProgress& progress,
                                                 CancelToken& cancel);

    // ffmpeg's image muxer and demuxer read '%' as the start of a frame
    // number; "%%" stands for the character itself.
    static std::string escapePercent(const std::string& path);

private:
    ProgramLocator locator() const { return ownLocator_ ? locator_ : ProgramLocator(); }
    ProgramLocator locator_{ProgramLocator::Places{}};
    bool ownLocator_ = false;
};

} // namespace KestCore
