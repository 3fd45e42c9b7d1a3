/*
 * Chooses codecs and encoders for the output format and turns the quality setting, or a planned
 * bit rate, into FFmpeg arguments. Codec names are settled first, against what the container
 * takes; a request that does not fit falls back to the format's default instead of failing. The
 * video codec is then matched to an encoder the installed FFmpeg has, and the argument builders
 * spell out rate control, tags, sample rate and channels. The baseline and instagram flags come
 * from resolveTarget, so targets must be resolved before arguments are built.
 */
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

// The quality option as 0…1; absent means 70.
double unitQuality(const MediaOptions& options) { return std::clamp(options.quality.value_or(70), 0, 100) / 100.0; }

std::string nearest(double value) { return Numbers::decimal(static_cast<std::int64_t>(std::round(value))); }
// Cuts toward zero where nearest rounds: 193.6 gives 193 here and 194 there.
std::string whole(double value) { return Numbers::decimal(static_cast<std::int64_t>(std::trunc(value))); }
std::string kilobits(int kbps) { return Numbers::decimal(kbps) + "k"; }

bool among(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The audio codecs a video container takes besides its own default.
bool containerAllows(const FormatID& format, std::string_view codec) {
    const std::string& f = format.raw;
    if (f == "mp4") return among(codec, {"aac", "alac", "mp3", "opus", "ac3"});
    if (f == "m4v") return among(codec, {"aac", "alac", "ac3"});
    if (f == "mov") return among(codec, {"aac", "alac"});
    if (f == "mkv") return among(codec, {"aac", "opus", "flac", "mp3", "ac3", "vorbis"});
    if (f == "webm") return among(codec, {"opus", "vorbis"});
    return false;
}

} // namespace

// Empty when the format is not a known container or has no video codecs. Otherwise the result is
// in the container's own list, so callers need no second check.
std::string FFmpegRender::videoCodec() const {
    const auto row = MediaFormats::container(outFormat);
    if (!row || row->videoCodecs.empty()) return {};
    std::string wanted = Unicode::lowercase(options.videoCodec.value_or(""));
    // Aliases are folded into the names the container rows use, so "x265" is looked up as "hevc".
    if (among(wanted, {"h265", "x265", "hvc1"})) wanted = "hevc";
    if (among(wanted, {"x264", "avc"})) wanted = "h264";
    for (std::string_view codec : row->videoCodecs)
        if (codec == wanted) return wanted;
    // An absent or unsupported request ends here, with the container's first codec.
    return std::string(row->videoCodecs.front());
}

std::string FFmpegRender::videoEncoder(bool hardware) const {
    const std::string codec = videoCodec();
    // Candidates are tried in the order given and the first one present in encoders wins, so that
    // order is the preference.
    for (const std::string& candidate : MediaFormats::videoEncoderCandidates(codec, hardware))
        if (encoders.count(candidate)) return candidate;
    throw MediaFailure("설치된 FFmpeg에 " + Unicode::uppercase(codec) + " 인코더가 없어요.");
}

// Encoders that twoPass runs twice per round. Each one listed must act on pass in videoCodecArgs,
// or its first run gathers statistics nobody reads. Others, such as libsvtav1 and the videotoolbox
// pair, get a single run at the planned rate.
const std::set<std::string>& FFmpegRender::twoPassEncoders() {
    static const std::set<std::string> names{"libx264", "libx265", "libvpx-vp9", "libaom-av1",
                                             "mpeg4",   "libxvid", "mpeg2video", "wmv2"};
    return names;
}

