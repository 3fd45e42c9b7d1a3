#pragma once
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// In card order.
enum class CompressionKind { image, pdf, video, audio };

inline constexpr std::array<CompressionKind, 4> compressionKinds{CompressionKind::image, CompressionKind::pdf,
                                                                 CompressionKind::video, CompressionKind::audio};

template <> struct RawEnum<CompressionKind> {
    static constexpr auto cases = rawCases<CompressionKind>({
        {CompressionKind::image, "image"},
        {CompressionKind::pdf, "pdf"},
        {CompressionKind::video, "video"},
        {CompressionKind::audio, "audio"},
    });
};

// The card's title, as the interface shows it.
std::string compressionTitle(CompressionKind kind);
// The symbol's system name ("photo", "doc.richtext", "film", "waveform").
std::string compressionSymbol(CompressionKind kind);

// Which card a file belongs on; nothing for a file the answer does not compress.
std::optional<CompressionKind> compressionKindOf(const fs::path& file);

// Totals over all videos, rates weighted by duration.
struct CompressionVideoInfo {
    double duration = 0, video = 0, audio = 0;
    bool operator==(const CompressionVideoInfo&) const = default;
};
struct CompressionAudioInfo {
    double duration = 0, rate = 0;
    bool operator==(const CompressionAudioInfo&) const = default;
};

// The measurements one media file gives: a failed probe counts 0 everywhere.
struct CompressionMediaSample {
    double duration = 0, video = 0, audio = 0;
};
// A stream without its own rate gets the container's less the audio rates
// that are known, or 0.
CompressionMediaSample compressionMediaSample(const MediaInfo& info);
CompressionVideoInfo compressionVideoInfo(const std::vector<CompressionMediaSample>& videos);
CompressionAudioInfo compressionAudioInfo(const std::vector<CompressionMediaSample>& audios);

// Change in per cent from input to estimate, halves away from zero, in
// integers so that 1,000,000 → 1,015,000 is −2 and not −1. 0 for no input.
std::int64_t compressionPercent(std::int64_t input, std::int64_t estimate);

// What the asker does outside its own thread. Absent members fall back to the
// real ones: a thread per job, ffprobe, the image layer.
struct CompressionServices {
    std::shared_ptr<MainQueue> main; // the owner's thread; absent: MainQueue::main(), which must exist
    std::shared_ptr<Clock> clock;    // the debounce
    std::function<void(std::function<void()>)> background;
    std::function<std::optional<MediaInfo>(const fs::path&)> probe;
    std::function<ToolImage(const fs::path&)> loadSample;
    std::function<std::int64_t(const std::vector<fs::path>&, int quality, const ToolImage& sample)> estimateImages;
};

// How strongly to compress a run's files: one value per kind (video and
// audio share one), size estimates, and the answer written into the preset's
// options. Owner's thread only; held by shared_ptr so that measuring that
// ends after the window closed finds nothing to write into.
class CompressionAsker : public Observable, public std::enable_shared_from_this<CompressionAsker> {
public:
    static std::shared_ptr<CompressionAsker> create(CompressionServices services);

    static constexpr double debounceSeconds = 0.18;

    double image() const { return image_; }
    double pdf() const { return pdf_; }
    double video() const { return video_; }
    bool savePreset() const { return savePreset_; }
    std::optional<std::int64_t> imageEstimate() const { return imageEstimate_; }
    std::optional<CompressionVideoInfo> videoInfo() const { return videoInfo_; }
    std::optional<CompressionAudioInfo> audioInfo() const { return audioInfo_; }
    const std::vector<CompressionKind>& kinds() const { return kinds_; }
    const std::map<CompressionKind, std::vector<fs::path>>& groups() const { return groups_; }
    const ToolImage& sample() const { return sample_; }
    int generation() const { return generation_; }
    bool sampleTried() const { return sampleTried_; }

    void setImage(double value); // starts a photo estimate
    void setPdf(double value);
    void setVideo(double value);
    void setSavePreset(bool value);

    // Once: sorts the files, seeds the values and starts measuring.
    void setUp(const std::vector<fs::path>& files, const std::optional<PresetOptions>& initial);
    void scheduleImage();

    std::vector<fs::path> files(CompressionKind kind) const;
    std::int64_t original(CompressionKind kind) const;
    std::optional<std::int64_t> estimate(CompressionKind kind) const;
    bool estimateUnavailable(CompressionKind kind) const;
    // `base` with the values of the kinds present written in.
    PresetOptions options(const std::optional<PresetOptions>& base) const;

private:
    explicit CompressionAsker(CompressionServices services);
    void measure();
    void changed() { notifyChanged(); }

    CompressionServices services_;
    double image_ = 80, pdf_ = 60, video_ = 60;
    bool savePreset_ = false;
    std::optional<std::int64_t> imageEstimate_;
    std::optional<CompressionVideoInfo> videoInfo_;
    std::optional<CompressionAudioInfo> audioInfo_;
    std::vector<CompressionKind> kinds_;
    std::map<CompressionKind, std::vector<fs::path>> groups_;
    ToolImage sample_;
    int generation_ = 0;
    bool sampleTried_ = false;
    std::unique_ptr<Timer> imageTimer_;
};

} // namespace KestCore
