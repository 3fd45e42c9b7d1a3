#pragma once
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KestCore {

enum class MediaTarget { none, email, discord, whatsapp, instagram };
enum class MediaCrop { none, auto_, r16x9, r9x16, r4x3, r1x1, r21x9 };

template <> struct RawEnum<MediaTarget> {
    static constexpr auto cases = rawCases<MediaTarget>({
        {MediaTarget::none, "none"},
        {MediaTarget::email, "email"},
        {MediaTarget::discord, "discord"},
        {MediaTarget::whatsapp, "whatsapp"},
        {MediaTarget::instagram, "instagram"},
    });
};
template <> struct RawEnum<MediaCrop> {
    static constexpr auto cases = rawCases<MediaCrop>({
        {MediaCrop::none, "none"},
        {MediaCrop::auto_, "auto"},
        {MediaCrop::r16x9, "r16x9"},
        {MediaCrop::r9x16, "r9x16"},
        {MediaCrop::r4x3, "r4x3"},
        {MediaCrop::r1x1, "r1x1"},
        {MediaCrop::r21x9, "r21x9"},
    });
};

struct ClipPart {
    double start = 0;
    double end = 0;
    double speed = 1.0;
    double volume = 1.0;

    static constexpr auto fields() {
        using R = ClipPart;
        using namespace Record;
        return std::tuple{
            required("start", &R::start),
            required("end", &R::end),
            required("speed", &R::speed),
            required("volume", &R::volume),
        };
    }
    KEST_OPTION_RECORD(ClipPart)
};

struct MediaOptions {
    std::optional<int> quality;
    std::optional<std::string> videoCodec;
    std::optional<std::string> audioCodec;
    std::optional<int> bitrateKbps;
    std::optional<int> maxHeight;
    bool hardware = true;
    std::optional<std::int64_t> targetBytes;
    std::optional<int> targetPercent;
    bool removeAudio = false;
    bool copyAudio = false;
    bool stripMetadata = false;
    MediaCrop crop = MediaCrop::none;
    MediaTarget target = MediaTarget::none;
    std::optional<std::vector<ClipPart>> parts;
    bool closeGaps = true;
    std::optional<double> fadeIn;
    std::optional<double> fadeOut;
    std::optional<std::string> music;
    bool loopMusic = false;
    std::optional<double> splitSeconds;
    std::optional<int> splitParts;
    bool removeSilence = false;
    std::optional<double> frameRate;
    std::optional<double> ringtoneStart;
    bool askRingtone = false;
    std::optional<std::string> coverArt;
    std::optional<int> subtitleTrack;
    std::optional<std::string> captionLanguage;

    static constexpr auto fields() {
        using R = MediaOptions;
        using namespace Record;
        return std::tuple{
            optional("quality", &R::quality),
            optional("videoCodec", &R::videoCodec),
            optional("audioCodec", &R::audioCodec),
            optional("bitrateKbps", &R::bitrateKbps),
            optional("maxHeight", &R::maxHeight),
            required("hardware", &R::hardware),
            optional("targetBytes", &R::targetBytes),
            optional("targetPercent", &R::targetPercent),
            required("removeAudio", &R::removeAudio),
            required("copyAudio", &R::copyAudio),
            required("stripMetadata", &R::stripMetadata),
            required("crop", &R::crop),
            required("target", &R::target),
            optional("parts", &R::parts),
            required("closeGaps", &R::closeGaps),
            optional("fadeIn", &R::fadeIn),
            optional("fadeOut", &R::fadeOut),
            optional("music", &R::music),
            required("loopMusic", &R::loopMusic),
            optional("splitSeconds", &R::splitSeconds),
            optional("splitParts", &R::splitParts),
            required("removeSilence", &R::removeSilence),
            optional("frameRate", &R::frameRate),
            optional("ringtoneStart", &R::ringtoneStart),
            required("askRingtone", &R::askRingtone),
            optional("coverArt", &R::coverArt),
            optional("subtitleTrack", &R::subtitleTrack),
            optional("captionLanguage", &R::captionLanguage),
        };
    }
    KEST_OPTION_RECORD(MediaOptions)
};

// Codec families the system knows; free text from options only ever becomes one of these.
enum class VideoCodec { h264, hevc, av1, vp9, vp8, mpeg4, mpeg2, wmv, theora };
enum class AudioCodec { aac, mp3, opus, flac, alac, ac3, vorbis, pcm16le, pcm16be, tta, wavpack, amr };

template <> struct RawEnum<VideoCodec> {
    static constexpr auto cases = rawCases<VideoCodec>({
        {VideoCodec::h264, "h264"},
        {VideoCodec::hevc, "hevc"},
        {VideoCodec::av1, "av1"},
        {VideoCodec::vp9, "vp9"},
        {VideoCodec::vp8, "vp8"},
        {VideoCodec::mpeg4, "mpeg4"},
        {VideoCodec::mpeg2, "mpeg2"},
        {VideoCodec::wmv, "wmv"},
        {VideoCodec::theora, "theora"},
    });
};
template <> struct RawEnum<AudioCodec> {
    static constexpr auto cases = rawCases<AudioCodec>({
        {AudioCodec::aac, "aac"},
        {AudioCodec::mp3, "mp3"},
        {AudioCodec::opus, "opus"},
        {AudioCodec::flac, "flac"},
        {AudioCodec::alac, "alac"},
        {AudioCodec::ac3, "ac3"},
        {AudioCodec::vorbis, "vorbis"},
        {AudioCodec::pcm16le, "pcm16le"},
        {AudioCodec::pcm16be, "pcm16be"},
        {AudioCodec::tta, "tta"},
        {AudioCodec::wavpack, "wavpack"},
        {AudioCodec::amr, "amr"},
    });
};

struct TimeRange {
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
    bool operator==(const TimeRange&) const = default;
};

// One stretch the output plays.
struct KeptPart {
    double start = 0;
    double end = 0;
    double speed = 1;
    double volume = 1;
    double pauseBefore = 0; // black picture and silence before this part
    bool operator==(const KeptPart&) const = default;
};

struct KeptParts {
    bool whole = true; // convert the source as it is
    std::vector<KeptPart> parts;
};

struct SizeTarget {
    std::optional<std::int64_t> bytes;
    std::optional<int> maxHeight;  // after the target's own limit
    bool baselineProfile = false;  // whatsapp
    bool capFrameRateAt30 = false; // whatsapp, instagram
    bool instagramFrame = false;
    bool sharingCodecs = false; // h264 and aac for outputs with a picture that are not animated
};

struct CropBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CropBox&) const = default;
};

