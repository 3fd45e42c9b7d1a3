/*
 * Turns a list of pictures into one ffmpeg filter graph that shows them in turn with cross-fades,
 * then hands it to the shared batch encoder. run() sorts the inputs, renders each to a numbered
 * slide in the work folder and remembers the first picture size it can find. plan() then derives
 * the frame, the timing and the filter text from the slide paths, that size and the options. A
 * slide's place in the list is both its ffmpeg input number and its graph label (s0, s1, …), so
 * the two must stay in step.
 */
#include "KestCore/Engines/Media/Video/SlideshowEngine.hpp"

#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Engines/Visual/Modules/MediaStills.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <cstdio>

namespace KestCore {

namespace {

std::string three(double value) { return Numbers::fixedDigits(value, 3); }

} // namespace

std::set<FormatID> SlideshowEngine::accepts() const { return MediaFormats::imageInputs(); }

// Positions count from 0 and are padded to four digits, growing wider past 9999; even a 20-digit
// position fits the 32 bytes with its terminator.
fs::path SlideshowEngine::slideFile(const fs::path& work, std::size_t position) {
    char name[32];
    std::snprintf(name, sizeof name, "slide-%04zu.png", position);
    return work / name;
}

MediaBatchSupport::Plan SlideshowEngine::plan(const std::vector<fs::path>& slides,
                                              const std::optional<std::pair<std::int64_t, std::int64_t>>& picture,
                                              const MediaOptions& options) {
    // With no known size, or a square picture, the frame stays landscape.
    const bool portrait = picture && picture->first < picture->second;
    std::int64_t W = portrait ? 1080 : 1920, H = portrait ? 1920 : 1080;
    // Both sides are kept even, as yuv420p needs. A limit of 721 on 1920×1080 gives W = 2 ×
    // ⌊640.9⌋ = 1280 and H = 720; a limit at or above H changes nothing.
    if (options.maxHeight && *options.maxHeight < H) {
        W = 2 * static_cast<std::int64_t>(static_cast<double>(*options.maxHeight) * static_cast<double>(W) /
                                          static_cast<double>(H) / 2);
        H = *options.maxHeight & ~1;
    }
    const std::size_t N = slides.size();
    // The option that splits a clip into parts of so many seconds is, for a
    // slideshow, the time each picture is shown.
    const double S = std::max(options.splitSeconds.value_or(3.0), 0.5);
    // Each slide runs for S + T, so that T seconds are left to overlap with the next one. Three
    // slides at 3 s give T = 0.6, L = 3.6 and a total of 9.6 s. A single slide has nothing to fade
    // into.
    const double T = N >= 2 ? std::min(S / 3, 0.6) : 0;
    const double L = std::max(S + T, 0.0);
    const double rate = options.frameRate.value_or(30);
    const double total = S * static_cast<double>(N) + T;

    MediaBatchSupport::Plan p;
    for (const fs::path& slide : slides) {
        p.inputArgs.insert(p.inputArgs.end(), {"-loop", "1", "-framerate", three(rate), "-t", three(L)});
        for (std::string& word : FFmpegRender::userInput(slide.string())) p.inputArgs.push_back(std::move(word));
    }
    for (std::size_t i = 0; i < N; ++i)
        p.graph.push_back(MediaBatchSupport::fittedPicture(i, W, H, rate, L, "s" + Numbers::decimal(std::int64_t(i))));
    // The chain starts at s0, so there must be at least one slide; run() refuses an empty list.
    // Before step k the joined film lasts S × k + T, so a fade that starts at S × k ends exactly
    // with it: at 3 s and 6 s for the three slides above.
    std::string running = "s0";
    for (std::size_t k = 1; k < N; ++k) {
        const std::string next = "x" + Numbers::decimal(std::int64_t(k));
        p.graph.push_back("[" + running + "][s" + Numbers::decimal(std::int64_t(k)) +
                          "]xfade=transition=fade:duration=" + three(T) +
                          ":offset=" + three(std::max(S * static_cast<double>(k), 0.0)) + "[" + next + "]");
        running = next;
    }
    std::string finish = "[" + running + "]";
    // Each fade ends in a comma because the format filter always follows. A fade-out longer than
    // the film starts at 0.
    if (options.fadeIn && *options.fadeIn > 0) finish += "fade=t=in:st=0:d=" + three(*options.fadeIn) + ",";
    if (options.fadeOut && *options.fadeOut > 0)
        finish +=
            "fade=t=out:st=" + three(std::max(total - *options.fadeOut, 0.0)) + ":d=" + three(*options.fadeOut) + ",";
    p.graph.push_back(finish + "format=yuv420p[vs]");
    p.video = "vs";

    // The slides take inputs 0 to N - 1, so music comes after them, as input N.
    MediaBatchSupport::addMusicInput(p, N, options, total);
    p.info = MediaBatchSupport::describe(total, MediaBatchSupport::Frame{W, H, rate}, p.audio.has_value());
    return p;
}

std::vector<fs::path> SlideshowEngine::run(const std::vector<fs::path>& inputs, const fs::path& output,
                                           const PresetOptions& options, const fs::path& work,
                                           const ProgressAction& progress, CancelToken& cancel) const {
    const fs::path ffmpeg = MediaTools::requireFFmpeg();
    if (inputs.empty()) throw MediaFailure("사진이 없어요.");
    if (!MediaFormats::container(MediaBatchSupport::outputFormat(output)))
        throw MediaFailure("슬라이드쇼는 영상 형식으로만 저장할 수 있어요.");
    FileIO::makeFolders(work);
    const auto reporter = MediaProgress::make(progress);
    const MediaOptions media = options.media.value_or(MediaOptions{});
    const std::vector<fs::path> order = MediaBatchSupport::sorted(inputs, options);

    std::vector<fs::path> slides;
    std::optional<std::pair<std::int64_t, std::int64_t>> picture;
    const double N = static_cast<double>(order.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
        cancel.check();
        const fs::path slide = slideFile(work, n);
        if (const auto size = MediaStills::slide(order[n], slide, slideSide, &cancel)) {
            slides.push_back(slide);
            if (!picture) picture = std::pair<std::int64_t, std::int64_t>{size->width, size->height};
        } else {
            // A picture the image layer gives no slide for goes to ffmpeg itself, and is probed
            // only while no size is known.
            slides.push_back(MediaTools::plainNamedStill(order[n], work));
            if (!picture) {
                try {
                    const MediaInfo info = MediaProbe::probe(order[n], cancel);
                    if (const auto w = info.width(), h = info.height(); w && h) picture = std::pair{*w, *h};
                } catch (const CancelledError&) {
                    // A cancel has to end the run; the handler below just moves on to the next
                    // picture.
                    throw;
                } catch (const std::exception&) {
                    // The next picture may tell the size.
                }
            }
        }
        // Slides fill the first tenth of the progress, the encoding the rest.
        reporter->report(static_cast<double>(n + 1) * 0.1 / N);
    }

    const auto p = plan(slides, picture, media);
    MediaBatchSupport::encode(ffmpeg, p, output, media, work, reporter->span(0.1, 1.0), cancel);
    return {output};
}

} // namespace KestCore
