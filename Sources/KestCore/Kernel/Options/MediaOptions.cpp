/*
 * Holds the arithmetic that turns media options into encoder settings, time ranges and frame
 * shapes. For a size limit, resolveTarget settles on a byte count, streamBudgetKbps turns bytes
 * and duration into a total bitrate, videoBudget divides that between picture and sound, and
 * retryVideoKbps corrects the video rate from the size an encode really had. For cutting,
 * keptParts normalises the requested parts, optionally keeps only their audible stretches and
 * records the pauses between them. The functions keep no state. Requests that leave nothing to
 * encode, or too little bitrate, throw UserError, while most odd values are clamped or ignored.
 */
#include "KestCore/Kernel/Options/MediaOptions.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::MediaRules {

int quality(std::optional<int> quality) { return quality ? std::clamp(*quality, 0, 100) : 70; }

int constantRateFactor(VideoCodec codec, int quality) {
    // A lower rate factor means better quality, so the value falls in a straight line from atZero
    // to atHundred. Quality 70 gives 22 with these defaults and 24 for HEVC. The ends differ
    // because the codecs do not share one scale.
    double atZero = 36, atHundred = 16;
    switch (codec) {
    case VideoCodec::hevc:
        atZero = 38;
        atHundred = 18;
        break;
    case VideoCodec::av1:
        atZero = 50;
        atHundred = 22;
        break;
    case VideoCodec::vp8:
    case VideoCodec::vp9:
        atZero = 48;
        atHundred = 15;
        break;
    default: break;
    }
    return static_cast<int>(std::lround(atZero + (atHundred - atZero) * quality / 100.0));
}

int hardwareQuality(int quality) { return 35 + 50 * quality / 100; }
// The LAME scale runs backwards, with 0 the best: quality 70 gives 9 - 6.3 = 2.7, rounded to 3.
int mp3VariableBitrateLevel(int quality) { return static_cast<int>(std::lround(9 - 9 * quality / 100.0)); }
// Whole-number division cuts the fraction: quality 70 gives 96 + 156 = 252.
int aacBitrateKbps(int quality) { return 96 + 224 * quality / 100; }

std::optional<VideoCodec> videoCodec(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    // Common aliases are mapped first; other names must match a raw value of the enum.
    std::string n = Unicode::lowercase(*name);
    if (n == "h265" || n == "x265" || n == "hvc1") return VideoCodec::hevc;
    if (n == "x264" || n == "avc") return VideoCodec::h264;
    return fromRawValue<VideoCodec>(n);
}

std::optional<AudioCodec> audioCodec(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    return fromRawValue<AudioCodec>(Unicode::lowercase(*name));
}

std::string missingEncoderMessage(std::string_view codecName) {
    return "설치된 FFmpeg에 " + Unicode::uppercase(codecName) + " 인코더가 없어요.";
}

SizeTarget resolveTarget(const MediaOptions& options, std::optional<std::int64_t> inputBytes, bool animated) {
    SizeTarget out;
    // The percentage is applied to the hundreds and to the remainder separately, so a huge input
    // size is never multiplied as a whole. 1050 bytes at 50 percent give 500 + 25 = 525.
    // Percentages outside 1 to 99 are ignored.
    if (options.targetPercent && *options.targetPercent >= 1 && *options.targetPercent <= 99 && inputBytes &&
        *inputBytes > 0)
        out.bytes = *inputBytes / 100 * *options.targetPercent + *inputBytes % 100 * *options.targetPercent / 100;
    // From here on limits only tighten: percentage, byte count and platform cap are combined by
    // taking the smallest one present.
    if (options.targetBytes && *options.targetBytes > 0)
        out.bytes = out.bytes ? std::min(*out.bytes, *options.targetBytes) : *options.targetBytes;
    std::optional<std::int64_t> cap;
    switch (options.target) {
    case MediaTarget::email: cap = 25'000'000; break;
    case MediaTarget::discord: cap = 10'000'000; break;
    case MediaTarget::whatsapp: cap = 16'000'000; break;
    default: break;
    }
    if (cap) out.bytes = out.bytes ? std::min(*out.bytes, *cap) : *cap;

    // An explicit height beats the 480 default of animated output, which applies only when none
    // was given.
    if (options.maxHeight && *options.maxHeight > 0) out.maxHeight = options.maxHeight;
    else if (animated) out.maxHeight = 480;
    if (options.target == MediaTarget::whatsapp) {
        // This comes after the choice above so that it can lower it: 1080 becomes 720, while 480
        // stays.
        out.maxHeight = out.maxHeight ? std::min(*out.maxHeight, 720) : 720;
        out.baselineProfile = true;
    }
    out.capFrameRateAt30 = options.target == MediaTarget::whatsapp || options.target == MediaTarget::instagram;
    out.instagramFrame = options.target == MediaTarget::instagram;
    out.sharingCodecs = options.target != MediaTarget::none && !animated;
    return out;
}

