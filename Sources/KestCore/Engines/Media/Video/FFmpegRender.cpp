/*
 * Settles what the output will hold before an encode is put together: its kind, whether it carries
 * sound, which pieces of the input stay and which border can be cut away. buildTimeline turns the
 * user's parts, narrowed by detectSpeech when silence is to go, into timeline, and detectCrop
 * fills cropBox. Both analyses run ffmpeg with a null output and pick their results out of its log
 * lines in a callback. The const queries read info, options and timeline, so timelineDuration
 * gives the cut length only after buildTimeline has run.
 */
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"

#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

bool isFile(const std::optional<std::string>& path) {
    if (!path || path->empty()) return false;
    // With an error code, a path that cannot be examined gives false instead of an exception.
    std::error_code ignored;
    return fs::is_regular_file(*path, ignored);
}

} // namespace

std::vector<std::string> FFmpegRender::userInput(const std::string& path) {
    std::error_code ignored;
    fs::path absolute = fs::absolute(path, ignored);
    // fs::absolute returns an empty path on an error, and then the path is used as it was given.
    if (absolute.empty()) absolute = path;
    return {"-protocol_whitelist", "file,pipe", "-i", absolute.lexically_normal().string()};
}

CancelToken& FFmpegRender::token() const {
    // Stands in when cancel is null, so callers get a reference either way. It is shared by every
    // render without a token of its own.
    static CancelToken never;
    return cancel ? *cancel : never;
}

FFmpegRender::OutputKind FFmpegRender::kind() const {
    if (MediaFormats::audioTarget(outFormat)) return OutputKind::audio;
    const auto& animated = MediaFormats::animatedOutputs();
    if (std::find(animated.begin(), animated.end(), outFormat) != animated.end()) return OutputKind::animated;
    return OutputKind::video;
}

bool FFmpegRender::hasMusic() const { return kind() != OutputKind::animated && isFile(options.music); }

bool FFmpegRender::mainAudio() const {
    const OutputKind k = kind();
    // removeAudio counts for a video output only; an audio output keeps the main sound regardless.
    return info.hasAudio() && (k == OutputKind::audio || (k != OutputKind::animated && !options.removeAudio));
}

bool FFmpegRender::wantAudio() const {
    const OutputKind k = kind();
    return mainAudio() || (k != OutputKind::animated && hasMusic() && (k == OutputKind::audio || info.hasVideo()));
}

double FFmpegRender::timelineDuration() const {
    if (!timeline) return info.duration;
    double total = 0;
    // A clip from 10 to 20 s at speed 2 counts 5 s, while a gap counts its own seconds. The floor
    // of 0.01 prevents a division by zero.
    for (const TimelineItem& item : *timeline)
        total += item.isGap ? item.seconds : std::max(item.end - item.start, 0.0) / std::max(item.speed, 0.01);
    return total;
}

void FFmpegRender::buildTimeline() {
    const double D = info.duration;
    std::vector<ClipPart> kept;
    for (const ClipPart& part : options.parts.value_or(std::vector<ClipPart>{})) {
        const double start = std::max(std::min(part.start, D), 0.0);
        // In a 10 s input a part from 5 to 12 becomes 5 to 10. With a duration of 0 the end is not
        // capped. Parts of 0.02 s or less are dropped.
        const double end = std::max(std::min(part.end, D > 0 ? D : part.end), start);
        if (end - start > 0.02)
            kept.push_back({start, end, std::clamp(part.speed, 0.1, 100.0), std::max(part.volume, 0.0)});
    }
    if (options.parts && kept.empty()) throw MediaFailure("남길 구간이 없어요. 구간 자르기 설정을 확인해 주세요.");

    if (options.removeSilence) {
        const auto speech = detectSpeech();
        const std::vector<ClipPart> base = kept.empty() ? std::vector<ClipPart>{{0, D, 1, 1}} : kept;
        std::vector<ClipPart> spoken;
        for (const ClipPart& part : base)
            for (const auto& [from, to] : speech) {
                // Each part is cut down to its overlap with the speech: part 2 to 8 against speech
                // 0 to 3 and 5 to 9 leaves 2 to 3 and 5 to 8, with the part's speed and volume.
                const double start = std::max(part.start, from), end = std::min(part.end, to);
                if (end - start > 0.05) spoken.push_back({start, end, part.speed, part.volume});
            }
        if (spoken.empty()) throw MediaFailure("소리가 있는 구간을 찾지 못했어요.");
        kept = std::move(spoken);
    }

    // One untouched piece over the whole input needs no timeline. Without one, arguments builds no
    // concat graph and may copy the sound and keep subtitles.
    if (kept.empty() || (kept.size() == 1 && kept[0].start <= 0.001 && kept[0].end >= D - 0.001 && kept[0].speed == 1 &&
                         kept[0].volume == 1)) {
        timeline.reset();
        return;
    }
    std::vector<TimelineItem> items;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0 && !options.closeGaps) {
            // Parts 0 to 2 and 5 to 8 get a 3 s gap, unscaled by speed. Parts that touch or run
            // backwards give a tiny or negative pause and no gap.
            const double pause = kept[i].start - kept[i - 1].end;
            if (pause > 0.01) items.push_back(TimelineItem::gap(pause));
        }
        items.push_back(TimelineItem::clip(kept[i].start, kept[i].end, kept[i].speed, kept[i].volume));
    }
    timeline = std::move(items);
}

