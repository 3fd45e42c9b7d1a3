/*
 * Turns an edit into one ffmpeg command line. Gaps and pieces become labelled filter chains that
 * concat joins in output order; fades, music and the range cut run on the joined streams, so they
 * all count in output seconds. Each stage leaves the label of its result in `picture` or `sound`,
 * which the next stage or the final -map reads, and an empty one means there is no such stream.
 * The inputs are numbered by order: 0 is the source, 1 the music.
 */
#include "KestCore/ToolKit/Clip/ClipGraph.hpp"

#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

// Every stretch of sound is brought to one format, so concat and amix take them all.
const std::string soundFormat = "aformat=sample_rates=48000:channel_layouts=stereo";

std::string number(double value) { return Numbers::fixed(value, 6); }

// Rounds an odd side down, 1081 to 1080, because yuv420p shares its colour samples between two
// pixels each way. A missing side, or one below 2, becomes 2.
std::int64_t even(std::optional<std::int64_t> side) {
    const std::int64_t s = std::max<std::int64_t>(side.value_or(2), 2);
    return s - s % 2;
}

FormatID formatOf(ClipContainer container) {
    switch (container) {
    case ClipContainer::m4a: return "m4a";
    case ClipContainer::mov: return "mov";
    case ClipContainer::mp4: break;
    }
    return "mp4";
}

std::string muxer(ClipContainer container) {
    switch (container) {
    case ClipContainer::m4a: return "ipod";
    case ClipContainer::mov: return "mov";
    case ClipContainer::mp4: break;
    }
    return "mp4";
}

std::string joined(const std::vector<std::string>& chains) {
    std::string out;
    for (const std::string& chain : chains) {
        if (!out.empty()) out += ';';
        out += chain;
    }
    return out;
}

} // namespace

// 1/30 s is 2000 ticks and is written 0.033333333; nine decimals are fine enough to tell
// neighbouring ticks apart.
std::string ClipGraph::time(double seconds) {
    return Numbers::fixed(std::round(seconds * 60000) / 60000, 9);
}

// 29.97 gives 30 and 23.976 gives 24. A rate that rounds to 0, such as 0.4, or to 1000 and above
// falls back to 30, as a missing or non-finite one does.
int ClipGraph::frameRate(std::optional<double> nominal) {
    if (!nominal || !std::isfinite(*nominal)) return 30;
    const double r = std::round(*nominal);
    return r > 0 && r < 1000 ? int(r) : 30;
}

// Music of 10 s looped over 25 s gives 10, 10 and 5; over 20.005 s the last 0.005 s is dropped.
// The finite check on the output length matters when looping, since an infinite one would never
// end the loop.
std::vector<double> ClipGraph::musicChunks(double musicLength, double outputLength, bool loop) {
    std::vector<double> out;
    if (!(musicLength > 0) || !std::isfinite(musicLength) || !std::isfinite(outputLength)) return out;
    for (double p = 0; p < outputLength;) {
        const double chunk = std::min(musicLength, outputLength - p);
        if (chunk <= 0.01) break;
        out.push_back(chunk);
        p += chunk;
        if (!loop) break;
    }
    return out;
}