double streamBudgetKbps(std::int64_t targetBytes, double durationSeconds) {
    // Tested before the division, since a zero or unknown duration has no meaningful bitrate.
    if (!std::isfinite(durationSeconds) || durationSeconds <= 0 || targetBytes <= 0)
        throw UserError(targetTooSmallMessage);
    // 6 percent of the bytes are held back from the streams. 10,000,000 bytes over 60 seconds give
    // about 1253 kbps.
    return 0.94 * static_cast<double>(targetBytes) * 8 / durationSeconds / 1000;
}

// Nothing means that no bitrate should be set: the size of FLAC, ALAC or PCM follows from the
// sound itself. An absent codec still gets a number, cut to a whole kbps within 8 to 320.
std::optional<int> audioOnlyBitrateKbps(double budgetKbps, std::optional<AudioCodec> codec) {
    if (codec) {
        switch (*codec) {
        case AudioCodec::flac:
        case AudioCodec::alac:
        case AudioCodec::pcm16le:
        case AudioCodec::pcm16be:
        case AudioCodec::tta:
        case AudioCodec::wavpack:
        case AudioCodec::amr: return std::nullopt;
        default: break;
        }
    }
    return static_cast<int>(std::clamp(budgetKbps, 8.0, 320.0));
}

StreamBudget videoBudget(double budgetKbps, bool hasSound) {
    StreamBudget out;
    // The sound share shrinks in steps with the budget. 1253 kbps gives 128 to sound and about
    // 1125 to video; exactly 300 already falls to the 64 step.
    if (hasSound) out.audioKbps = budgetKbps > 900 ? 128 : budgetKbps > 300 ? 96 : budgetKbps > 120 ? 64 : 32;
    out.videoKbps = budgetKbps - out.audioKbps;
    // Written as a negation so that a NaN budget fails as well. With sound, the smallest budget
    // that passes is 80 kbps: 32 for sound and 48 for video.
    if (!(out.videoKbps >= 48)) throw UserError(targetTooSmallMessage);
    return out;
}

double retryVideoKbps(double videoKbps, std::int64_t targetBytes, std::int64_t actualBytes) {
    if (actualBytes <= 0) return std::max(30.0, videoKbps);
    // Scales the rate by how far the result missed the target, then takes 8 percent off as a
    // margin. 1000 kbps that gave 12 MB for a 10 MB target becomes about 767. The floor of 30 also
    // holds above, where no usable size exists to divide by.
    return std::max(30.0, videoKbps * static_cast<double>(targetBytes) / static_cast<double>(actualBytes) * 0.92);
}

// Start is settled before end, because the last step on end raises it to the final start. A
// reversed part therefore becomes empty instead of negative. With an unknown duration neither is
// limited from above.
ClipPart readPart(const ClipPart& part, double duration) {
    bool known = std::isfinite(duration) && duration > 0;
    ClipPart out = part;
    out.start = std::max(0.0, part.start);
    if (known) out.start = std::min(out.start, duration);
    if (known) out.end = std::min(out.end, duration);
    out.end = std::max(out.end, out.start);
    out.speed = std::clamp(part.speed, 0.1, 100.0);
    out.volume = std::max(0.0, part.volume);
    return out;
}