std::vector<std::pair<double, double>> FFmpegRender::detectSpeech() const {
    const double D = info.duration;
    // Without sound there is nothing to judge, so the whole input counts as speech and stays.
    if (!info.hasAudio()) return {{0, D}};
    // silencedetect reports at the info level, so a quieter log would leave the callback nothing
    // to read.
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "info"};
    args.insert(args.end(), inputArgs.begin(), inputArgs.end());
    for (std::string& word : userInput(inputPath)) args.push_back(std::move(word));
    args.insert(args.end(), {"-map", "0:a:0", "-af", "silencedetect=noise=-35dB:d=0.6", "-f", "null", "-"});

    // Written only by the runner's callback, read after it has returned.
    std::optional<double> pending;
    std::vector<std::pair<double, double>> silences;
    const auto result = MediaProcess::run(ffmpeg, args, token(), false, {}, [&](const std::string& line) {
        if (auto start = number("silence_start:", line)) pending = start;
        if (auto end = number("silence_end:", line)) {
            silences.emplace_back(pending.value_or(0), *end);
            pending.reset();
        }
    });
    if (result.status != 0) throw MediaFailure("무음 구간을 찾지 못했어요.", MediaTools::errorTail(result.stderrText));
    // A silence that began but was never closed lasts to the end of the input.
    if (pending) silences.emplace_back(*pending, D);
    std::stable_sort(silences.begin(), silences.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Speech keeps 0.15 s of each neighbouring silence, so words are not clipped.
    std::vector<std::pair<double, double>> speech;
    // With D at 10 and a silence from 3 to 5, speech runs from 0 to 3.15 and from 4.85 to 10.
    // Taking the larger t keeps overlapping silences from moving it back.
    double t = 0;
    for (const auto& [s, e] : silences) {
        const double speechEnd = std::min(s + 0.15, D);
        if (speechEnd - t > 0.1) speech.emplace_back(t, speechEnd);
        t = std::max(t, e - 0.15);
    }
    if (D - t > 0.1) speech.emplace_back(t, D);
    return speech;
}

void FFmpegRender::detectCrop() {
    const auto W = info.width(), H = info.height();
    if (!info.hasVideo() || !W || !H) return;
    const double D = info.duration;
    // Inputs over 10 s skip their first tenth: 120 s are examined from 12 s on, for 60 s at most.
    const double start = D > 10 ? D * 0.1 : 0;
    const double length = std::clamp(D - start, 1.0, 60.0);
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "info"};
    args.insert(args.end(), inputArgs.begin(), inputArgs.end());
    if (start > 0) args.insert(args.end(), {"-ss", Numbers::fixedDigits(start, 3)});
    args.insert(args.end(), {"-t", Numbers::fixedDigits(length, 3)});
    for (std::string& word : userInput(inputPath)) args.push_back(std::move(word));
    args.insert(args.end(), {"-map", "0:v:0", "-vf", "fps=2,cropdetect=limit=24:round=2:reset=0", "-f", "null", "-"});

    // The detector accumulates over the window, so its last report is its answer.
    std::optional<CropBox> candidate;
    const auto result = MediaProcess::run(ffmpeg, args, token(), false, {}, [&](const std::string& line) {
        const auto at = line.find("crop=");
        if (at == std::string::npos) return;
        const std::string_view rest = std::string_view(line).substr(at + 5);
        const auto isPart = [](char c) { return (c >= '0' && c <= '9') || c == ':' || c == '-'; };
        const auto first = std::find_if(rest.begin(), rest.end(), isPart);
        const auto last = std::find_if_not(first, rest.end(), isPart);
        std::vector<std::int64_t> values;
        for (std::string_view piece : nonEmptyPieces(std::string_view(first, last), ':'))
            if (auto value = Numbers::parseInteger(piece)) values.push_back(*value);
        if (values.size() == 4) candidate = CropBox{values[0], values[1], values[2], values[3]};
    });
    if (result.status != 0 || !candidate) return;
    const CropBox c = *candidate;
    // The box must be more than 4 pixels smaller in width or height: for 1920x1080, 1920x1076 is
    // ignored and 1920x1074 is taken.
    if (c.w >= 17 && c.h >= 17 && c.w <= *W && c.h <= *H && (c.w < *W - 4 || c.h < *H - 4))
        cropBox = CropBox{c.w, c.h, std::max<std::int64_t>(c.x, 0), std::max<std::int64_t>(c.y, 0)};
}

std::optional<double> FFmpegRender::number(std::string_view marker, std::string_view line) {
    const auto at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string rest = Unicode::trimWhitespace(line.substr(at + marker.size()));
    // Only the leading number is read, so "5.2 | silence_duration: 1.2" gives 5.2.
    std::size_t n = 0;
    while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '.' || rest[n] == '-')) ++n;
    return Numbers::parseDouble(std::string_view(rest).substr(0, n));
}

} // namespace KestCore
