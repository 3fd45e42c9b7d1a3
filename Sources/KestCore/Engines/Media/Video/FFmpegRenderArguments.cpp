/*
 * Builds the argument list of one ffmpeg run together with its filter graph; nothing is run here
 * and the render is not changed. arguments goes through inputs, filter chains, maps, codecs,
 * metadata, limits and output path in that order, because ffmpeg applies an option to the input or
 * output that follows it. Along the way, video and sound hold the current end of each stream:
 * first an input stream, later the label of the last chain, so each stage continues from the one
 * before. timelineSeek, ratioCrop, atempo and musicChains supply the seek, the crop window, the
 * speed links and the music mix.
 */
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace KestCore {

namespace {

// A stream of the inputs ("0:a:0") or a pad label of the graph ("vout").
struct Source {
    std::string ref;
    bool label = false;
    std::string pad() const { return "[" + ref + "]"; }
    // Chains take both forms in brackets, but -map takes brackets only for a graph label: "[vout]"
    // against "0:a:0".
    std::string mapArg() const { return label ? pad() : ref; }
};

std::string three(double value) { return Numbers::fixedDigits(value, 3); }
// Keeps a computed time from going negative, such as the fade start of a mix shorter than a
// second.
std::string threeAtLeastZero(double value) { return three(std::max(value, 0.0)); }
std::string shortest(double value) { return Numbers::dataText(value); }
std::string integer(std::int64_t value) { return Numbers::decimal(value); }
std::int64_t halvesAway(double value) { return static_cast<std::int64_t>(std::round(value)); }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

bool existingFile(const std::optional<std::string>& path) {
    if (!path || path->empty()) return false;
    std::error_code ignored;
    return fs::is_regular_file(*path, ignored);
}

// A probed layout goes into filter options, so only a plain name is used;
// anything else could end an option or a chain.
std::string channelLayout(const MediaStream* audio) {
    if (audio && audio->channelLayout && !audio->channelLayout->empty()) {
        const std::string& text = *audio->channelLayout;
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view(".()+_-").find(c) != std::string_view::npos;
        });
        if (plain) return text;
    }
    // Without a usable layout, one channel becomes mono and everything else stereo, including a
    // missing stream.
    return audio && audio->channels == 1 ? "mono" : "stereo";
}

const std::string musicFormat = "aformat=sample_rates=48000:channel_layouts=stereo";

// A gap's picture rate: an NTSC rate as its exact fraction, since concat
// breaks up when the gap and the clips differ in the last digits.
std::string gapRate(double rate) {
    // For 29.97, n is 30 and 30000/1001 lies within 0.001, so the result is "30000/1001". A whole
    // rate such as 25 skips this and is written as a decimal.
    const double n = std::round(rate * 1.001);
    if (std::round(rate) != rate && n > 0 && std::fabs(rate - n * 1000 / 1001) < 0.001)
        return integer(static_cast<std::int64_t>(n) * 1000) + "/1001";
    return three(rate);
}

} // namespace

std::vector<std::string> FFmpegRender::musicChains(const MusicMix& mix) {
    std::string prepared = "[";
    prepared += integer(mix.input);
    prepared += ":a:0]";
    prepared += musicFormat;
    prepared += ",volume=0.35[mus]";
    std::vector<std::string> chains{prepared};
    const std::string result = "[" + mix.result + "]";
    if (mix.main) {
        std::string split = "[" + *mix.main + "]";
        if (mix.formatMain) split += musicFormat + ",";
        // A pad label can be consumed only once, so the main sound is split: one copy is heard,
        // the other controls the compressor.
        chains.push_back(split + "asplit=2[amain][aside]");
        // The first input is the one turned down and the second only steers it, so the order of
        // the pads matters.
        chains.push_back("[mus][aside]sidechaincompress=threshold=0.03:ratio=6:attack=20:release=400[duck]");
        // duration=first ends the mix with the main sound, and normalize=0 keeps amix from scaling
        // its inputs down.
        chains.push_back("[amain][duck]amix=inputs=2:duration=first:dropout_transition=0:normalize=0" + result);
    } else {
        // apad adds endless silence and atrim cuts it, so music shorter than the duration still
        // fills it. For 10 s the fade starts at 9.
        std::string chain = "[mus]apad,atrim=duration=" + threeAtLeastZero(mix.duration);
        if (mix.fadeWithoutMain) chain += ",afade=t=out:st=" + threeAtLeastZero(mix.duration - 1) + ":d=1";
        chains.push_back(chain + result);
    }
    return chains;
}