std::vector<std::string> FFmpegRender::videoCodecArgs(const std::string& encoder, std::optional<int> kbps,
                                                      const std::optional<Pass>& pass) const {
    const double q = unitQuality(options);
    std::vector<std::string> args{"-c:v", encoder};
    // A planned bit rate replaces the whole quality list, including a "-b:v" companion, so the two
    // modes never reach the encoder together.
    const auto rate = [&](std::vector<std::string> quality) {
        if (kbps) quality = {"-b:v", kilobits(*kbps)};
        args.insert(args.end(), quality.begin(), quality.end());
    };
    const auto passArgs = [&] {
        if (pass) args.insert(args.end(), {"-pass", Numbers::decimal(pass->number), "-passlogfile", pass->prefix});
    };
    if (encoder == "libx264") {
        args.insert(args.end(), {"-preset", "medium"});
        // CRF falls as quality rises: the default 70 gives 36 - 14 = 22, and 0 to 100 spans 36
        // down to 16.
        rate({"-crf", nearest(36 - 20 * q)});
        if (baseline) args.insert(args.end(), {"-profile:v", "baseline", "-level", "3.1"});
        else args.insert(args.end(), {"-profile:v", "high"});
        // Only quality mode needs this ceiling; with a planned rate, the rate itself limits the
        // size.
        if (!kbps && instagram) args.insert(args.end(), {"-maxrate", "8M", "-bufsize", "16M"});
        passArgs();
    } else if (encoder == "h264_videotoolbox" || encoder == "hevc_videotoolbox") {
        // Here a higher number is better, so the slope is positive: quality 0 gives 35 and 100
        // gives 85.
        rate({"-q:v", whole(50 * q + 35)});
        // Apple players expect HEVC in MP4 and MOV under the hvc1 tag, not hev1.
        if (startsWith(encoder, "hevc")) args.insert(args.end(), {"-tag:v", "hvc1"});
        if (baseline && startsWith(encoder, "h264")) args.insert(args.end(), {"-profile:v", "baseline"});
    } else if (encoder == "libx265") {
        args.insert(args.end(), {"-preset", "medium", "-tag:v", "hvc1"});
        rate({"-crf", nearest(38 - 20 * q)});
        std::string params = "log-level=error";
        // x265 takes its pass number and statistics file through its own parameters, not through
        // passArgs. Both passes must name the same file, and the prefix must not hold a ":".
        if (pass) params += ":pass=" + Numbers::decimal(pass->number) + ":stats=" + pass->prefix + ".x265";
        args.insert(args.end(), {"-x265-params", params});
    } else if (encoder == "libsvtav1") {
        args.insert(args.end(), {"-preset", "8"});
        rate({"-crf", nearest(50 - 28 * q)});
    } else if (encoder == "libaom-av1") {
        args.insert(args.end(), {"-cpu-used", "6", "-row-mt", "1"});
        // With libaom, CRF means constant quality only when the bit rate is 0; otherwise the rate
        // acts as a cap.
        rate({"-crf", nearest(50 - 28 * q), "-b:v", "0"});
        passArgs();
    } else if (encoder == "libvpx-vp9" || encoder == "libvpx") {
        args.insert(args.end(), {"-row-mt", "1", "-deadline", "good", "-cpu-used", "4"});
        // VP9 follows the same zero-rate rule, while VP8 needs a real ceiling beside its CRF.
        // Quality 70 gives 48 - 23.1, rounded to 25.
        rate({"-crf", nearest(48 - 33 * q), "-b:v", encoder == "libvpx" ? "4M" : "0"});
        passArgs();
    } else if (encoder == "libtheora") {
        // Theora's scale also rises with quality, from 3 to 10.
        rate({"-q:v", nearest(7 * q + 3)});
    } else {
        // The remaining encoders use a quantizer scale where lower is better: quality 70 gives 5,
        // and 100 gives 2.
        rate({"-q:v", nearest(12 - 10 * q)});
        if (encoder == "mpeg2video") args.insert(args.end(), {"-maxrate", "15M", "-bufsize", "4M"});
        passArgs();
    }
    return args;
}

std::string FFmpegRender::audioCodecName() const {
    const std::optional<std::string> wanted =
        options.audioCodec ? std::optional(Unicode::lowercase(*options.audioCodec)) : std::nullopt;
    // Audio formats are checked before containers. They keep their own codec except for ALAC in
    // m4a or caf and the listed choices in mka; other requests are ignored.
    if (const auto target = MediaFormats::audioTarget(outFormat)) {
        if (wanted == "alac" && (outFormat.raw == "m4a" || outFormat.raw == "caf")) return "alac";
        if (outFormat.raw == "mka" && wanted && among(*wanted, {"opus", "flac", "aac", "mp3", "vorbis", "ac3"}))
            return *wanted;
        return std::string(target->codec);
    }
    if (const auto row = MediaFormats::container(outFormat)) {
        if (wanted && containerAllows(outFormat, *wanted)) return *wanted;
        return std::string(row->audioCodec);
    }
    return "aac";
}

