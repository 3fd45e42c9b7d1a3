/*
 * Joins several media files into one by building a single ffmpeg filter graph and handing it to
 * the shared batch encoder. run puts the inputs in order, probes each one and passes both lists to
 * plan, which pairs them by index. plan gives each input a picture pad, a sound pad or both,
 * depending on the output, and closes the graph with one concat over all of them. Nothing is kept
 * between calls: the returned plan carries the whole result to the encoder.
 */
#include "KestCore/Engines/Media/Video/JoinMediaEngine.hpp"

#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <cstdlib>

namespace KestCore {

namespace {

std::string three(double value) { return Numbers::fixedDigits(value, 3); }
std::string integer(std::int64_t value) { return Numbers::decimal(value); }

// Even and at least 2: the encoders' chroma planes need both.
std::int64_t evenSide(std::optional<std::int64_t> side) {
    // A missing side and one below 2 both end up as 2. Clearing the lowest bit rounds down: 1081
    // becomes 1080, and 1 becomes 0, which the last line lifts to 2.
    if (!side) return 2;
    const std::int64_t even = *side & ~std::int64_t{1};
    return even < 2 ? 2 : even;
}

} // namespace

std::set<FormatID> JoinMediaEngine::accepts() const {
    std::set<FormatID> ids;
    for (const auto* list :
         {&MediaFormats::videoInputs(), &MediaFormats::audioInputs(), &MediaFormats::animatedInputs()})
        ids.insert(list->begin(), list->end());
    return ids;
}

// infos must be at least as long as inputs and in the same order, since the loop reads infos[i]
// for inputs[i] without a check.
MediaBatchSupport::Plan JoinMediaEngine::plan(const std::vector<fs::path>& inputs, const std::vector<MediaInfo>& infos,
                                              const FormatID& outFormat, const MediaOptions& options) {
    const bool audioOnly = MediaFormats::audioTarget(outFormat).has_value();
    const MediaInfo* reference = nullptr;
    // The first input with a picture sets the frame for the whole result, because concat accepts
    // only segments of equal size.
    for (const MediaInfo& info : infos)
        if (info.hasVideo()) {
            reference = &info;
            break;
        }
    // These defaults survive only for an audio output without any video input, where no picture
    // chain reads them.
    std::int64_t W = 2, H = 2;
    double rate = 30;
    if (!reference && !audioOnly)
        throw MediaFailure("영상 파일이 없어요. 오디오만 합치려면 오디오 형식을 골라 주세요.");
    if (reference) {
        W = evenSide(reference->width());
        H = evenSide(reference->height());
        rate = reference->frameRate().value_or(30);
        // A 120 fps first clip gives a 60 fps result; lower rates stay as they are.
        if (rate > 60) rate = 60;
    }
    const std::string F = three(rate);
    const bool hasSound = !options.removeAudio && std::any_of(infos.begin(), infos.end(),
                                                              [](const MediaInfo& info) { return info.hasAudio(); });
    // An audio output needs its sound pad even when removeAudio is set or no input has sound;
    // silence fills it then.
    const bool withAudio = audioOnly || hasSound;

    MediaBatchSupport::Plan p;
    std::string concatInputs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (std::string& word : FFmpegRender::userInput(inputs[i].string())) p.inputArgs.push_back(std::move(word));
        const std::string n = integer(static_cast<std::int64_t>(i));
        // Picture and sound of one input are cut to this same length, so the next input starts in
        // step on both.
        const std::string D = three(std::max(infos[i].duration, 0.0));
        if (!audioOnly) {
            if (infos[i].hasVideo())
                p.graph.push_back(
                    MediaBatchSupport::fittedPicture(i, W, H, rate, std::max(infos[i].duration, 0.0), "v" + n));
            else
                p.graph.push_back("color=c=black:s=" + integer(W) + "x" + integer(H) + ":r=" + F + ":d=" + D +
                                  ",format=yuv420p,setsar=1[v" + n + "]");
            concatInputs += "[v" + n + "]";
        }
        if (withAudio) {
            // apad adds endless silence and atrim ends it: a 9.8 s sound in a 10 s file comes out
            // as 10.000 s.
            if (infos[i].hasAudio())
                p.graph.push_back("[" + n +
                                  ":a:0]aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=" + D +
                                  ",asetpts=PTS-STARTPTS[a" + n + "]");
            else p.graph.push_back("anullsrc=r=48000:cl=stereo,atrim=duration=" + D + "[a" + n + "]");
            concatInputs += "[a" + n + "]";
        }
    }
    // concat reads its pads segment by segment, picture before sound, which is the order the loop
    // appended them in. Two inputs with both give "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vj][aj]".
    std::string combine = concatInputs + "concat=n=" + integer(static_cast<std::int64_t>(inputs.size())) +
                          ":v=" + (audioOnly ? "0" : "1") + ":a=" + (withAudio ? "1" : "0");
    if (!audioOnly) combine += "[vj]";
    if (withAudio) combine += "[aj]";
    p.graph.push_back(combine);

    double total = 0;
    for (const MediaInfo& info : infos) total += info.duration;
    if (!audioOnly) p.video = "vj";
    if (withAudio) p.audio = "aj";
    // Music is the input after the joined files, so with files 0 to 2 its index is 3. The call
    // must follow the setting of p.audio, which it reads as the main sound and may replace, and
    // precede describe, because music can give a silent video a sound stream.
    MediaBatchSupport::addMusicInput(p, inputs.size(), options, total);
    p.info = MediaBatchSupport::describe(
        total, audioOnly ? std::nullopt : std::optional(MediaBatchSupport::Frame{W, H, rate}), p.audio.has_value());
    return p;
}

std::vector<fs::path> JoinMediaEngine::run(const std::vector<fs::path>& inputs, const fs::path& output,
                                           const PresetOptions& options, const fs::path& work,
                                           const ProgressAction& progress, CancelToken& cancel) const {
    const fs::path ffmpeg = MediaTools::requireFFmpeg();
    // Without this stop an audio output would reach plan with no inputs and get a concat of zero
    // segments.
    if (inputs.empty()) throw MediaFailure("합칠 파일이 없어요.");
    FileIO::makeFolders(work);
    const auto reporter = MediaProgress::make(progress);
    const std::vector<fs::path> order = MediaBatchSupport::sorted(inputs, options);
    const MediaOptions media = options.media.value_or(MediaOptions{});
    std::vector<MediaInfo> infos;
    for (const fs::path& input : order) infos.push_back(MediaProbe::probe(input, cancel));
    const auto p = plan(order, infos, MediaBatchSupport::outputFormat(output), media);
    MediaBatchSupport::encode(
        ffmpeg, p, output, media, work, [reporter](double f) { reporter->report(f); }, cancel);
    return {output};
}

} // namespace KestCore