std::optional<FFmpegRender::CropBox> FFmpegRender::ratioCrop(std::int64_t w, std::int64_t h) const {
    double ratio = 0;
    switch (options.crop) {
    case MediaCrop::r16x9: ratio = 16.0 / 9; break;
    case MediaCrop::r9x16: ratio = 0.5625; break;
    case MediaCrop::r4x3: ratio = 4.0 / 3; break;
    case MediaCrop::r1x1: ratio = 1; break;
    case MediaCrop::r21x9: ratio = 21.0 / 9; break;
    case MediaCrop::none:
    case MediaCrop::auto_: return std::nullopt;
    }
    if (w <= 0 || h <= 0) return std::nullopt;
    std::int64_t cw = w, ch = h;
    // The side that is too long is cut and the window centred. 1920x1080 at 9:16 keeps its height
    // and gets a width of 2 * 303 = 606, at x = 657.
    if (static_cast<double>(w) / static_cast<double>(h) > ratio)
        cw = 2 * static_cast<std::int64_t>(ratio * static_cast<double>(h) * 0.5);
    else ch = 2 * static_cast<std::int64_t>(static_cast<double>(w) / ratio * 0.5);
    // The uncut side can still be odd, so both are brought down to even numbers, with 2 as the
    // least.
    cw = std::max<std::int64_t>(cw - cw % 2, 2);
    ch = std::max<std::int64_t>(ch - ch % 2, 2);
    return CropBox{cw, ch, (w - cw) / 2, (h - ch) / 2};
}

std::string FFmpegRender::atempo(double speed) {
    if (std::fabs(speed - 1) <= 0.0001) return {};
    // One atempo link takes factors from 0.5 to 2.
    std::string chain;
    double rest = speed;
    // Speed 5 becomes 2, 2 and 1.25; speed 0.1 becomes three links of 0.5 and one of 0.8. The
    // speed must be above 0, or the second loop would not end; buildTimeline keeps it at 0.1 or
    // more.
    while (rest > 2) {
        chain += ",atempo=2";
        rest /= 2;
    }
    while (rest < 0.5) {
        chain += ",atempo=0.5";
        rest *= 2;
    }
    chain += ",atempo=";
    chain += Numbers::fixedDigits(rest, 5);
    return chain;
}

double FFmpegRender::timelineSeek() const {
    if (!timeline || !inputArgs.empty()) return 0;
    // A container with an index lands on the key frame before the time, and
    // the accurate seek drops what comes before it, so the frames decoded
    // from there are the same ones; an estimated seek (raw streams, MPEG-TS,
    // VBR MP3) can land late.
    // The names are ffprobe's, or the file's extension from the in-process probe.
    static constexpr std::array<std::string_view, 13> indexed{"mov",      "mp4",  "m4a", "m4v", "3gp", "3g2", "qt",
                                                              "matroska", "webm", "mkv", "avi", "wav", "flac"};
    bool seekable = false;
    std::string_view names = info.formatName;
    // formatName can be a comma-separated list such as "mov,mp4,m4a", and one known name is
    // enough. The second min keeps remove_prefix in range at the last name.
    while (!names.empty() && !seekable) {
        const std::size_t comma = std::min(names.find(','), names.size());
        seekable = std::find(indexed.begin(), indexed.end(), names.substr(0, comma)) != indexed.end();
        names.remove_prefix(std::min(comma + 1, names.size()));
    }
    if (!seekable) return 0;
    // Sound alone is cheap to read from the start, and a seek that lands on
    // a sound packet itself gave samples one step off for the first frames.
    if (kind() == OutputKind::audio) return 0;
    // The parts need not be in time order, so the earliest start of all clips counts. A start of
    // 12.7 gives a seek to 11; starts below 2 give none.
    std::optional<double> first;
    for (const TimelineItem& item : *timeline)
        if (!item.isGap) first = std::min(first.value_or(item.start), item.start);
    // A second before it: a sound decoder starting at the landing point has
    // no overlap from the packet before and gets its first frame wrong, and
    // the trims, not the seek, make the cut. Whole seconds shift every
    // stream's time by whole samples at any integer rate.
    return first ? std::max(std::floor(*first) - 1, 0.0) : 0;
}

