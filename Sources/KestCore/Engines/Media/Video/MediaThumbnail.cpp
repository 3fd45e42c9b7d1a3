#include "KestCore/Engines/Media/Video/MediaThumbnail.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Media/Video/RmsAccumulator.hpp"
#include "KestCore/Engines/Visual/Modules/MediaStills.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdint>

namespace KestCore::MediaProbe {

namespace {

std::vector<std::string> withInput(std::vector<std::string> args, const fs::path& url) {
    for (std::string& word : FFmpegRender::userInput(url.string())) args.push_back(std::move(word));
    return args;
}

CancelToken& ownOr(CancelToken* cancel) {
    static CancelToken never;
    return cancel ? *cancel : never;
}

// One frame through `filter`, written to `to` and read back. `seek` before the input is a fast
// seek to the key frame before it, then decoding up to it.
std::shared_ptr<const VisualKit::PixelBuffer> grab(const fs::path& ffmpeg, const fs::path& url, double seek,
                                                   const std::string& filter, const fs::path& to,
                                                   CancelToken& cancel, bool movingOnly, bool lastFrame = false) {
    auto args = withInput({"-nostdin", "-v", "error", "-ss", Numbers::fixedDigits(std::max(seek, 0.0), 6)}, url);
    // "V": cover art is no moving picture.
    if (movingOnly) args.insert(args.end(), {"-map", "0:V:0"});
    args.insert(args.end(), {"-vf", filter});
    // The frame kept is the last the filter lets through, or the first.
    if (lastFrame) args.insert(args.end(), {"-update", "1", "-f", "image2"});
    else args.insert(args.end(), {"-frames:v", "1"});
    args.insert(args.end(), {"-y", to.string()});
    if (MediaProcess::run(ffmpeg, args, cancel).status != 0) return nullptr;
    std::error_code missing;
    if (!fs::is_regular_file(to, missing)) return nullptr;
    return MediaStills::picture(to);
}

} // namespace

// The platform's frame and sound readers answer nothing here: ffmpeg's run
// gives the same times and levels.
std::vector<MediaThumbnail> thumbnails(const fs::path& url, int count, int height) {
    if (count < 1) return {};
    return ffmpegThumbnails(url, count, height);
}

std::vector<MediaThumbnail> ffmpegThumbnails(const fs::path& url, int count, int height,
                                             std::optional<double> duration, CancelToken* cancel) {
    const fs::path ffmpeg = MediaTools::requireFFmpeg();
    CancelToken& token = ownOr(cancel);
    const MediaInfo info = probe(url, token);
    if (!info.hasVideo()) throw MediaFailure("영상 트랙이 없어요.");
    const DocFiles::ScratchFolder folder("kestrand-thumbs-");
    const double d = duration.value_or(info.duration);
    const double length = std::isfinite(d) ? std::max(d, 0.0) : 0.0;
    const std::string h = Numbers::decimal(std::max(height, 1));
    const std::string w = Numbers::decimal(3 * std::int64_t(std::max(height, 1)));
    // Within 3h × h, never enlarged.
    const std::string fit =
        "scale='min(" + w + ",iw)':'min(" + h + ",ih)':force_original_aspect_ratio=decrease:force_divisible_by=2";
    // A few ffmpeg runs side by side: each mostly waits on its seek, and a long strip would
    // otherwise take a run's start-up time 48 times over.
    const int workers = std::clamp(activeProcessorCount() / 2, 1, std::min(4, std::max(count, 1)));
    std::vector<std::shared_ptr<const VisualKit::PixelBuffer>> taken(std::size_t(std::max(count, 0)));
    std::mutex lock;
    std::condition_variable finished;
    int next = 0, running = workers;
    const auto work = [&] {
        for (;;) {
            int i = 0;
            {
                std::lock_guard hold(lock);
                if (next >= count || token.isCancelled()) break;
                i = next++;
            }
            const double t = length * (i + 0.5) / count;
            std::string name = "t";
            name += Numbers::decimal(i);
            name += ".png";
            try {
                taken[std::size_t(i)] = grab(ffmpeg, url, t, fit, folder.path() / name, token, true);
            } catch (const UserError&) {
                // Left out, like a frame ffmpeg could not give.
            } catch (const CancelledError&) {
                // A grab stopped midway: the loop above ends. Escaping here would end the process.
            }
        }
        std::lock_guard hold(lock);
        if (--running == 0) finished.notify_all();
    };
    {
        ElasticPool pool(1);
        for (int w = 0; w < workers; ++w) pool.post(work);
        std::unique_lock hold(lock);
        finished.wait(hold, [&] { return running == 0; });
    }
    std::vector<MediaThumbnail> frames;
    for (int i = 0; i < count; ++i)
        if (taken[std::size_t(i)]) frames.push_back({length * (i + 0.5) / count, std::move(taken[std::size_t(i)])});
    return frames;
}

std::optional<MediaThumbnail> frame(const fs::path& url, double time, int maxSide) {
    const auto ffmpeg = MediaTools::ffmpeg();
    if (!ffmpeg || maxSide < 1) return std::nullopt;
    const DocFiles::ScratchFolder folder("kestrand-thumbs-");
    const std::string side = Numbers::decimal(maxSide);
    const std::string fit = "scale='min(" + side + ",iw)':'min(" + side + ",ih)':force_original_aspect_ratio=decrease";
    CancelToken token;
    auto image = grab(*ffmpeg, url, time, fit, folder.path() / "f.png", token, false);
    if (!image) return std::nullopt;
    return MediaThumbnail{time, std::move(image)};
}

std::optional<MediaThumbnail> exactFrame(const fs::path& url, double time, CancelToken& cancel) {
    if (!std::isfinite(time) || time < 0) return std::nullopt;
    const fs::path ffmpeg = MediaTools::requireFFmpeg();
    // Past the end nothing is shown, though the decoder would still hand over the last frame.
    const double duration = probe(url, cancel).duration;
    if (duration > 0 && time > duration) return std::nullopt;
    const DocFiles::ScratchFolder folder("kestrand-thumbs-");
    // Decoding starts a little before the time; the frame shown at `time` is the last one the
    // trim lets through (times after the seek count from it). A video whose frames lie further
    // apart than that is decoded from its start instead.
    for (const double lead : {std::min(time, 3.0), time}) {
        const std::string end = Numbers::fixedDigits(lead + 1e-6, 6);
        auto image = grab(ffmpeg, url, time - lead, "trim=end=" + end, folder.path() / "f.png", cancel, true, true);
        if (image) return MediaThumbnail{time, std::move(image)};
        if (lead == time) break;
    }
    return std::nullopt;
}

std::vector<float> waveform(const fs::path& url, int buckets) {
    if (buckets < 1) return {};
    return bucketise(ffmpegWaveform(url), static_cast<std::size_t>(buckets));
}

std::vector<float> ffmpegWaveform(const fs::path& url, double window, CancelToken* cancel) {
    const fs::path ffmpeg = MediaTools::requireFFmpeg();
    auto args = withInput({"-nostdin", "-v", "error"}, url);
    args.insert(args.end(), {"-map", "0:a:0", "-ac", "1", "-ar", "8000", "-f", "f32le", "pipe:1"});
    RmsAccumulator levels(8000, window);
    bool read = false;
    try {
        const auto result = MediaProcess::stream(ffmpeg, args, ownOr(cancel), [&](std::string_view bytes) {
            read = read || !bytes.empty();
            levels.addBytes(bytes);
        });
        if (result.status != 0 && !read)
            throw MediaFailure("오디오 파형을 만들지 못했어요.", MediaTools::errorTail(result.stderrText));
    } catch (const CancelledError&) {
        // What was read so far.
    }
    return levels.levels();
}

std::vector<float> bucketise(const std::vector<float>& samples, std::size_t n) {
    if (n == 0) return {};
    if (samples.empty()) return std::vector<float>(n, 0.0f);
    const std::size_t c = samples.size();
    std::vector<float> buckets(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i * c / n;
        const std::size_t hi = std::max(lo + 1, (i + 1) * c / n);
        const std::size_t first = std::min(lo, c - 1), end = std::min(hi, c);
        double sum = 0;
        for (std::size_t k = first; k < end; ++k) sum += double(samples[k]) * double(samples[k]);
        buckets[i] = static_cast<float>(std::sqrt(sum / double(std::max<std::size_t>(end - first, 1))));
    }
    const float loudest = *std::max_element(buckets.begin(), buckets.end());
    if (loudest > 0)
        for (float& value : buckets) value /= loudest;
    return buckets;
}

} // namespace KestCore::MediaProbe