ClipGraph ClipGraph::build(const ClipGraphInput& in, const fs::path& output) {
    const ClipEdit& edit = in.edit;
    const MediaInfo& info = in.sourceInfo;
    const bool sourceSound = info.hasAudio();
    // A range forces sound only even when the source has a picture and the container is a movie;
    // the output format and muxer further down follow this flag and not the requested container.
    const bool audioOnly = in.range.has_value() || !info.hasVideo() || in.container == ClipContainer::m4a;
    const bool video = !audioOnly;
    const double T = edit.outputDuration();
    // Each fade gets at most half the output, so the two never overlap: with 3 s of output, a 2 s
    // fade becomes 1.5 s.
    const double fi = std::min(T / 2, edit.fadeIn), fo = std::min(T / 2, edit.fadeOut);
    const std::int64_t W = even(info.width()), H = even(info.height());
    const int fps = frameRate(info.frameRate());
    const std::string size = Numbers::decimal(W) + "x" + Numbers::decimal(H);

    std::vector<std::string> chains;
    std::string concatInputs;
    int parts = 0;
    // Fills `seconds` of output with black and silence, using the same streams as a piece has,
    // because concat wants the same set of streams from every part. `parts` numbers the labels and
    // later becomes concat's n, so it goes up once per gap or piece.
    const auto gap = [&](double seconds) {
        const std::string n = Numbers::decimal(parts);
        if (video) {
            chains.push_back("color=c=black:s=" + size + ":r=" + Numbers::decimal(fps) + ":d=" + time(seconds) +
                             ",setsar=1[gv" + n + "]");
            concatInputs += "[gv" + n + "]";
        }
        if (sourceSound) {
            chains.push_back("anullsrc=r=48000:cl=stereo,atrim=duration=" + time(seconds) + "[ga" + n + "]");
            concatInputs += "[ga" + n + "]";
        }
        ++parts;
    };
    for (const ClipSegment& s : edit.segments()) {
        // The gap lies before its piece, so it has to be added first; concat plays the parts in
        // the order their labels were appended.
        if (const double g = s.start - s.gapStart; g > 0) gap(g);
        const ClipPiece& p = s.piece;
        // 0.999 is 0.001 away from 1 only up to the last bit, and stays unscaled.
        const bool scaled = std::fabs(p.speed - 1) > 0.001 + 1e-12;
        // An end before the start is raised to the start, which makes the range empty and not
        // reversed.
        const std::string range = "start=" + time(p.start) + ":end=" + time(std::max(p.end, p.start));
        const std::string n = Numbers::decimal(parts);
        if (video) {
            // The timestamps are moved to 0 before the division by the speed: source seconds 4 to
            // 10 at speed 2 become 0 to 6, then 0 to 3. The fps filter comes after that, so frames
            // are dropped or repeated according to output time.
            std::string chain = "[0:v:0]trim=" + range + ",setpts=PTS-STARTPTS";
            if (scaled) chain += ",setpts=PTS/" + number(p.speed);
            chain += ",fps=" + Numbers::decimal(fps) + ",scale=" + Numbers::decimal(W) + ":" + Numbers::decimal(H) +
                     ",setsar=1[v" + n + "]";
            chains.push_back(chain);
            concatInputs += "[v" + n + "]";
        }
        if (sourceSound) {
            std::string chain = "[0:a:0]atrim=" + range + ",asetpts=PTS-STARTPTS";
            if (scaled) chain += FFmpegRender::atempo(p.speed);
            // A muted piece keeps its sound stream at volume 0; leaving the stream out would give
            // concat an uneven part.
            chain += ",volume=" + number(p.muted ? 0.0 : p.volume) + "," + soundFormat + "[a" + n + "]";
            chains.push_back(chain);
            concatInputs += "[a" + n + "]";
        }
        ++parts;
    }
    // The space after the last piece exists only with the magnet off, and no segment carries it,
    // so it is added here.
    if (!edit.magnet && edit.trailing > 0) gap(edit.trailing);

    const int streams = (video ? 1 : 0) + (sourceSound ? 1 : 0);
    std::optional<std::string> picture, sound;
    // concat reads its inputs part by part, picture before sound, which is the order in which the
    // loop above appended them.
    if (parts > 0 && streams > 0) {
        std::string concat = concatInputs + "concat=n=" + Numbers::decimal(parts) + ":v=" + (video ? "1" : "0") +
                             ":a=" + (sourceSound ? "1" : "0");
        if (video) concat += "[vcat]";
        if (sourceSound) concat += "[acat]";
        chains.push_back(concat);
    }
    if (video && parts > 0) {
        // Fades go through black, over the whole output.
        std::string chain = "[vcat]";
        if (fi > 0) chain += "fade=t=in:st=0:d=" + time(fi) + ",";
        // A 2 s fade out of a 10 s output starts at 8.
        if (fo > 0) chain += "fade=t=out:st=" + time(T - fo) + ":d=" + time(fo) + ",";
        chains.push_back(chain + "format=yuv420p[vout]");
        picture = "[vout]";
    }
    if (sourceSound && parts > 0) {
        // One envelope over output time: a cut inside a fade does not start the ramp again.
        std::string chain = "[acat]";
        if (fi > 0) chain += "afade=t=in:st=0:d=" + time(fi) + ",";
        if (fo > 0) chain += "afade=t=out:st=" + time(T - fo) + ":d=" + time(fo) + ",";
        // anull passes the sound through unchanged; it gives the chain a filter when there is no
        // fade.
        chains.push_back(chain + "anull[aclip]");
        sound = "[aclip]";
    }

    std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-nostats", "-progress", "pipe:1"};
    for (std::string& word : FFmpegRender::userInput(in.source.string())) args.push_back(std::move(word));
    const std::vector<double> chunks = in.music ? musicChunks(in.musicDuration, T, edit.loopMusic) : std::vector<double>{};
    if (!chunks.empty()) {
        double length = 0;
        for (double c : chunks) length += c;
        // An option before an input applies to that input, so this has to come right before the
        // music. The looped input has no end of its own; the atrim below stops it at the summed
        // length.
        if (edit.loopMusic) args.insert(args.end(), {"-stream_loop", "-1"});
        for (std::string& word : FFmpegRender::userInput(in.music->string())) args.push_back(std::move(word));
        std::string chain = "[1:a:0]atrim=duration=" + time(length) + ",asetpts=PTS-STARTPTS," + soundFormat +
                            ",volume=" + number(edit.musicVolume);
        // The fade is placed on output time, not at the end of the music: 5 s of music under a 10
        // s output with a 2 s fade has ended before the fade begins at 8.
        if (fo > 0) chain += ",afade=t=out:st=" + time(T - fo) + ":d=" + time(fo);
        chains.push_back(chain + "[music]");
        if (sound) {
            // The source sound comes first, so duration=first makes the mix last as long as the
            // clip even when the music is shorter. normalize=0 keeps amix from lowering both
            // inputs.
            chains.push_back(*sound + "[music]amix=inputs=2:duration=first:dropout_transition=0:normalize=0[amixed]");
            sound = "[amixed]";
        } else {
            // Without source sound the music is the whole track, so it is padded with silence and
            // cut to the full output length.
            chains.push_back("[music]apad,atrim=duration=" + time(T) + "[amixed]");
            sound = "[amixed]";
        }
    }

    double written = T;
    // The cut comes after fades and mixing, so the excerpt sounds just as it does within the
    // whole. Bounds are clamped to the output: 8 to 15 of a 10 s output writes 2 s, and an upper
    // bound below the lower one writes 0.
    if (in.range && sound) {
        const double lo = std::clamp(in.range->lower, 0.0, T);
        const double hi = std::clamp(in.range->upper, lo, T);
        chains.push_back(*sound + "atrim=start=" + time(lo) + ":end=" + time(hi) + ",asetpts=PTS-STARTPTS[acut]");
        sound = "[acut]";
        written = hi - lo;
    }

    if (!chains.empty()) args.insert(args.end(), {"-filter_complex", joined(chains)});
    FFmpegRender codecs;
    codecs.outFormat = formatOf(audioOnly ? ClipContainer::m4a : in.container);
    codecs.encoders = in.encoders;
    codecs.info = info;
    if (picture) {
        args.insert(args.end(), {"-map", *picture});
        const auto words = codecs.videoCodecArgs(codecs.videoEncoder(false), std::nullopt, std::nullopt);
        args.insert(args.end(), words.begin(), words.end());
    } else {
        args.push_back("-vn");
    }
    if (sound) {
        args.insert(args.end(), {"-map", *sound});
        const auto words = codecs.audioCodecArgs(std::nullopt);
        args.insert(args.end(), words.begin(), words.end());
    }
    args.insert(args.end(), {"-map_metadata", "-1", "-f", muxer(audioOnly ? ClipContainer::m4a : in.container)});
    // The codec arguments may already hold this flag. faststart moves the index to the front of
    // the file, so that playback can begin before the whole file is read.
    if (std::find(args.begin(), args.end(), "-movflags") == args.end())
        args.insert(args.end(), {"-movflags", "+faststart"});
    // With -n ffmpeg refuses to replace an existing file, and it cannot ask because of -nostdin.
    args.insert(args.end(), {"-n", output.string()});
    return ClipGraph{std::move(args), written, picture.has_value()};
}

} // namespace KestCore