KeptParts keptParts(const MediaOptions& options, double duration, const std::vector<TimeRange>& soundStretches) {
    std::vector<KeptPart> parts;
    if (options.parts) {
        for (const ClipPart& raw : *options.parts) {
            ClipPart p = readPart(raw, duration);
            // Parts of 0.02 seconds or less are dropped, which also removes the empty ones
            // readPart produces. The order of the list is kept, so parts may run out of source
            // order.
            if (p.end - p.start > 0.02) parts.push_back({p.start, p.end, p.speed, p.volume, 0});
        }
        if (parts.empty()) throw UserError(noPartsMessage);
    }
    if (options.removeSilence) {
        // Without a part list the whole clip serves as the single part to search for sound.
        if (!options.parts) parts = {{0, std::max(0.0, duration), 1, 1, 0}};
        std::vector<KeptPart> cut;
        for (const KeptPart& p : parts) {
            for (const TimeRange& s : soundStretches) {
                // Keeps the overlap of part and sound: part 2 to 10 with sound at 0 to 4 and 6 to
                // 12 gives 2 to 4 and 6 to 10. Each piece inherits the speed and volume of its
                // part, and overlaps of 0.05 seconds or less are left out.
                double a = std::max(p.start, s.start), b = std::min(p.end, s.end);
                if (b - a > 0.05) cut.push_back({a, b, p.speed, p.volume, 0});
            }
        }
        if (cut.empty()) throw UserError(noSoundMessage);
        parts = std::move(cut);
    }
    KeptParts out;
    if (parts.empty()) return out;
    // One part that covers the clip to within a millisecond, at normal speed and volume, changes
    // nothing and is reported as no cut at all.
    if (parts.size() == 1 && std::abs(parts[0].start) < 0.001 && std::abs(parts[0].end - duration) < 0.001 &&
        parts[0].speed == 1 && parts[0].volume == 1)
        return out;
    if (!options.closeGaps) {
        for (std::size_t i = 1; i < parts.size(); ++i) {
            // The pause is the source time missing between neighbours: 2 to 4 followed by 6 to 10
            // gives 2 seconds. Parts that overlap or jump back give a negative gap and get no
            // pause.
            double gap = parts[i].start - parts[i - 1].end;
            if (gap > 0.01) parts[i].pauseBefore = gap;
        }
    }
    out.whole = false;
    out.parts = std::move(parts);
    return out;
}

std::vector<TimeRange> splitPieces(const MediaOptions& options, double total) {
    std::vector<TimeRange> pieces;
    if (!std::isfinite(total) || total <= 0) return pieces;
    if (options.splitSeconds && *options.splitSeconds > 0.5) {
        double step = *options.splitSeconds;
        for (long i = 0;; ++i) {
            // Multiplying instead of adding up the step keeps rounding errors from growing over
            // many pieces.
            double start = step * static_cast<double>(i);
            // A tail of 0.25 seconds or less gets no piece of its own. For 20.2 seconds in steps
            // of 10 the pieces are 0 to 10 and 10 to 20.2. Each piece first ends at total and is
            // shortened when the next one begins.
            if (!(start < total - 0.25)) break;
            pieces.push_back({start, total});
            if (i > 0) pieces[static_cast<std::size_t>(i) - 1].end = start;
        }
    } else if (options.splitParts && *options.splitParts >= 2) {
        int n = *options.splitParts;
        // The last end is total itself, not a computed value that might miss it by a rounding
        // error.
        for (int i = 0; i < n; ++i) pieces.push_back({total * i / n, i + 1 == n ? total : total * (i + 1) / n});
    }
    // One piece is no split, so callers get an empty list.
    if (pieces.size() < 2) pieces.clear();
    return pieces;
}

std::string pieceFileName(const std::string& fileName, int n) {
    if (n <= 1) return fileName;
    std::size_t dot = fileName.rfind('.');
    // A dot in first place marks a hidden file, not an extension, so the suffix goes at the end.
    // Otherwise it goes before the last dot: "clip.mp4" with 2 becomes "clip_p2.mp4".
    if (dot == std::string::npos || dot == 0) return fileName + "_p" + std::to_string(n);
    return fileName.substr(0, dot) + "_p" + std::to_string(n) + fileName.substr(dot);
}

std::optional<TimeRange> ringtoneWindow(const MediaOptions& options, std::string_view outputExtension, bool keptWhole,
                                        double duration) {
    if (Unicode::lowercase(outputExtension) != "m4r" || !keptWhole || options.splitSeconds || options.splitParts)
        return std::nullopt;
    double length = std::isfinite(duration) ? std::max(0.0, duration) : 0;
    double start = std::max(0.0, options.ringtoneStart.value_or(0));
    // Leaves at least one second to play when the clip has that much: start 25 in a 20-second clip
    // becomes 19. For a clip shorter than a second the outer limit brings the start back to 0.
    start = std::max(0.0, std::min(start, length - 1));
    return TimeRange{start, std::min(length, start + maxRingtoneSeconds)};
}