std::vector<std::string> FFmpegRender::arguments(const fs::path& output, const std::optional<Segment>& segment,
                                                 std::optional<double> outputLimit, const Variant& variant,
                                                 std::optional<int> videoKbps, std::optional<int> audioKbps,
                                                 const std::optional<Pass>& pass) const {
    const OutputKind outKind = kind();
    const bool firstPass = pass && pass->number == 1;
    // The first of two passes writes no file, so sound and music are left out of it.
    const bool audioInRun = wantAudio() && !firstPass;
    const auto target = MediaFormats::audioTarget(outFormat);
    const auto container = MediaFormats::container(outFormat);

    // Only errors go to standard error, while progress reports go to standard output, which keeps
    // the two apart for the reader.
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-y", "-progress", "pipe:1", "-nostats"};
    const auto add = [&](std::initializer_list<std::string> words) { args.insert(args.end(), words); };
    const auto addAll = [&](const std::vector<std::string>& words) {
        args.insert(args.end(), words.begin(), words.end());
    };

    // A seek to the very start finds nothing in some streams (flv, raw
    // MPEG video), so a window from 0 only limits the length.
    if (segment && segment->start > 0) add({"-ss", three(segment->start)});
    // Placed before the main input's "-i", this limits what is read; the "-t" near the end limits
    // what is written.
    if (segment) add({"-t", threeAtLeastZero(segment->length)});
    // A segment sets its own start, so the timeline's seek applies only without one.
    const double seek = segment ? 0 : timelineSeek();
    if (seek > 0) add({"-ss", three(seek)});
    addAll(inputArgs);
    addAll(userInput(inputPath));

    // The main input is 0. Music, if present, is 1, which the mix below relies on; the cover takes
    // the next free number, 2 with music and 1 without.
    int nextInput = 1;
    bool musicInput = false;
    if (audioInRun && hasMusic()) {
        // The loop has no end of its own; the mix, cut to the main sound or to B, ends it.
        if (options.loopMusic) add({"-stream_loop", "-1"});
        addAll(userInput(*options.music));
        musicInput = true;
        nextInput = 2;
    }
    std::optional<int> coverInput;
    if (outKind == OutputKind::audio && target && target->supportsCover && existingFile(options.coverArt)) {
        addAll(userInput(*options.coverArt));
        coverInput = nextInput++;
    }

    // B is the expected output length, from which fade-outs and music are timed. A segment's
    // length takes precedence; otherwise a 100 s timeline with a limit of 60 gives 60.
    double B = timelineDuration();
    if (segment) B = segment->length;
    else if (outputLimit) B = std::min(B, *outputLimit);

    const MediaStream* audio = info.audioStream();
    std::optional<Source> video, sound;
    if (outKind != OutputKind::audio && info.hasVideo()) video = Source{"0:v:0"};
    // Stays empty when only music is heard, which later makes the mix run without a main sound.
    if (mainAudio() && audioInRun) sound = Source{"0:a:0"};
    const std::string S = integer(audio && audio->sampleRate ? *audio->sampleRate : 48000);
    const std::string L = channelLayout(audio);
    const std::int64_t W = info.width().value_or(0), H = info.height().value_or(0);
    const double F = info.frameRate().value_or(30);

    std::vector<std::string> chains;
    if (timeline) {
        std::string concat;
        // concat needs matching sound from all pieces, so clips and gaps alike end in this one
        // format.
        const std::string A = "aformat=sample_rates=" + S + ":channel_layouts=" + L;
        for (std::size_t i = 0; i < timeline->size(); ++i) {
            const TimelineItem& item = (*timeline)[i];
            const std::string n = integer(static_cast<std::int64_t>(i));
            if (video) {
                // The seek restarts the input's time at 0, so it is subtracted here: a clip at
                // 12.7 with a seek of 11 is trimmed from 1.7. Subtracting STARTPTS moves each
                // piece to 0, and dividing by the speed shortens or stretches it.
                std::string chain = item.isGap
                                        ? "color=c=black:s=" + integer(W < 3 ? 2 : W) + "x" + integer(H < 3 ? 2 : H) +
                                              ":r=" + gapRate(F) + ":d=" + threeAtLeastZero(item.seconds)
                                        : "[0:v:0]trim=start=" + threeAtLeastZero(item.start - seek) +
                                              ":end=" + threeAtLeastZero(item.end - seek) + ",setpts=(PTS-STARTPTS)/" +
                                              shortest(item.speed);
                // concat rejects pieces whose pixel shapes differ, so clips and gaps are all set
                // to square pixels.
                chains.push_back(chain + ",setsar=1[tv" + n + "]");
                concat += "[tv" + n + "]";
            }
            if (sound) {
                // anullsrc never ends by itself, so atrim gives the gap its length.
                chains.push_back(item.isGap ? "anullsrc=r=" + S + ":cl=" + L + ",atrim=duration=" +
                                                  threeAtLeastZero(item.seconds) + "," + A + "[ta" + n + "]"
                                            : "[0:a:0]atrim=start=" + threeAtLeastZero(item.start - seek) +
                                                  ":end=" + threeAtLeastZero(item.end - seek) +
                                                  ",asetpts=PTS-STARTPTS" + atempo(item.speed) +
                                                  ",volume=" + shortest(item.volume) + "," + A + "[ta" + n + "]");
                concat += "[ta" + n + "]";
            }
        }
        if (video || sound) {
            // concat reads its pads piece by piece, picture before sound, as in
            // [tv0][ta0][tv1][ta1]; the loop above collects them in that order.
            chains.push_back(concat + "concat=n=" + integer(static_cast<std::int64_t>(timeline->size())) +
                             ":v=" + (video ? "1" : "0") + ":a=" + (sound ? "1" : "0") + (video ? "[vt]" : "") +
                             (sound ? "[at]" : ""));
            if (video) video = Source{"vt", true};
            if (sound) sound = Source{"at", true};
        }
    }

    if (video) {
        std::vector<std::string> V;
        std::int64_t w = W, h = H;
        // A detected border takes precedence over the chosen ratio. w and h follow each step from
        // here on, because the later sizes are computed from them.
        if (auto box = cropBox ? cropBox : ratioCrop(W, H)) {
            V.push_back("crop=" + integer(box->w) + ":" + integer(box->h) + ":" + integer(box->x) + ":" +
                        integer(box->y));
            w = box->w;
            h = box->h;
        }
        if (instagram && w > 0 && h > 0) {
            std::int64_t T = 0;
            if (w < h) {
                // A portrait picture fills the frame and loses what sticks out: a ratio of 1.78
                // gives 1080x1920, one of 1.25 gives 1080x1350.
                T = static_cast<double>(h) / static_cast<double>(w) >= 1.6 ? 1920 : 1350;
                V.push_back("scale=1080:" + integer(T) +
                            ":force_original_aspect_ratio=increase,crop=1080:" + integer(T));
            } else {
                // Other pictures are fitted whole and padded: 1920x1080 gives a height of 2 * 304
                // = 608. The cap of 1.91 puts bars above and below wider ones.
                const double r = std::min(static_cast<double>(w) / static_cast<double>(h), 1.91);
                T = 2 * halvesAway(1080 / r * 0.5);
                V.push_back("scale=1080:" + integer(T) +
                            ":force_original_aspect_ratio=decrease,pad=1080:" + integer(T) + ":(ow-iw)/2:(oh-ih)/2");
            }
            w = 1080;
            h = T;
        }
        std::optional<std::int64_t> M = options.maxHeight;
        if (!M && outKind == OutputKind::animated && h > 480) M = 480;
        // The height is only ever reduced. 1920x1080 at 480 gives 853.3, rounded to the even width
        // 854.
        if (M && *M > 0 && *M < h && w > 0) {
            const std::int64_t width = std::max<std::int64_t>(
                2 * halvesAway(static_cast<double>(w) * static_cast<double>(*M) / static_cast<double>(h) * 0.5), 2);
            V.push_back("scale=" + integer(width) + ":" + integer(*M) + ":flags=lanczos");
        }
        std::optional<double> rate = options.frameRate;
        if (outKind == OutputKind::animated && !options.frameRate && outFormat.raw != "webp") rate = std::min(F, 15.0);
        // The limit acts only when the input is more than half a frame per second above it, so
        // with a limit of 30 an input at 30.3 keeps its rate.
        if (maxFrameRate && F > *maxFrameRate + 0.5) rate = rate ? std::min(*rate, *maxFrameRate) : *maxFrameRate;
        if (container && container->standardFrameRate) {
            static constexpr std::array<double, 8> standard{23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
            const double from = rate.value_or(F);
            // The nearest standard rate wins, so 15 becomes 23.976 and 48 becomes 50. On a tie the
            // lower one stays, since the comparison is strict.
            double best = standard[0];
            for (double s : standard)
                if (std::fabs(s - from) < std::fabs(best - from)) best = s;
            rate = best;
        }
        if (rate && *rate > 0) V.push_back("fps=" + three(*rate));
        if (options.fadeIn && *options.fadeIn > 0) V.push_back("fade=t=in:st=0:d=" + three(*options.fadeIn));
        // A fade-out as long as the output or longer is left out. With B at 20 and a fade of 2 it
        // starts at 18.
        if (options.fadeOut && *options.fadeOut > 0 && *options.fadeOut < B)
            V.push_back("fade=t=out:st=" + threeAtLeastZero(B - *options.fadeOut) + ":d=" + three(*options.fadeOut));
        // yuv420p halves the colour planes both ways, so odd sizes are first cut to even ones, 853
        // to 852.
        if (outKind == OutputKind::video)
            V.insert(V.end(), {"scale=trunc(iw/2)*2:trunc(ih/2)*2", "setsar=1", "format=yuv420p"});
        if (outFormat.raw == "gif") {
            // One copy of the frames yields the palette and the other is drawn with it. A chain
            // needs at least one filter, so "null" passes the frames on when V is empty.
            chains.push_back(video->pad() + (V.empty() ? std::string("null") : joined(V, ",")) +
                             ",split[g1][g2];[g1]palettegen=stats_mode=diff[gp];[g2][gp]paletteuse=dither=bayer:"
                             "bayer_scale=4[vout]");
            video = Source{"vout", true};
        } else if (!V.empty()) {
            chains.push_back(video->pad() + joined(V, ",") + "[vout]");
            video = Source{"vout", true};
        }
    }

    if (audioInRun) {
        std::vector<std::string> X;
        if (options.fadeIn && *options.fadeIn > 0) X.push_back("afade=t=in:st=0:d=" + three(*options.fadeIn));
        if (options.fadeOut && *options.fadeOut > 0 && *options.fadeOut < B)
            X.push_back("afade=t=out:st=" + threeAtLeastZero(B - *options.fadeOut) + ":d=" + three(*options.fadeOut));
        // An m4r longer than 2 s gets a one-second fade at its end unless the user set a fade-out.
        if (outFormat.raw == "m4r" && !options.fadeOut && B > 2)
            X.push_back("afade=t=out:st=" + threeAtLeastZero(B - 1) + ":d=1");
        // The fades act on the main sound before the music is mixed in.
        if (sound && !X.empty()) {
            chains.push_back(sound->pad() + joined(X, ",") + "[af0]");
            sound = Source{"af0", true};
        }
        if (musicInput) {
            MusicMix mix;
            mix.input = 1;
            if (sound) mix.main = sound->ref;
            mix.formatMain = true;
            mix.duration = B;
            mix.result = "aout";
            for (std::string& chain : musicChains(mix)) chains.push_back(std::move(chain));
            sound = Source{"aout", true};
        }
    }

    if (!chains.empty()) add({"-filter_complex", joined(chains, ";")});
    if (video) add({"-map", video->mapArg()});
    if (sound && audioInRun) add({"-map", sound->mapArg()});

    // "-vn" would also suppress a cover picture, so it is taken out again once a cover has been
    // mapped.
    const auto dropVn = [&] { args.erase(std::remove(args.begin(), args.end(), "-vn"), args.end()); };
    if (outKind == OutputKind::audio) {
        add({"-vn"});
        addAll(audioCodecArgs(audioKbps));
        // The user's own picture replaces one embedded in the input, which is copied only in a
        // variant with extras and when metadata is kept.
        if (coverInput) {
            add({"-map", integer(*coverInput) + ":v:0", "-c:v", "mjpeg", "-disposition:v:0", "attached_pic", "-vf",
                 "scale='min(1000,iw)':-2"});
            dropVn();
        } else if (const MediaStream* cover = info.coverStream();
                   variant.extras && !options.stripMetadata && target && target->supportsCover && cover) {
            add({"-map", "0:" + integer(cover->index), "-c:v", "copy", "-disposition:v:0", "attached_pic"});
            dropVn();
        }
    } else if (outKind == OutputKind::animated) {
        if (outFormat.raw == "gif") add({"-loop", "0"});
        else if (outFormat.raw == "apng") add({"-c:v", "apng", "-plays", "0", "-f", "apng"});
        else
            add({"-c:v", "libwebp_anim", "-loop", "0", "-q:v",
                 integer(std::clamp(options.quality.value_or(70), 0, 100)), "-compression_level", "4", "-pix_fmt",
                 "yuva420p"});
        add({"-an"});
    } else {
        if (!video) throw MediaFailure("영상 트랙이 없어요.");
        // A given video bitrate or a two-pass run rules out hardware encoding, whatever the
        // variant asks for.
        const bool hardware = variant.hardware && options.hardware && !videoKbps && !pass;
        const std::string encoder = videoEncoder(hardware);
        std::optional<int> kbps = videoKbps;
        // With a size target the user's bitrate is ignored.
        if (!kbps && !targetBytes) kbps = options.bitrateKbps;
        addAll(videoCodecArgs(encoder, kbps, pass));
        if (container)
            for (std::string_view word : container->extra) args.emplace_back(word);
        if (audioInRun && sound) {
            // Copying works only on the untouched input stream; a graph label means filtered
            // sound, which has to be encoded.
            if (variant.copyAudio && !sound->label && sound->ref == "0:a:0") add({"-c:a", "copy"});
            else addAll(audioCodecArgs(audioKbps));
        } else {
            add({"-an"});
        }
        // Subtitles do not pass through the graph, so after a cut they would no longer match the
        // picture; they are kept only for a whole, uncut input.
        if (!segment && variant.extras && !timeline && !pass && container && container->subtitleCodec) {
            const auto subtitles = info.subtitleStreams();
            const auto isText = [](const MediaStream& s) {
                static const std::set<std::string> text{"subrip", "srt", "ass", "ssa", "mov_text", "webvtt", "text"};
                return text.count(s.codec) > 0;
            };
            // One subtitle stream that is not text drops them all, since picture subtitles cannot
            // be converted to a text codec.
            if (!subtitles.empty() && std::all_of(subtitles.begin(), subtitles.end(), isText)) {
                const auto isKept = [](const MediaStream& s) {
                    return s.codec == "subrip" || s.codec == "srt" || s.codec == "ass" || s.codec == "ssa";
                };
                // mkv takes SubRip and ASS streams as they are; a mix with another text codec,
                // such as mov_text, is converted as a whole.
                const bool copy = outFormat.raw == "mkv" && std::all_of(subtitles.begin(), subtitles.end(), isKept);
                add({"-map", "0:s?", "-c:s", copy ? std::string("copy") : std::string(*container->subtitleCodec)});
            }
        }
    }

    if (options.stripMetadata) add({"-map_metadata", "-1", "-map_chapters", "-1"});
    else add({"-map_metadata", "0"});
    // Without an explicit limit, an output with music is still ended at B.
    if (outputLimit) add({"-t", threeAtLeastZero(*outputLimit)});
    else if (musicInput) add({"-t", threeAtLeastZero(B)});

    if (firstPass) {
        // The first pass is run for its log alone, so the encoded picture is thrown away.
        add({"-f", "null", "/dev/null"});
        return args;
    }
    // Naming the muxer makes the format independent of the output file's extension.
    if (container && !container->muxer.empty()) add({"-f", std::string(container->muxer)});
    else if (target && !target->muxer.empty()) add({"-f", std::string(target->muxer)});
    std::error_code ignored;
    // ffmpeg runs in the work folder, where a relative path would point to a different place.
    const fs::path absolute = fs::absolute(output, ignored);
    args.push_back((absolute.empty() ? output : absolute).string());
    return args;
}

} // namespace KestCore