std::vector<std::string> FFmpegRender::audioCodecArgs(std::optional<int> kbps) const {
    const std::string name = audioCodecName();
    const auto target = MediaFormats::audioTarget(outFormat);
    const double q = unitQuality(options);
    std::vector<std::string> args{"-c:a", MediaFormats::audioEncoder(name)};
    // The user's bit rate counts only for audio formats, and a rate planned from a size target
    // goes before it.
    if (!kbps && target) kbps = options.bitrateKbps;
    // Any known bit rate wins over the codec's quality key, which differs by codec: "-q:a" for mp3
    // and vorbis, "-b:a" for the rest.
    const auto rate = [&](std::string fallbackKey, std::string fallback) {
        if (kbps) args.insert(args.end(), {"-b:a", kilobits(*kbps)});
        else args.insert(args.end(), {std::move(fallbackKey), std::move(fallback)});
    };
    // LAME's VBR scale is best at 0, so quality 70 gives 2.7, rounded to 3. Codecs not named in
    // this chain, such as flac and alac, get no rate at all.
    if (name == "mp3") rate("-q:a", nearest(9 - 9 * q));
    else if (name == "vorbis") rate("-q:a", Numbers::fixedDigits(8 * q + 1, 1));
    else if (name == "opus") rate("-b:a", whole(208 * q + 48) + "k");
    else if (name == "aac") rate("-b:a", whole(224 * q + 96) + "k");
    else if (among(name, {"wma", "mp2"})) rate("-b:a", "192k");
    else if (among(name, {"ac3", "eac3"})) rate("-b:a", "256k");
    else if (name == "amr") args.insert(args.end(), {"-b:a", "12.2k"});
    // Added before the sample rate and channels are chosen, so that given can see an "-ar" or
    // "-ac" the format has already set.
    if (target)
        for (std::string_view word : target->extra) args.emplace_back(word);
    const auto given = [&](std::string_view option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    const MediaStream* audio = info.audioStream();
    // Music is mixed in at 48 kHz stereo, so that is what reaches the encoder.
    const bool mixed = hasMusic();
    // The container's fixed rate comes first. Otherwise "-ar" is added only when the source rate
    // is known, the format has not set one and takenRate finds that a change is needed.
    if (const auto row = MediaFormats::container(outFormat); row && row->audioRate)
        args.insert(args.end(), {"-ar", Numbers::decimal(*row->audioRate)});
    else if (const std::optional<std::int64_t> source = mixed   ? std::optional<std::int64_t>(48000)
                                                        : audio ? audio->sampleRate
                                                                : std::nullopt;
             source && !given("-ar"))
        if (auto rate = takenRate(*source, audioRates)) args.insert(args.end(), {"-ar", Numbers::decimal(*rate)});
    // These codecs are limited to two channels here, and the AC-3 and DTS family to six, so a 7.1
    // source becomes 5.1 for ac3.
    if (audio && audio->channels && *audio->channels > 2) {
        if (among(name, {"mp3", "wma", "mp2", "speex", "amr"})) args.insert(args.end(), {"-ac", "2"});
        else if (*audio->channels > 6 && among(name, {"ac3", "eac3", "dts"})) args.insert(args.end(), {"-ac", "6"});
    }
    // Without a layout ("1 channels") encoders such as aac refuse the sound;
    // a channel count gives it the count's usual layout.
    if (!mixed && audio && audio->channels && *audio->channels > 0 && !audio->channelLayout && !given("-ac"))
        args.insert(args.end(), {"-ac", Numbers::decimal(*audio->channels)});
    return args;
}

std::optional<std::int64_t> FFmpegRender::takenRate(std::int64_t source, const std::vector<std::int64_t>& rates) {
    // No value means leave the rate alone, either because the encoder lists no limits or because
    // it takes the source rate as it is.
    if (rates.empty() || std::find(rates.begin(), rates.end(), source) != rates.end()) return std::nullopt;
    // Below 32 kHz mp2 allows only the lower bit rates and every codec a narrower band.
    const std::int64_t floor = std::max<std::int64_t>(source, 32000);
    std::optional<std::int64_t> above;
    for (std::int64_t rate : rates)
        if (rate >= floor && (!above || rate < *above)) above = rate;
    // With rates 32000, 44100 and 48000, a 22050 source gives 32000, and a 96000 source, with
    // nothing above it, gives the highest, 48000.
    return above ? *above : *std::max_element(rates.begin(), rates.end());
}

} // namespace KestCore
