/*
 * Sorts chosen files by kind, measures them in the background and estimates their compressed size,
 * then turns the chosen values into preset options. setUp groups the files, takes over initial
 * values and starts measure, whose workers use copies and post their results to the main queue,
 * where the model is changed. The image estimate needs a further step: scheduleImage waits for the
 * value to settle, encodes on a worker and drops results that a newer change has overtaken. The
 * other estimates are calculated on request from file sizes or from measured durations and rates.
 */
#include "KestCore/ToolKit/Dialogs/CompressionAsker.hpp"

#include "KestCore/Platform/Files/MimeLookup.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Dialogs/CompressionEstimate.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace KestCore {

namespace {

// One NaN or infinite duration would otherwise spoil the weighted means of the whole group.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// Zero stands for an unknown rate here, whether the stream is missing, gives no rate or gives one
// that is not positive.
double rateOf(const MediaStream* stream) {
    return stream && stream->bitRate && *stream->bitRate > 0 ? static_cast<double>(*stream->bitRate) : 0;
}

// Keeps one sample per file in the files' order. A file that cannot be probed gets a default
// sample, so it does not stop the rest from being measured.
std::vector<CompressionMediaSample> measured(const std::vector<fs::path>& files, const CompressionServices& services) {
    std::vector<CompressionMediaSample> samples;
    for (const fs::path& file : files) {
        std::optional<MediaInfo> info;
        try {
            info = services.probe(file);
        } catch (const std::exception&) {}
        samples.push_back(info ? compressionMediaSample(*info) : CompressionMediaSample{});
    }
    return samples;
}

} // namespace

std::string compressionTitle(CompressionKind kind) {
    return L10n::t(std::string("compress.kind.") + std::string(rawValue(kind)));
}

std::string compressionSymbol(CompressionKind kind) {
    switch (kind) {
    case CompressionKind::image: return "photo";
    case CompressionKind::pdf: return "doc.richtext";
    case CompressionKind::video: return "film";
    case CompressionKind::audio: return "waveform";
    }
    return {};
}

// PDF is decided by extension before the lookups are asked. A file of no known kind gives nothing,
// and setUp leaves it out.
std::optional<CompressionKind> compressionKindOf(const fs::path& file) {
    if (Paths::lowerExtension(file) == "pdf") return CompressionKind::pdf;
    if (MimeLookup::isImage(file)) return CompressionKind::image;
    if (MimeLookup::isVideo(file)) return CompressionKind::video;
    if (MimeLookup::isAudio(file)) return CompressionKind::audio;
    return std::nullopt;
}

// Takes the rates the streams state and fills a missing one from the container's overall rate.
// With 5,000,000 overall and one audio track at 128,000, a video stream without a rate gets
// 4,872,000.
CompressionMediaSample compressionMediaSample(const MediaInfo& info) {
    CompressionMediaSample sample;
    sample.duration = finiteOrZero(info.duration);
    const MediaStream* video = info.videoStream();
    const MediaStream* audio = info.audioStream();
    sample.video = rateOf(video);
    sample.audio = rateOf(audio);
    // Many containers (Matroska, WebM) give only an overall rate.
    const double container = info.bitRate && *info.bitRate > 0 ? static_cast<double>(*info.bitRate) : 0;
    // Sums all audio tracks, not only the one info.audioStream() picks, because the overall rate
    // covers each of them.
    double knownAudio = 0;
    for (const MediaStream& stream : info.streams)
        if (stream.kind == MediaStream::Kind::audio) knownAudio += rateOf(&stream);
    // Stated rates can add up to more than the container's, or the container may give none; the
    // rest must not go negative.
    const double rest = std::max(container - knownAudio, 0.0);
    if (video && sample.video == 0) sample.video = rest;
    else if (!video && audio && sample.audio == 0) sample.audio = rest;
    return sample;
}

// Keeps a running mean of the rates weighted by duration, along with the total duration. 10 s at
// 4,000,000 and 30 s at 8,000,000 give (40 + 240) million ÷ 40 = 7,000,000 over 40 s.
CompressionVideoInfo compressionVideoInfo(const std::vector<CompressionMediaSample>& videos) {
    CompressionVideoInfo info;
    for (const CompressionMediaSample& s : videos) {
        // The comparison is also false for NaN, so such a duration counts as 0 and its file gets
        // no weight.
        const double d = s.duration >= 0 ? s.duration : 0;
        const double total = info.duration + d;
        if (total > 0) {
            info.video = (info.video * info.duration + s.video * d) / total;
            info.audio = (info.audio * info.duration + s.audio * d) / total;
        } else {
            info.video = info.audio = 0;
        }
        // Updated last, since the means above still need the duration from before this file.
        info.duration = total;
    }
    return info;
}

CompressionAudioInfo compressionAudioInfo(const std::vector<CompressionMediaSample>& audios) {
    double total = 0, weighted = 0;
    for (const CompressionMediaSample& s : audios) {
        // Negated so that NaN is skipped as well as zero and negative durations.
        if (!(s.duration > 0)) continue;
        total += s.duration;
        weighted += s.duration * s.audio;
    }
    return {total, total > 0 ? weighted / total : 0};
}