std::optional<CropBox> ratioCrop(MediaCrop crop, int width, int height) {
    std::int64_t a = 0, b = 0;
    switch (crop) {
    case MediaCrop::r16x9:
        a = 16;
        b = 9;
        break;
    case MediaCrop::r9x16:
        a = 9;
        b = 16;
        break;
    case MediaCrop::r4x3:
        a = 4;
        b = 3;
        break;
    case MediaCrop::r1x1:
        a = 1;
        b = 1;
        break;
    case MediaCrop::r21x9:
        a = 21;
        b = 9;
        break;
    default: return std::nullopt;
    }
    if (width <= 0 || height <= 0) return std::nullopt;
    // 64-bit values keep the cross products below from overflowing. Only one side shrinks, and the
    // box is centred: 1920 × 1080 cropped to 1:1 keeps 1080 × 1080 at x 420.
    std::int64_t w = width, h = height, cw = w, ch = h;
    // w / h > a / b, in whole numbers.
    if (w * b > a * h) cw = a * h / b;
    else ch = w * b / a;
    // Video with 4:2:0 chroma needs even sides, so odd ones are rounded down: 9:16 from 1920 ×
    // 1080 gives width 607, then 606.
    auto even = [](std::int64_t v) { return std::max<std::int64_t>(2, v / 2 * 2); };
    cw = even(cw);
    ch = even(ch);
    return CropBox{static_cast<int>((w - cw) / 2), static_cast<int>((h - ch) / 2), static_cast<int>(cw),
                   static_cast<int>(ch)};
}

InstagramFrame instagramFrame(int width, int height) {
    InstagramFrame frame;
    if (width <= 0 || height <= 0) return {1080, 1080, false};
    if (height > width) {
        frame.cover = true;
        // 1080 × 1920 has a ratio of about 1.78 and gets the tall frame; 1080 × 1350, at 1.25,
        // gets the shorter one.
        frame.height = height >= 1.6 * width ? 1920 : 1350;
    } else {
        double aspect = std::min(static_cast<double>(width) / height, 1.91);
        // Halving before rounding and doubling after makes the height even. 1920 × 1080 gives
        // 303.75, so 608. Anything wider than 1.91 gets 566.
        frame.height = 2 * static_cast<int>(std::lround(1080 / aspect / 2));
    }
    return frame;
}

double standardFrameRate(double rate) {
    static constexpr double rates[] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
    double best = rates[0];
    for (double r : rates)
        if (std::abs(r - rate) < std::abs(best - rate)) best = r;
    return best;
}

std::optional<double> sharingFrameRate(const MediaOptions& options, double sourceRate) {
    std::optional<double> asked;
    if (options.frameRate && *options.frameRate > 0) asked = options.frameRate;
    bool sharing = options.target == MediaTarget::whatsapp || options.target == MediaTarget::instagram;
    if (sharing && sourceRate > 30.5) return asked ? std::min(*asked, 30.0) : 30.0;
    return asked;
}

double subtitleFrameRate(const MediaOptions* options) {
    // A null pointer is allowed and leads to the default, as do absent and non-positive rates.
    if (options && options->frameRate && *options->frameRate > 0) return *options->frameRate;
    return defaultSubtitleFrameRate;
}

int subtitleTrack(std::optional<int> track, int trackCount) {
    if (!track || *track < 0 || trackCount <= 0) return 0;
    // A track number past the end falls back to the last one: 5 of 3 tracks gives 2.
    return std::min(*track, trackCount - 1);
}

std::string captionLanguage(const std::optional<std::string>& language) {
    if (!language) return "auto";
    const std::string& l = *language;
    // Only lower-case codes of two or three letters pass. "EN" and "en-US" both end as "auto".
    bool code = (l.size() == 2 || l.size() == 3) &&
                std::all_of(l.begin(), l.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return code ? l : "auto";
}

} // namespace KestCore::MediaRules

namespace KestCore {

KEST_DEFINE_OPTION_RECORD(ClipPart)
KEST_DEFINE_OPTION_RECORD(MediaOptions)

} // namespace KestCore
