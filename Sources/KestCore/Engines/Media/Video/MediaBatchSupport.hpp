#pragma once
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Options/MediaOptions.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the join and slideshow engines share: the order of their inputs, the
// background music chains and the one ffmpeg run that encodes a whole batch
// exactly as a converted file would be encoded.
namespace KestCore::MediaBatchSupport {

namespace fs = std::filesystem;

// The inputs in the preset's merge order; a stable sort, never fails.
std::vector<fs::path> sorted(const std::vector<fs::path>& inputs, const PresetOptions& options);

// Appends the chains that bring input `musicInput`'s first audio stream under
// the sound `main` (ducked), or make it the only sound of `duration` seconds
// with a fade over its last second. Returns the label of the result, "mixed".
std::string addMusic(std::vector<std::string>& graph, int musicInput, const std::optional<std::string>& main,
                     double duration);

// What an engine hands to encode: the inputs ("-i" k is input k of the
// graph), the graph's chains, the labels of its picture and sound results
// (without brackets) and a description of what the graph produces.
struct Plan {
    std::vector<std::string> inputArgs;
    std::vector<std::string> graph;
    std::optional<std::string> video;
    std::optional<std::string> audio;
    MediaInfo info;
};

// The output's format: its extension in lower case, dots trimmed.
FormatID outputFormat(const fs::path& output);

// Input `input`'s first picture fitted into W×H on black, square pixels,
// `rate` frames a second in yuv420p, `seconds` long from 0, as [label].
std::string fittedPicture(std::size_t input, std::int64_t W, std::int64_t H, double rate, double seconds,
                          const std::string& label);

// The music of the options, when it names an existing file, as the next
// input (looped when asked) under the plan's sound, or as its only sound of
// `duration` seconds; the plan's sound becomes the mix.
void addMusicInput(Plan& plan, std::size_t musicInput, const MediaOptions& options, double duration);

// What a batch graph produces: a picture (rawvideo) when a frame is given,
// 48 kHz stereo float sound when `sound`, both `duration` seconds long.
struct Frame {
    std::int64_t width = 0, height = 0;
    double rate = 30;
};
MediaInfo describe(double duration, const std::optional<Frame>& frame, bool sound);

// One ffmpeg run per attempt (a software attempt follows a failed hardware
// one when there is a picture); progress is the fraction of info.duration
// written. The output is removed on every failure. Throws MediaFailure (also
// before any run when no video encoder is installed) or CancelledError.
void encode(const fs::path& ffmpeg, const Plan& plan, const fs::path& output, const MediaOptions& options,
            const fs::path& work, const FFmpegRender::Progress& progress, CancelToken& cancel);

// The arguments of one attempt, without the program.
std::vector<std::string> arguments(const FFmpegRender& render, const Plan& plan, const fs::path& output,
                                   const std::optional<std::string>& videoEncoder);

} // namespace KestCore::MediaBatchSupport

namespace KestCore {

// The face the join and slideshow engines show the catalogue: both are the
// one joining batch, and as ready as ffmpeg is.
class MediaBatchEngine : public BatchEngine {
public:
    BatchKind kind() const override { return BatchKind::joinMedia; }
    // The ffmpeg engine's, looked up on every call.
    EngineStatus status() const override;
};

} // namespace KestCore