// The saving in whole percent, halves rounded away from zero; negative when the estimate is
// larger. 8 to 7 is 12.5 and gives 13, 8 to 9 gives −13.
std::int64_t compressionPercent(std::int64_t input, std::int64_t estimate) {
    if (input <= 0) return 0;
    // 128-bit so that a change of a few hundred petabytes still fits.
    const __int128 scaled = static_cast<__int128>(input - estimate) * 100;
    const __int128 quotient = scaled / input, remainder = scaled % input;
    const __int128 twice = remainder < 0 ? -2 * remainder : 2 * remainder;
    if (twice < input) return static_cast<std::int64_t>(quotient);
    // The sign comes from scaled because the quotient may already be 0: from 1000 to 1006, −600 ÷
    // 1000 truncates to 0, and the result must be −1.
    return static_cast<std::int64_t>(scaled < 0 ? quotient - 1 : quotient + 1);
}

// The object has to be owned by a shared_ptr, because measure and scheduleImage call
// weak_from_this.
std::shared_ptr<CompressionAsker> CompressionAsker::create(CompressionServices services) {
    return std::shared_ptr<CompressionAsker>(new CompressionAsker(std::move(services)));
}

// Fills in whatever services the caller left empty. The main queue comes first, as the default
// clock is built on it.
CompressionAsker::CompressionAsker(CompressionServices services) : services_(std::move(services)) {
    if (!services_.main) services_.main = MainQueue::main();
    if (!services_.main) throw std::logic_error("the compression asker needs a main queue");
    if (!services_.clock) services_.clock = Clock::system(services_.main);
    if (!services_.background) services_.background = [](std::function<void()> work) { startThread(std::move(work)); };
    if (!services_.probe)
        services_.probe = [](const fs::path& file) -> std::optional<MediaInfo> {
            // Nothing ever cancels this token, so a probe runs to its end even if the model is
            // gone by then.
            CancelToken never;
            return MediaProbe::probe(file, never);
        };
    if (!services_.loadSample) services_.loadSample = [](const fs::path& file) { return ToolImageIO::load(file); };
    if (!services_.estimateImages) services_.estimateImages = CompressionEstimate::images;
}

// Only this setter starts background work, because the image estimate comes from an encode;
// estimate works out the others from the stored values when asked.
void CompressionAsker::setImage(double value) {
    image_ = value;
    changed();
    scheduleImage();
}

void CompressionAsker::setPdf(double value) {
    pdf_ = value;
    changed();
}

// This value is the quality for audio as well: estimate and options use it for both kinds.
void CompressionAsker::setVideo(double value) {
    video_ = value;
    changed();
}

void CompressionAsker::setSavePreset(bool value) {
    savePreset_ = value;
    changed();
}

void CompressionAsker::setUp(const std::vector<fs::path>& files, const std::optional<PresetOptions>& initial) {
    for (const fs::path& file : files)
        if (auto kind = compressionKindOf(file)) groups_[*kind].push_back(file);
    kinds_.clear();
    // Follows the fixed order of compressionKinds, so the order of the chosen files does not
    // matter.
    for (CompressionKind kind : compressionKinds)
        if (groups_.contains(kind)) kinds_.push_back(kind);
    changed();

    if (initial) {
        if (initial->image && initial->image->quality) setImage(*initial->image->quality);
        if (initial->pdf && initial->pdf->compress) setPdf(*initial->pdf->compress);
        if (initial->media && initial->media->quality) setVideo(*initial->media->quality);
    }
    // Comes after the initial values, so the image run started once the sample is loaded already
    // uses the right quality.
    measure();
}

// Each measurement runs on a worker and lands on the owner's thread; a
// model that is gone by then is left alone.
void CompressionAsker::measure() {
    const std::weak_ptr<CompressionAsker> weak = weak_from_this();
    // Wraps the hop back to the main queue: the worker passes in a function, which runs there only
    // if the model still exists.
    const auto land = [main = services_.main, weak](auto apply) {
        main->post([weak, apply = std::move(apply)]() mutable {
            if (auto self = weak.lock()) apply(*self);
        });
    };
    if (groups_.contains(CompressionKind::audio))
        services_.background([files = groups_[CompressionKind::audio], services = services_, land] {
            const CompressionAudioInfo info = compressionAudioInfo(measured(files, services));
            land([info](CompressionAsker& self) {
                self.audioInfo_ = info;
                self.changed();
            });
        });
    if (groups_.contains(CompressionKind::image))
        services_.background([file = groups_[CompressionKind::image].front(), load = services_.loadSample, land] {
            ToolImage sample;
            try {
                sample = load(file);
            } catch (const std::exception&) {}
            land([sample](CompressionAsker& self) {
                self.sample_ = sample;
                // Tells a sample that could not be read from one still being loaded;
                // estimateUnavailable depends on it.
                self.sampleTried_ = true;
                // With a sample the notice comes later, when the estimate lands; without one there
                // may be nothing more to wait for, so it is sent now.
                if (sample) self.scheduleImage();
                else self.changed();
            });
        });
    if (groups_.contains(CompressionKind::video))
        services_.background([files = groups_[CompressionKind::video], services = services_, land] {
            const CompressionVideoInfo info = compressionVideoInfo(measured(files, services));
            land([info](CompressionAsker& self) {
                self.videoInfo_ = info;
                self.changed();
            });
        });
}

