/*
 * Turns a source and its edit into a written file, and reads levels, thumbnails and single frames
 * from a source. compose only gathers facts and renders nothing; export_ builds the FFmpeg
 * arguments from them, renders into a hidden file beside the destination and renames it at the
 * end, so the final name appears only after a finished run. Most failures leave as exceptions with
 * text for the user, while thumbnails answers with an empty list.
 */
#include "KestCore/ToolKit/Clip/ClipEngine.hpp"

#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace KestCore::ClipEngine {

namespace {

constexpr auto progressPeriod = std::chrono::milliseconds(150);

// Removes the hidden file on every way out; after the move there is nothing left to remove.
struct Scratch {
    fs::path path;
    // The error_code form keeps remove from throwing out of a destructor, which would end the
    // program. A file that is already gone is not an error for it.
    ~Scratch() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

} // namespace

ClipComposed compose(const fs::path& source, const ClipEdit& edit, CancelToken& cancel) {
    return compose(source, MediaProbe::probe(source, cancel), edit, cancel);
}

ClipComposed compose(const fs::path& source, const MediaInfo& sourceInfo, const ClipEdit& edit, CancelToken& cancel) {
    cancel.check();
    ClipComposed out;
    out.source = source;
    out.edit = edit;
    out.sourceInfo = sourceInfo;
    out.hasVideo = out.sourceInfo.hasVideo();
    if (edit.music) {
        const MediaInfo music = MediaProbe::probe(*edit.music, cancel);
        // Music without sound or with no length is left out without an error. out.edit still names
        // it, so later steps must go by out.music.
        if (music.hasAudio() && music.duration > 0) {
            out.music = fs::path(*edit.music);
            out.musicDuration = music.duration;
        }
    }
    return out;
}

void export_(const ClipComposed& composed, const fs::path& destination, const std::optional<ClipRange>& range,
             const std::function<void(double)>& progress, CancelToken& cancel) {
    cancel.check();
    // A range means a ringtone, which is sound only even when the source has video.
    const bool audioOnly = range.has_value() || !composed.hasVideo;
    const std::string extension = Unicode::lowercase(destination.extension().string());
    // An .m4r destination gets the m4a container, because a range sets audioOnly. For video, any
    // extension other than .mov gives mp4.
    const ClipContainer container = audioOnly             ? ClipContainer::m4a
                                    : extension == ".mov" ? ClipContainer::mov
                                                          : ClipContainer::mp4;
    const auto ffmpeg = MediaTools::ffmpeg();
    if (!ffmpeg) throw ToolError(L10n::t("tool.clip.error.exportStart"));
    // A sound-only result needs sound from the source or the music; a silent video passes.
    if (!composed.sourceInfo.hasAudio() && !composed.music && (audioOnly || !composed.hasVideo))
        throw ToolError(L10n::t("tool.clip.error.export"));
    // A long render is not started for a name that is taken; the move checks again.
    if (SafeMove::exists(destination)) throw FileError(FileIO::describe(destination, EEXIST), EEXIST);
    ToolImageIO::requireWritable(destination.parent_path());

    const char* suffix = container == ClipContainer::m4a ? ".m4a" : container == ClipContainer::mov ? ".mov" : ".mp4";
    // Placed in the destination's own folder so the final step is a plain rename. The suffix
    // follows the container, not the destination: ring.m4r is rendered to a hidden .m4a file.
    const Scratch scratch{destination.parent_path() / ("." + makeUUID() + suffix)};

    ClipGraphInput input;
    input.edit = composed.edit;
    input.source = composed.source;
    input.sourceInfo = composed.sourceInfo;
    input.music = composed.music;
    input.musicDuration = composed.musicDuration;
    input.range = range;
    input.container = container;
    if (!audioOnly) input.encoders = MediaTools::encoders(*ffmpeg);
    ClipGraph graph;
    try {
        graph = ClipGraph::build(input, scratch.path);
    } catch (const MediaFailure& e) {
        throw ToolError(e.what());
    }

    // Set one period back so that the first progress line is reported at once.
    auto last = std::chrono::steady_clock::now() - progressPeriod;
    const auto onLine = [&](const std::string& line) {
        const auto fraction = FFmpegRender::progressLine(line, graph.duration);
        if (!fraction || !progress) return;
        // The 1 is said once the file is in place.
        const double f = std::clamp(*fraction, 0.0, 0.999);
        const auto now = std::chrono::steady_clock::now();
        // Lines at 0, 60 and 160 ms lead to reports at 0 and 160; the one between is dropped.
        if (now - last < progressPeriod) return;
        last = now;
        progress(f);
    };
    // Throws on failure and on cancel, so the rename is reached only after a complete run, and
    // scratch removes the partial file.
    runFFmpeg(*ffmpeg, graph.arguments, cancel, onLine);
    if (const int error = SafeMove::rename(scratch.path, destination); error != 0)
        throw FileError(FileIO::describe(destination, error), error);
    if (progress) progress(1.0);
}

void runFFmpeg(const fs::path& ffmpeg, const std::vector<std::string>& arguments, CancelToken& cancel,
               const MediaProcess::LineAction& onLine) {
    MediaProcess::Result result;
    try {
        result = MediaProcess::run(ffmpeg, arguments, cancel, false, onLine);
    } catch (const MediaFailure&) {
        throw ToolError(L10n::t("tool.clip.error.exportStart"));
    }
    if (result.status != 0) {
        const std::string tail = MediaTools::errorTail(result.stderrText, 1);
        // Prefers FFmpeg's own last words and falls back to the general text when there are none.
        throw ToolError(tail.empty() ? L10n::t("tool.clip.error.export") : tail);
    }
    // A run that ended with status 0 although it was cancelled must not count as finished, or
    // export_ would move it into place.
    cancel.check();
}

// Empty for a source without sound and for a cancel during the probe. A waveform that cannot be
// read is an error instead.
std::vector<float> levels(const fs::path& source, double window, CancelToken& cancel) {
    MediaInfo info;
    try {
        info = MediaProbe::probe(source, cancel);
    } catch (const CancelledError&) {
        return {};
    }
    if (!info.hasAudio()) return {};
    try {
        return MediaProbe::ffmpegWaveform(source, window, &cancel);
    } catch (const MediaFailure&) {
        throw ToolError(L10n::t("tool.clip.error.sound"));
    }
}

std::vector<MediaThumbnail> thumbnails(const fs::path& source, double duration, int count, int height,
                                       CancelToken& cancel) {
    // !(duration > 0) is written this way round so that NaN is caught too.
    if (count <= 0 || height <= 0 || !(duration > 0) || !std::isfinite(duration)) return {};
    try {
        return MediaProbe::ffmpegThumbnails(source, count, height, duration, &cancel);
    } catch (const std::exception&) {
        // An empty list still counts as an arrival in the editor, so missing thumbnails do not
        // hold back the levels of the same load.
        return {};
    }
}

// A failed read and an answer without an image end in the same error, so a normal return means the
// PNG was written, and the path is the one write gave back.
fs::path frame(const fs::path& source, double seconds, const fs::path& destination, CancelToken& cancel) {
    std::optional<MediaThumbnail> shot;
    try {
        shot = MediaProbe::exactFrame(source, seconds, cancel);
    } catch (const MediaFailure&) {
        shot.reset();
    }
    if (!shot || !shot->image) throw ToolError(L10n::t("tool.clip.error.frame"));
    return ToolImageIO::write(shot->image, destination, ToolImageIO::png());
}

} // namespace KestCore::ClipEngine
