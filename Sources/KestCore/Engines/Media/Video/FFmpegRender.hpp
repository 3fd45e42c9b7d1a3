#pragma once
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Kernel/Model/FormatID.hpp"
#include "KestCore/Kernel/Options/MediaOptions.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// One ffmpeg encode of one input file into one output file: the tools, the
// probe, the user's options and every decision made before encoding starts.
// The render loop works on its own copy.
struct FFmpegRender {
    // A kept piece of the input, or a pause (black picture, silence).
    struct TimelineItem {
        bool isGap = false;
        double start = 0, end = 0; // input seconds
        double speed = 1, volume = 1;
        double seconds = 0; // of a gap

        static TimelineItem clip(double start, double end, double speed, double volume) {
            return {false, start, end, speed, volume, 0};
        }
        static TimelineItem gap(double seconds) { return {true, 0, 0, 1, 1, seconds}; }
        bool operator==(const TimelineItem&) const = default;
    };

    // A window of the main input for one output file.
    struct Segment {
        double start = 0;
        double length = 0;
    };

    struct Variant {
        bool hardware = false;
        bool copyAudio = false;
        bool extras = false; // cover art and subtitles carried over
        bool operator==(const Variant&) const = default;
    };

    enum class OutputKind { video, audio, animated };

    struct CropBox {
        std::int64_t w = 0, h = 0, x = 0, y = 0;
        bool operator==(const CropBox&) const = default;
    };

    // One run of a two-pass encode; the prefix is relative to the work folder.
    struct Pass {
        int number = 1;
        std::string prefix;
    };

    using Progress = std::function<void(double)>;

    // "-i" and a user file, read only through the file and pipe protocols
    // and by its absolute path, so a playlist cannot send ffmpeg elsewhere.
    static std::vector<std::string> userInput(const std::string& path);

    fs::path ffmpeg;
    std::set<std::string> encoders;
    std::vector<std::int64_t> audioRates; // the audio encoder's sample rates; empty: any
    std::vector<std::string> inputArgs; // before the main input's "-i"
    std::string inputPath;
    MediaInfo info;
    FormatID outFormat;
    MediaOptions options;
    fs::path work; // working folder of every encode and home of the pass logs
    CancelToken* cancel = nullptr;
    std::optional<std::int64_t> targetBytes;
    bool baseline = false;
    bool instagram = false;
    std::optional<double> maxFrameRate;
    std::optional<CropBox> cropBox;
    std::optional<std::vector<TimelineItem>> timeline;

    OutputKind kind() const;
    bool hasMusic() const;
    bool mainAudio() const;
    bool wantAudio() const;
    double timelineDuration() const;
    // Where an input seek before the timeline's first kept time may start
    // reading, when that keeps every output frame and sample; 0 otherwise.
    double timelineSeek() const;

    // Fails with MediaFailure or CancelledError.
    void buildTimeline();
    // The spoken stretches of the input, in seconds.
    std::vector<std::pair<double, double>> detectSpeech() const;
    // Sets cropBox when a clear border is found; an analysis that fails
    // leaves it alone. Throws only what the runner throws.
    void detectCrop();
    // The number after the first `marker` in `line`, read in the C locale.
    static std::optional<double> number(std::string_view marker, std::string_view line);

    // One ffmpeg run's arguments, without the program. Fails with
    // MediaFailure for a video output without video or a missing encoder.
    std::vector<std::string> arguments(const fs::path& output, const std::optional<Segment>& segment,
                                       std::optional<double> outputLimit, const Variant& variant,
                                       std::optional<int> videoKbps, std::optional<int> audioKbps,
                                       const std::optional<Pass>& pass) const;
    // Centred crop of w×h to the option's aspect ratio.
    std::optional<CropBox> ratioCrop(std::int64_t w, std::int64_t h) const;
    // "" or ",atempo=…" links that multiply the tempo by `speed`.
    static std::string atempo(double speed);

    // Music under (or instead of) a main sound, 48 kHz stereo at 0.35 of
    // its volume, ducked under the main sound and ending with it; without a
    // main sound it lasts `duration`, optionally fading out over the last
    // second.
    struct MusicMix {
        int input = 1;
        std::optional<std::string> main; // pad label, without brackets
        bool formatMain = false;         // bring the main sound to 48 kHz stereo first
        double duration = 0;
        bool fadeWithoutMain = false;
        std::string result;
    };
    static std::vector<std::string> musicChains(const MusicMix& mix);

    std::string videoCodec() const;
    // Fails with MediaFailure when no candidate is installed.
    std::string videoEncoder(bool hardware) const;
    static const std::set<std::string>& twoPassEncoders();
    std::vector<std::string> videoCodecArgs(const std::string& encoder, std::optional<int> kbps,
                                            const std::optional<Pass>& pass) const;
    std::string audioCodecName() const;
    std::vector<std::string> audioCodecArgs(std::optional<int> kbps) const;
    // The rate to resample to when the encoder does not take `source`: the
    // lowest it takes at or above both `source` and 32 kHz, else its highest.
    static std::optional<std::int64_t> takenRate(std::int64_t source, const std::vector<std::int64_t>& rates);

    // Turns the size options and the sharing target into limits.
    void resolveTarget(std::int64_t inputSize);
    // Writes `output`, meeting the size target; a failed output is removed.
    // Fails with MediaFailure or CancelledError. Does not change this value.
    void render(const fs::path& output, const std::optional<Segment>& segment, std::optional<double> outputLimit,
                const Progress& progress) const;
    // One ffmpeg run in the work folder with its progress read.
    MediaProcess::Result execute(const std::vector<std::string>& arguments, double expected,
                                 const Progress& progress) const;
    // A user message for ffmpeg's error output.
    static std::string failureText(const std::string& standardError);

    // The fraction one line of ffmpeg's "-progress" output reports.
    static std::optional<double> progressLine(std::string_view line, double expected);
    // The line callback that feeds progressLine's fractions to `progress`.
    static MediaProcess::LineAction progressReader(double expected, Progress progress);

    // Tries `attempt` with each variant in order until one succeeds. After a
    // failure the output is removed; a cancellation ends at once; `retry`
    // false stops after the first variant.
    static void eachVariant(const std::vector<Variant>& variants, bool retry, const fs::path& output,
                            CancelToken& cancel, const std::function<void(const Variant&)>& attempt);
    // The render's two variants: hardware, copied audio and extras, then plain.
    std::vector<Variant> variants() const;

private:
    void twoPass(const fs::path& output, const std::optional<Segment>& segment, std::optional<double> outputLimit,
                 const Variant& variant, int videoKbps, std::optional<int> audioKbps, double length,
                 const Progress& progress) const;
    void runOnce(const std::vector<std::string>& arguments, double expected, const Progress& progress) const;
    CancelToken& token() const;
};

} // namespace KestCore