void CompressionAsker::scheduleImage() {
    // Raised before the early return, so runs still under way become outdated in any case.
    const int g = ++generation_;
    // Cut to a whole number, as in options, so the estimate is made with the quality that will be
    // handed on: 72.9 counts as 72.
    const int quality = static_cast<int>(image_);
    const std::vector<fs::path> photos = files(CompressionKind::image);
    if (photos.empty()) return;
    const std::weak_ptr<CompressionAsker> weak = weak_from_this();
    // A newer move replaces the wait; the generation still guards the encode.
    imageTimer_ = services_.clock->after(Seconds(debounceSeconds), [weak, g, quality, photos, sample = sample_] {
        auto self = weak.lock();
        // The first of two checks: it saves an encode that is already outdated when the wait ends.
        if (!self || self->generation_ != g) return;
        self->services_.background(
            [weak, g, quality, photos, sample, encode = self->services_.estimateImages, main = self->services_.main] {
                std::int64_t result = 0;
                try {
                    result = encode(photos, quality, sample);
                } catch (const std::exception&) {
                    // A failed encode keeps the previous estimate and sends no notice.
                    return;
                }
                main->post([weak, g, result] {
                    auto self = weak.lock();
                    // Checked again because the value may have moved during the encode; a slow old
                    // run must not overwrite a newer result.
                    if (!self || self->generation_ != g) return;
                    self->imageEstimate_ = result;
                    self->changed();
                });
            });
    });
}

std::vector<fs::path> CompressionAsker::files(CompressionKind kind) const {
    const auto found = groups_.find(kind);
    return found == groups_.end() ? std::vector<fs::path>{} : found->second;
}

// Added up anew at each call; a kind without files gives 0.
std::int64_t CompressionAsker::original(CompressionKind kind) const {
    std::int64_t total = 0;
    if (const auto found = groups_.find(kind); found != groups_.end())
        for (const fs::path& file : found->second) total += CompressionEstimate::fileSize(file);
    return total;
}

// Absent while the measurement is pending and when it found no duration; estimateUnavailable tells
// the two apart.
std::optional<std::int64_t> CompressionAsker::estimate(CompressionKind kind) const {
    switch (kind) {
    case CompressionKind::image: return imageEstimate_;
    case CompressionKind::pdf: return CompressionEstimate::pdf(original(kind), static_cast<int>(pdf_));
    case CompressionKind::video:
        if (!videoInfo_ || !(videoInfo_->duration > 0)) return std::nullopt;
        // Held at the original size, so a file already at a low rate is not shown as growing.
        return std::min(CompressionEstimate::video(videoInfo_->duration, videoInfo_->video, videoInfo_->audio,
                                                   static_cast<int>(video_)),
                        original(kind));
    case CompressionKind::audio:
        if (!audioInfo_ || !(audioInfo_->duration > 0)) return std::nullopt;
        return std::min(CompressionEstimate::audio(audioInfo_->duration, audioInfo_->rate, static_cast<int>(video_)),
                        original(kind));
    }
    return std::nullopt;
}

// True only when the measurement is over and gave nothing usable, so a caller can tell that from
// still waiting. PDF needs no measurement and is never unavailable.
bool CompressionAsker::estimateUnavailable(CompressionKind kind) const {
    switch (kind) {
    case CompressionKind::image: return !imageEstimate_ && !sample_ && sampleTried_;
    case CompressionKind::pdf: return false;
    case CompressionKind::video: return videoInfo_ && !(videoInfo_->duration > 0);
    case CompressionKind::audio: return audioInfo_ && !(audioInfo_->duration > 0);
    }
    return false;
}

// Starts from the base and sets only the quality fields of the kinds present. With nothing but
// PDFs chosen, the base's image and media options pass through unchanged, as do the other PDF
// fields.
PresetOptions CompressionAsker::options(const std::optional<PresetOptions>& base) const {
    PresetOptions o = base.value_or(PresetOptions{});
    const auto has = [&](CompressionKind kind) { return std::ranges::find(kinds_, kind) != kinds_.end(); };
    if (has(CompressionKind::image)) {
        ImageOptions image = o.image.value_or(ImageOptions{});
        image.quality = static_cast<int>(image_);
        o.image = image;
    }
    if (has(CompressionKind::pdf)) {
        PDFOptions pdf = o.pdf.value_or(PDFOptions{});
        pdf.compress = static_cast<int>(pdf_);
        o.pdf = pdf;
    }
    // Video and audio share the media options, so either kind is enough to set the quality.
    if (has(CompressionKind::video) || has(CompressionKind::audio)) {
        MediaOptions media = o.media.value_or(MediaOptions{});
        media.quality = static_cast<int>(video_);
        o.media = media;
    }
    return o;
}

} // namespace KestCore
