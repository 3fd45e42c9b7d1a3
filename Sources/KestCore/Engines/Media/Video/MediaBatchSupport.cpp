/*
 * Turns a plan, meaning ffmpeg inputs, a filter graph and the labels of its result pads, into an
 * encoded file, and supplies pieces for building such plans. A caller fills the graph, adds music
 * once its own sound label is set, and then describes the result, because encode takes stream
 * facts and expected length from that description instead of a probe. encode borrows an
 * FFmpegRender for encoder choice, codec arguments and the run itself, while arguments writes the
 * command line around the graph.
 */
#include "KestCore/Engines/Media/Video/MediaBatchSupport.hpp"

#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <map>

namespace KestCore::MediaBatchSupport {

namespace {

constexpr const char* emptyResult = "결과 파일이 비어 있어요.";

// The separator is skipped while the text is still empty, so empty parts at the front leave no
// stray separator.
std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

} // namespace

// The lowercase extension without its dots: "Clip.MP4" gives "mp4".
FormatID outputFormat(const fs::path& output) {
    const std::string ext = Unicode::lowercase(output.extension().string());
    const auto first = ext.find_first_not_of('.');
    // Covers a name without an extension and one ending in a dot, whose extension is just ".";
    // substr would throw on either.
    if (first == std::string::npos) return FormatID(std::string());
    return FormatID(ext.substr(first, ext.find_last_not_of('.') - first + 1));
}

// Scales the picture to fit inside W×H and centres it on black: 640x480 into 1920x1080 becomes
// 1440x1080 with 240 pixels on each side. Square pixels, one rate and one pixel format then make
// the chains' outputs match, and setpts restarts the clock at zero after the cut.
std::string fittedPicture(std::size_t input, std::int64_t W, std::int64_t H, double rate, double seconds,
                          const std::string& label) {
    const std::string size = Numbers::decimal(W) + ":" + Numbers::decimal(H);
    std::string chain = "[";
    chain += Numbers::decimal(static_cast<std::int64_t>(input));
    chain += ":v:0]scale=";
    chain += size;
    chain += ":force_original_aspect_ratio=decrease,pad=";
    chain += size;
    chain += ":(ow-iw)/2:(oh-ih)/2:color=black,setsar=1,fps=";
    chain += Numbers::fixedDigits(rate, 3);
    chain += ",format=yuv420p,trim=duration=";
    chain += Numbers::fixedDigits(seconds, 3);
    chain += ",setpts=PTS-STARTPTS[";
    chain += label;
    chain += "]";
    return chain;
}

// musicInput must equal the number of inputs already in the plan, since ffmpeg numbers them in the
// order of their "-i".
void addMusicInput(Plan& plan, std::size_t musicInput, const MediaOptions& options, double duration) {
    if (!options.music || options.music->empty()) return;
    std::error_code ignored;
    // A music file that is gone is left out without a word.
    if (!fs::is_regular_file(*options.music, ignored)) return;
    // The loop flag applies to the input that follows it, so it has to stand before the music's
    // own words. It repeats without end; the mix and the output's "-t" set the length.
    if (options.loopMusic) plan.inputArgs.insert(plan.inputArgs.end(), {"-stream_loop", "-1"});
    for (std::string& word : FFmpegRender::userInput(*options.music)) plan.inputArgs.push_back(std::move(word));
    // With a sound in the plan the mix takes over its label; without one the music becomes the
    // plan's sound.
    plan.audio = addMusic(plan.graph, static_cast<int>(musicInput), plan.audio, duration);
}

// Describes what the graph delivers, not a file: decoded frames and samples, hence the raw codec
// names. The sound values repeat the 48 kHz stereo of the music mix.
MediaInfo describe(double duration, const std::optional<Frame>& frame, bool sound) {
    MediaInfo info;
    info.duration = duration;
    if (frame) {
        MediaStream v;
        v.index = 0;
        v.kind = MediaStream::Kind::video;
        v.codec = "rawvideo";
        v.width = frame->width;
        v.height = frame->height;
        v.frameRate = frame->rate;
        v.duration = duration;
        info.streams.push_back(v);
    }
    if (sound) {
        MediaStream a;
        // 1 after a picture stream, 0 when the sound stands alone.
        a.index = static_cast<std::int64_t>(info.streams.size());
        a.kind = MediaStream::Kind::audio;
        a.codec = "pcm_f32le";
        a.sampleRate = 48000;
        a.channels = 2;
        a.channelLayout = "stereo";
        a.duration = duration;
        info.streams.push_back(a);
    }
    return info;
}

std::vector<fs::path> sorted(const std::vector<fs::path>& inputs, const PresetOptions& options) {
    if (!options.merge) return inputs;
    return MergeRules::order(options.merge->sort, inputs);
}

// The result label is fixed, so a graph can take music once.
std::string addMusic(std::vector<std::string>& graph, int musicInput, const std::optional<std::string>& main,
                     double duration) {
    FFmpegRender::MusicMix mix;
    mix.input = musicInput;
    mix.main = main;
    mix.duration = duration;
    mix.fadeWithoutMain = true;
    mix.result = "mixed";
    for (std::string& chain : FFmpegRender::musicChains(mix)) graph.push_back(std::move(chain));
    return mix.result;
}

std::vector<std::string> arguments(const FFmpegRender& render, const Plan& plan, const fs::path& output,
                                   const std::optional<std::string>& videoEncoder) {
    // "-y" lets a later attempt write over an earlier output, "-nostdin" keeps ffmpeg from reading
    // the keyboard, and "-progress pipe:1" sends progress to standard output, apart from the
    // errors.
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-y", "-progress", "pipe:1", "-nostats"};
    const auto add = [&](const std::vector<std::string>& more) { args.insert(args.end(), more.begin(), more.end()); };
    add(plan.inputArgs);
    add({"-filter_complex", joined(plan.graph, ';')});
    if (plan.video) add({"-map", "[" + *plan.video + "]"});
    if (plan.audio) add({"-map", "[" + *plan.audio + "]"});
    const auto container = MediaFormats::container(render.outFormat);
    if (plan.video && videoEncoder) {
        add(render.videoCodecArgs(*videoEncoder, render.options.bitrateKbps, std::nullopt));
        if (container)
            for (std::string_view word : container->extra) args.emplace_back(word);
    }
    if (plan.audio) add(render.audioCodecArgs(std::nullopt));
    else add({"-an"});
    // Cuts the output at the described length, whatever the graph would still deliver.
    add({"-t", Numbers::fixedDigits(std::max(plan.info.duration, 0.0), 3)});
    // The container's muxer comes first, then the audio target's. With neither, ffmpeg chooses by
    // the output's name.
    std::string_view muxer;
    if (container && !container->muxer.empty()) muxer = container->muxer;
    else if (const auto target = MediaFormats::audioTarget(render.outFormat); target && !target->muxer.empty())
        muxer = target->muxer;
    if (!muxer.empty()) add({"-f", std::string(muxer)});
    args.push_back(output.string());
    return args;
}

void encode(const fs::path& ffmpeg, const Plan& plan, const fs::path& output, const MediaOptions& options,
            const fs::path& work, const FFmpegRender::Progress& progress, CancelToken& cancel) {
    // ffmpeg runs in the work folder, where a relative output path would point to the wrong place.
    // If no absolute path can be formed, the given one is used.
    std::error_code ignored;
    fs::path out = fs::absolute(output, ignored);
    if (out.empty()) out = output;

    FFmpegRender render;
    render.ffmpeg = ffmpeg;
    render.encoders = MediaTools::encoders(ffmpeg);
    render.inputPath = out.string();
    render.info = plan.info;
    render.outFormat = outputFormat(out);
    render.options = options;
    render.work = work;
    render.cancel = &cancel;
    // Only a byte target and the named ones act here: nothing lies at the
    // output yet, so a percentage has no size to refer to.
    render.resolveTarget(MediaFiles::size(out));

    // Hardware goes first when asked for, with software as the fallback. Sound is never copied,
    // because it comes out of the filter graph and has to be encoded.
    std::vector<FFmpegRender::Variant> attempts;
    if (options.hardware) attempts.push_back({true, false, false});
    attempts.push_back({false, false, false});
    // Chosen before anything runs: without an installed encoder no attempt can succeed.
    std::map<bool, std::string> encoders;
    if (plan.video)
        for (const auto& attempt : attempts) encoders[attempt.hardware] = render.videoEncoder(attempt.hardware);

    // A sound-only result is tried once: the hardware flag changes nothing for it.
    FFmpegRender::eachVariant(attempts, plan.video.has_value(), out, cancel, [&](const FFmpegRender::Variant& attempt) {
        std::optional<std::string> encoder;
        if (plan.video) encoder = encoders[attempt.hardware];
        // The described duration is what turns ffmpeg's reported time into a fraction.
        const auto result = render.execute(arguments(render, plan, out, encoder), plan.info.duration, progress);
        // Throwing marks the attempt as failed: eachVariant removes the output and goes on to the
        // next variant, if retries are allowed.
        if (result.status != 0)
            throw MediaFailure(FFmpegRender::failureText(result.stderrText), MediaTools::errorTail(result.stderrText));
        // An exit status of 0 is not enough; an empty or missing file counts as a failed attempt
        // too.
        if (MediaFiles::size(out) <= 0) throw MediaFailure(emptyResult);
        if (progress) progress(1.0);
    });
}

} // namespace KestCore::MediaBatchSupport

namespace KestCore {

// Batch engines run on the same programs as the single-file engine, so a default one answers for
// them, with a new lookup on each call.
EngineStatus MediaBatchEngine::status() const { return FFmpegEngine().status(); }

} // namespace KestCore