struct InstagramFrame {
    int width = 1080;
    int height = 0;
    bool cover = false; // scale to cover and crop; otherwise fit and pad, centred
    bool operator==(const InstagramFrame&) const = default;
};

struct StreamBudget {
    int audioKbps = 0;
    double videoKbps = 0;
};

namespace MediaRules {

inline constexpr const char* noPartsMessage = "남길 구간이 없어요. 구간 자르기 설정을 확인해 주세요.";
inline constexpr const char* noSoundMessage = "소리가 있는 구간을 찾지 못했어요.";
inline constexpr const char* targetTooSmallMessage =
    "목표 크기가 영상 길이에 비해 너무 작아요. 크기를 늘리거나 구간을 줄여 주세요.";
inline constexpr const char* targetMissedMessage =
    "목표 크기 안으로 줄이지 못했어요. 목표 크기를 늘리거나 구간을 줄여 주세요.";
inline constexpr double maxRingtoneSeconds = 39.9;
inline constexpr double defaultSubtitleFrameRate = 23.976;

// 70 when absent, within 0…100.
int quality(std::optional<int> quality);
// Constant rate factor of a software encoder (h264, hevc, av1, vp8, vp9), rounded.
int constantRateFactor(VideoCodec codec, int quality);
// Quality value of the hardware encoders, fraction dropped.
int hardwareQuality(int quality);
int mp3VariableBitrateLevel(int quality);
int aacBitrateKbps(int quality);

// Aliases and case folded; nothing for a name outside the table.
std::optional<VideoCodec> videoCodec(const std::optional<std::string>& name);
std::optional<AudioCodec> audioCodec(const std::optional<std::string>& name);
// "설치된 FFmpeg에 H264 인코더가 없어요."
std::string missingEncoderMessage(std::string_view codecName);

// Size target, maximum height and sharing limits, before encoding.
SizeTarget resolveTarget(const MediaOptions& options, std::optional<std::int64_t> inputBytes, bool animated = false);
// 94 % of target × 8 / duration, in kbit/s; fails with targetTooSmallMessage when the
// duration is not a positive finite number.
double streamBudgetKbps(std::int64_t targetBytes, double durationSeconds);
// Audio bitrate of a sound-only output under a size target (8…320), or nothing for
// codecs that take no bitrate.
std::optional<int> audioOnlyBitrateKbps(double budgetKbps, std::optional<AudioCodec> codec);
// Split of a video's budget; fails with targetTooSmallMessage when less than 48 kbit/s is left for the picture.
StreamBudget videoBudget(double budgetKbps, bool hasSound);
// Video bitrate of the second encode, at least 30 kbit/s.
double retryVideoKbps(double videoKbps, std::int64_t targetBytes, std::int64_t actualBytes);

// The ClipPart as the engine reads it; `duration` ≤ 0 means unknown.
ClipPart readPart(const ClipPart& part, double duration);
// What the output plays; `soundStretches` is read only when removeSilence is set.
KeptParts keptParts(const MediaOptions& options, double duration, const std::vector<TimeRange>& soundStretches = {});

// Pieces of a split output; empty when there is no split.
std::vector<TimeRange> splitPieces(const MediaOptions& options, double total);
// File name of piece n (from 1): "clip.mp4", "clip_p2.mp4", …
std::string pieceFileName(const std::string& fileName, int n);

// The excerpt an "m4r" output holds, when the ringtone rule applies.
std::optional<TimeRange> ringtoneWindow(const MediaOptions& options, std::string_view outputExtension, bool keptWhole,
                                        double duration);

// Centred crop box of a ratio crop; nothing for `none` and `auto`.
std::optional<CropBox> ratioCrop(MediaCrop crop, int width, int height);
InstagramFrame instagramFrame(int width, int height);

// Nearest of the standard rates.
double standardFrameRate(double rate);
// Rate the output is encoded at, or nothing to keep the source's rate.
std::optional<double> sharingFrameRate(const MediaOptions& options, double sourceRate);
double subtitleFrameRate(const MediaOptions* options);

// 0-based subtitle track; first when absent or negative, last when past the end.
int subtitleTrack(std::optional<int> track, int trackCount);
// "auto" or a 2–3 letter lower-case code; anything else is "auto".
std::string captionLanguage(const std::optional<std::string>& language);

} // namespace MediaRules

} // namespace KestCore
