/*
 * Runs the ffmpeg operations that the engine picks for a request. The smaller ones build an
 * argument list, run ffmpeg, turn a non-zero exit into a MediaFailure with the tail of its error
 * text, and clear their output on failure. Audio and video conversion goes through transcode,
 * which prepares an FFmpegRender, settles the timeline and writes one file or several pieces;
 * sequenceToVideo numbers a folder's pictures and then hands them to transcode too. HEIC output is
 * written by the image layer, with ffmpeg only as a fallback decoder. Scratch files go to the work
 * folder.
 */
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"

#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Visual/Modules/ImageHEIC.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderListing.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace KestCore {

namespace {

constexpr const char* noAudio = "오디오 트랙이 없어요.";
constexpr const char* noVideo = "영상 트랙이 없어요.";
constexpr const char* framesFailed = "프레임을 추출하지 못했어요.";
constexpr const char* noFrames = "추출된 프레임이 없어요.";
constexpr const char* unreadableImage = "이미지를 읽지 못했어요.";
constexpr const char* noHEICWriter = "이 컴퓨터에서는 HEIC로 저장할 수 없어요.";
constexpr const char* heicFailed = "HEIC로 저장하지 못했어요.";
constexpr const char* noSubtitles = "이 파일에는 자막 트랙이 없어요.";
constexpr const char* pictureSubtitles = "그림으로 된 자막은 글자 자막으로 꺼낼 수 없어요.";
constexpr const char* subtitleFailed = "자막 트랙을 꺼내지 못했어요.";
constexpr const char* noPictures = "폴더에 이미지 파일이 없어요.";

// In seconds: the longest m4r output that transcode writes, and the length it splits when pieces
// are asked for.
constexpr double ringtoneLimit = 39.9;
// In seconds: a piece that would start this close to the end is not made, and the piece before it
// runs on to the end.
constexpr double splitTolerance = 0.25;
// The lowest quality for the intermediate file that split pieces are cut from, so that the second
// encoding starts from a good picture.
constexpr int intermediateQuality = 85;

// The extension as written, without its dot.
std::string extensionOf(const fs::path& path) {
    std::string ext = path.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

// Gives ffmpeg a path that does not depend on the folder it is started in and, beginning at the
// root, cannot be taken for an option when a file name starts with a dash. If the absolute path
// cannot be found, the path is used as given. Normalising works on the text only and follows no
// links.
std::string absolutePath(const fs::path& path) {
    std::error_code ignored;
    fs::path out = fs::absolute(path, ignored);
    return (out.empty() ? path : out).lexically_normal().string();
}

// With -nostdin ffmpeg does not wait for keys, and -y lets it overwrite an existing output without
// asking. At level error its error output holds little but the reason of a failure, which is what
// ranFailed quotes.
std::vector<std::string> quietStart() { return {"-nostdin", "-hide_banner", "-v", "error", "-y"}; }

void append(std::vector<std::string>& args, std::vector<std::string> more) {
    for (std::string& word : more) args.push_back(std::move(word));
}

// Limits the height but never enlarges: with 720, a 1920x1080 picture becomes 1280x720 and a
// 480-line one keeps its height. -2 derives an even width in proportion, as many encoders need.
// The quotes keep the comma inside min() from ending the filter.
std::string heightScale(int maxHeight) { return "scale=-2:'min(ih," + Numbers::decimal(maxHeight) + ")'"; }

// A seek to 0 is left out: some streams (flv, raw MPEG video) then give nothing.
std::vector<std::string> seekTo(double seconds) {
    // Written as a negation so that a NaN is left out as well as zero and negative times.
    if (!(seconds > 0)) return {};
    return {"-ss", Numbers::fixedDigits(seconds, 3)};
}

MediaFailure ranFailed(const char* message, const MediaProcess::Result& result) {
    return MediaFailure(message, MediaTools::errorTail(result.stderrText));
}

// Empty both without image options and when they name no quality. extractFrames takes a value here
// as a wish for JPEG.
std::optional<int> imageQuality(const ConvertRequest& request) {
    return request.options.image ? request.options.image->quality : std::nullopt;
}

} // namespace

std::string FFmpegEngine::escapePercent(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// Cuts by length if splitSeconds is above 0.5, otherwise into equal parts if splitParts is at
// least 2. A total of 25 with 10-second steps gives pieces of 10, 10 and 5 seconds. An unknown or
// zero total, or fewer than two starts, gives no segments, and transcode then writes a single
// file.
std::vector<FFmpegRender::Segment> FFmpegEngine::splitSegments(double total, const MediaOptions& options) {
    if (!(total > 0)) return {};
    std::vector<double> starts;
    if (options.splitSeconds && *options.splitSeconds > 0.5) {
        const double step = *options.splitSeconds;
        // The tolerance avoids a sliver at the end: with a total of 20.1 and a step of 10, the
        // start at 20 is not below 19.85, so the second piece lasts 10.1 seconds.
        for (double at = 0; at < total - splitTolerance; at += step) starts.push_back(at);
    } else if (options.splitParts && *options.splitParts >= 2) {
        const int n = *options.splitParts;
        for (int i = 0; i < n; ++i) starts.push_back(total * i / n);
    }
    if (starts.size() < 2) return {};
    std::vector<FFmpegRender::Segment> segments;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // Each piece ends where the next one starts and the last ends at the total, so there are
        // no gaps or overlaps.
        const double end = k + 1 < starts.size() ? starts[k + 1] : total;
        segments.push_back({starts[k], end - starts[k]});
    }
    return segments;
}

// Prepares a render, lets configure adjust it, then writes the output in one go, as a ringtone
// cut, or in pieces. Every path is noted in written before its render starts, so the handler at
// the end also removes the file that was being written when it failed.
std::vector<fs::path> FFmpegEngine::transcode(const fs::path& ffmpeg, const fs::path& input, const fs::path& output,
                                              const MediaOptions& options, const fs::path& work,
                                              MediaProgress& progress, CancelToken& cancel,
                                              const std::function<void(FFmpegRender&)>& configure,
                                              const std::optional<MediaInfo>& info) {
    // Every run of the render starts in the work folder.
    if (!work.empty()) FileIO::makeFolders(work);
    const std::set<std::string> encoders = MediaTools::encoders(ffmpeg);
    const std::string ext = extensionOf(output);
    const FormatID outFormat(Unicode::lowercase(ext));
    // Fills a render for one input. It is used for the source and, when an edited file is split,
    // again for the intermediate. The target is resolved before audio is asked about, and the
    // encoder's sample rates are fetched only when audio is wanted.
    auto prepare = [&](const fs::path& from, const MediaInfo& described, const MediaOptions& chosen) {
        FFmpegRender render;
        render.ffmpeg = ffmpeg;
        render.encoders = encoders;
        render.inputPath = from.string();
        render.info = described;
        render.outFormat = outFormat;
        render.options = chosen;
        render.work = work;
        render.cancel = &cancel;
        render.resolveTarget(MediaFiles::size(from));
        if (render.wantAudio())
            render.audioRates =
                MediaTools::encoderSampleRates(ffmpeg, MediaFormats::audioEncoder(render.audioCodecName()));
        return render;
    };

    // A caller that passes info spares the probe, which sequenceToVideo needs because its input is
    // a name pattern and not a file.
    FFmpegRender render = prepare(input, info ? *info : MediaProbe::probe(input, cancel), options);
    if (configure) configure(render);
    const bool audioOutput = MediaFormats::audioTarget(outFormat).has_value();
    // Checked ahead of the try block, so a source without a usable track leaves whatever is at the
    // output untouched. Added music is enough for an audio target even if the source is silent.
    if (audioOutput) {
        if (!render.info.hasAudio() && !render.hasMusic()) throw MediaFailure(noAudio);
    } else if (!render.info.hasVideo()) {
        throw MediaFailure(noVideo);
    }

    std::vector<fs::path> written;
    try {
        if (options.crop == MediaCrop::auto_ && !audioOutput) render.detectCrop();
        render.buildTimeline();
        progress.report(0.05);
        const double D = render.timelineDuration();
        const bool ringtone = outFormat == FormatID("m4r");
        const bool splitAsked = options.splitSeconds.has_value() || options.splitParts.has_value();

        // A plain ringtone is one cut from the chosen start. The start is held between 0 and one
        // second before the end: with D at 180, a start of 170 gives 10 seconds, and a start of
        // 500 becomes 179 and gives 1 second.
        if (ringtone && !render.timeline && !splitAsked) {
            const double start = std::min(std::max(D - 1, 0.0), std::max(options.ringtoneStart.value_or(0), 0.0));
            const double length = std::min(D - start, ringtoneLimit);
            written.push_back(output);
            render.render(output, FFmpegRender::Segment{start, length}, std::nullopt, progress.span(0.05, 1));
            return written;
        }

        // Ringtones with an edited timeline or a split come this way and are capped first: 100
        // seconds split by 15 becomes 39.9 seconds in pieces of 15, 15 and 9.9.
        const double total = ringtone ? std::min(ringtoneLimit, D) : D;
        const std::optional<double> limit = ringtone ? std::optional<double>(ringtoneLimit) : std::nullopt;
        const auto segments = splitSegments(total, options);
        if (segments.size() < 2) {
            written.push_back(output);
            render.render(output, std::nullopt, limit, progress.span(0.05, 1));
            return written;
        }

        // Without an edit the pieces are cut straight from the source by a copy of the render,
        // which keeps whatever configure set on it.
        FFmpegRender cutter = render;
        double base = 0.05;
        const bool edited = render.timeline || render.hasMusic() || options.fadeIn || options.fadeOut;
        if (edited) {
            // The edit is rendered once at a high quality and the pieces cut
            // from it, so that every piece carries the same edit.
            const fs::path full = work / ("full-" + MediaTools::tag() + (ext.empty() ? "" : "." + ext));
            FFmpegRender whole = render;
            // The intermediate has no size target; the limit is meant for the pieces and is put
            // back on the cutter below.
            whole.targetBytes.reset();
            // Raises a missing or lower quality to 85 and keeps a higher one: 60 becomes 85, 95
            // stays. The pieces still use the quality asked for.
            if (!whole.options.quality || *whole.options.quality < intermediateQuality)
                whole.options.quality = intermediateQuality;
            whole.render(full, std::nullopt, std::nullopt, progress.span(0.05, 0.5));
            // These edits are already in the intermediate; left in the options they would be
            // applied a second time to every piece.
            MediaOptions plain = options;
            plain.maxHeight.reset();
            plain.crop = MediaCrop::none;
            plain.parts.reset();
            plain.fadeIn.reset();
            plain.fadeOut.reset();
            plain.music.reset();
            plain.removeSilence = false;
            plain.frameRate.reset();
            plain.coverArt.reset();
            // Prepared afresh for the intermediate and not passed to configure, so input arguments
            // meant for the first input, such as those of a picture sequence, do not reach this
            // file.
            cutter = prepare(full, MediaProbe::probe(full, cancel), plain);
            // prepare worked these out from the intermediate's size, so the values resolved for
            // the real source replace them.
            cutter.targetBytes = render.targetBytes;
            cutter.baseline = render.baseline;
            base = 0.5;
        }

        const double n = static_cast<double>(segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            cancel.check();
            // The first piece takes the output's own name and later ones count from 2: talk.mp4,
            // talk_p2.mp4, talk_p3.mp4.
            const fs::path file =
                i == 0 ? output
                       : output.parent_path() / (output.stem().string() + "_p" + Numbers::decimal(static_cast<std::int64_t>(i + 1)) +
                                                 output.extension().string());
            written.push_back(file);
            const double d = static_cast<double>(i);
            // Shares the remaining progress equally. After an edit, with four pieces, the second
            // one moves it from 0.625 to 0.75.
            cutter.render(file, segments[i], std::nullopt,
                          progress.span(base + (1 - base) * d / n, base + (1 - base) * (d + 1) / n));
        }
        progress.report(1);
        return written;
    } catch (...) {
        // A failure before any path was noted, for example while the intermediate was rendered,
        // still clears the output. Pieces already finished are removed too, so a split gives all
        // its files or none.
        if (written.empty()) written.push_back(output);
        MediaFiles::removePartial(written);
        throw;
    }
}

std::vector<fs::path> FFmpegEngine::extractFrames(const fs::path& ffmpeg, const ConvertRequest& request,
                                                  const MediaOptions& options, MediaProgress& progress,
                                                  CancelToken& cancel) {
    const MediaInfo info = MediaProbe::probe(request.input, cancel);
    if (!info.hasVideo()) throw MediaFailure(noVideo);
    const fs::path folder = request.output;
    std::error_code ignored;
    // Asked before the folder is made, so that a failure removes only a folder this call created
    // and never one that was there with other files in it.
    const bool existed = fs::exists(folder, ignored);
    FileIO::makeFolders(folder, 0755);

    try {
        const std::string codec = Unicode::lowercase(options.videoCodec.value_or(""));
        const auto imageQ = imageQuality(request);
        // PNG unless the video codec names JPEG or the request carries an image quality.
        const bool jpeg = codec == "jpg" || codec == "jpeg" || codec == "mjpeg" || imageQ.has_value();

        std::vector<std::string> args = quietStart();
        append(args, {"-progress", "pipe:1", "-nostats"});
        double duration = info.duration;
        // Only the first part counts. Seek and length stand before the input and so limit what is
        // read from it; duration is changed along with them because progress is measured against
        // it.
        if (options.parts && !options.parts->empty()) {
            const ClipPart& part = options.parts->front();
            append(args, seekTo(part.start));
            args.push_back("-t");
            args.push_back(Numbers::fixedDigits(std::max(part.end - part.start, 0.0), 3));
            duration = part.end - part.start;
        }
        append(args, FFmpegRender::userInput(request.input.string()));
        append(args, {"-map", "0:v:0"});
        std::vector<std::string> filters;
        // The rate is lowered before scaling, so frames that are dropped are not scaled first.
        // With no filters, -vf is left out altogether.
        if (options.frameRate && *options.frameRate > 0) filters.push_back("fps=" + Numbers::dataText(*options.frameRate));
        if (options.maxHeight) filters.push_back(heightScale(*options.maxHeight));
        if (!filters.empty()) {
            std::string joined;
            for (const std::string& f : filters) joined += (joined.empty() ? "" : ",") + f;
            append(args, {"-vf", joined});
        }
        // Writes the frames as they come, without repeating or dropping any to reach a constant
        // rate; a wanted rate is already met by the fps filter.
        append(args, {"-fps_mode", "passthrough"});
        // The folder and the input's name go into a frame-number pattern.
        const std::string stem = escapePercent(absolutePath(folder / request.input.stem()));
        if (jpeg) {
            // Maps quality 0 to 100 onto the mjpeg scale, where 1 is best and 31 worst: 100 gives
            // 1, 90 gives 4 and 0 gives 31. Values outside the range are held at the ends. The
            // image quality goes before the media quality.
            const int q = imageQ.value_or(options.quality.value_or(90));
            const int scale = std::min(31, std::max(1, 31 - (q * 30) / 100));
            append(args, {"-c:v", "mjpeg", "-q:v", Numbers::decimal(scale), stem + "_%05d.jpg"});
        } else {
            append(args, {"-c:v", "png", stem + "_%05d.png"});
        }

        auto reporter = progress.span(0, 1);
        const auto result =
            MediaProcess::run(ffmpeg, args, cancel, false, FFmpegRender::progressReader(duration, reporter));
        if (result.status != 0) throw ranFailed(framesFailed, result);
        // ffmpeg can exit with 0 without writing a frame, so the folder is checked as well; a
        // folder that cannot be read counts as empty.
        if (fs::is_empty(folder, ignored) || ignored) throw MediaFailure(noFrames);
        progress.report(1);
        return {folder};
    } catch (...) {
        if (!existed) MediaFiles::removePartial({folder});
        throw;
    }
}

// Writes the frame at the start of the first part, or the first frame if there are no parts. It
// tries a quick seek, then a slow one if that gave no picture.
std::vector<fs::path> FFmpegEngine::singleFrame(const fs::path& ffmpeg, const ConvertRequest& request,
                                                const MediaOptions& options, MediaProgress& progress,
                                                CancelToken& cancel) {
    const double time = options.parts && !options.parts->empty() ? options.parts->front().start : 0;
    // The place of -ss decides how the time is found: before the input ffmpeg jumps there, after
    // it ffmpeg decodes from the beginning and discards frames up to that time.
    const auto frameArgs = [&](bool decodeToTime) {
        std::vector<std::string> args = quietStart();
        if (!decodeToTime) append(args, seekTo(time));
        append(args, FFmpegRender::userInput(request.input.string()));
        if (decodeToTime) append(args, seekTo(time));
        append(args, {"-map", "0:v:0", "-frames:v", "1"});
        if (options.maxHeight) append(args, {"-vf", heightScale(*options.maxHeight)});
        // "-update" writes the one name as it stands, '%' and all.
        append(args, {"-c:v", "png", "-f", "image2", "-update", "1", absolutePath(request.output)});
        return args;
    };
    try {
        auto result = MediaProcess::run(ffmpeg, frameArgs(false), cancel);
        if (result.status != 0) throw ranFailed(framesFailed, result);
        // A fast seek can land before a stream's first timestamp (flv, raw
        // MPEG video) and give no frame; decoding up to the time finds it.
        if (MediaFiles::size(request.output) <= 0 && time > 0) {
            result = MediaProcess::run(ffmpeg, frameArgs(true), cancel);
            if (result.status != 0) throw ranFailed(framesFailed, result);
        }
        // A zero exit code does not prove that a picture was written, so the file's size has the
        // last word. The second run is skipped at time 0, where both argument lists are the same.
        if (MediaFiles::size(request.output) <= 0) throw MediaFailure(framesFailed);
    } catch (...) {
        MediaFiles::removePartial({request.output});
        throw;
    }
    progress.report(1);
    return {request.output};
}

// Lets the image layer read and save the picture, and asks ffmpeg for a PNG copy only if the input
// is unreadable to it. Other outcomes are not retried, since decoding the picture differently
// would not supply a missing encoder.
std::vector<fs::path> FFmpegEngine::imageToHEIC(const fs::path& ffmpeg, const ConvertRequest& request,
                                                MediaProgress& progress, CancelToken& cancel) {
    const auto& image = request.options.image;
    const auto& media = request.options.media;
    // The image options' quality goes first, then the media options', then 85, held between 0 and
    // 100. Stripping metadata is done if either set of options asks for it.
    const int quality = std::clamp(image && image->quality ? *image->quality
                                   : media && media->quality ? *media->quality
                                                             : 85,
                                   0, 100);
    const bool strip = (image && image->stripMetadata) || (media && media->stripMetadata);
    const auto opened = [&] { progress.report(0.5); };

    cancel.check();
    auto outcome = ImageHEIC::save(request.input, request.output, quality, strip, opened);
    if (outcome == ImageHEIC::Outcome::unreadable) {
        cancel.check();
        FileIO::makeFolders(request.work);
        const fs::path decoded = request.work / ("decoded-" + MediaTools::tag() + ".png");
        std::vector<std::string> args = quietStart();
        append(args, FFmpegRender::userInput(MediaTools::plainNamedStill(request.input, request.work).string()));
        // Takes one frame only, so an input with several pictures still gives a single still.
        append(args, {"-frames:v", "1", "-c:v", "png", "-f", "image2", "-update", "1", absolutePath(decoded)});
        const auto result = MediaProcess::run(ffmpeg, args, cancel);
        if (result.status != 0) throw ranFailed(unreadableImage, result);
        outcome = ImageHEIC::save(decoded, request.output, quality, strip, opened);
    }
    // Looks at the outcome of the last attempt, so unreadable here means that the PNG made by
    // ffmpeg could not be read either.
    switch (outcome) {
    case ImageHEIC::Outcome::written: break;
    case ImageHEIC::Outcome::unreadable: throw MediaFailure(unreadableImage);
    case ImageHEIC::Outcome::noEncoder: throw MediaFailure(noHEICWriter);
    case ImageHEIC::Outcome::failed:
        MediaFiles::removePartial({request.output});
        throw MediaFailure(heicFailed);
    }
    progress.report(1);
    return {request.output};
}

// Copies one text track into a subtitle file. The checks for a track and its kind come before
// ffmpeg is run, so each has its own message and leaves the output alone.
std::vector<fs::path> FFmpegEngine::extractSubtitle(const fs::path& ffmpeg, const ConvertRequest& request,
                                                    const MediaOptions& options, MediaProgress& progress,
                                                    CancelToken& cancel) {
    const auto streams = MediaProbe::probe(request.input, cancel).subtitleStreams();
    if (streams.empty()) throw MediaFailure(noSubtitles);
    const int last = static_cast<int>(streams.size()) - 1;
    // Counts among subtitle streams only, from 0, as the 0:s:n selector below does. A number out
    // of range picks the nearest track: of three tracks, 7 means index 2.
    const int n = std::clamp(options.subtitleTrack.value_or(0), 0, last);
    // These codecs store bitmaps, so there is no text to convert without recognising the
    // characters.
    static const std::set<std::string> pictures{"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle", "xsub"};
    if (pictures.count(streams[static_cast<std::size_t>(n)].codec)) throw MediaFailure(pictureSubtitles);
    const std::string target = request.edge.to.raw;
    // One word serves as encoder and as output format, since ffmpeg uses the same name for both.
    // Targets other than ass and vtt are written as srt.
    const std::string c = target == "ass" ? "ass" : target == "vtt" ? "webvtt" : "srt";

    std::vector<std::string> args = quietStart();
    append(args, FFmpegRender::userInput(request.input.string()));
    append(args, {"-map", "0:s:" + Numbers::decimal(n), "-c:s", c, "-f", c, absolutePath(request.output)});
    try {
        const auto result = MediaProcess::run(ffmpeg, args, cancel);
        if (result.status != 0) throw ranFailed(subtitleFailed, result);
    } catch (...) {
        MediaFiles::removePartial({request.output});
        throw;
    }
    progress.report(1);
    return {request.output};
}

// Groups the pictures by extension, links the largest group under consecutive numbers and renders
// the links as one video through transcode.
std::vector<fs::path> FFmpegEngine::sequenceToVideo(const fs::path& ffmpeg, const ConvertRequest& request,
                                                    const MediaOptions& options, MediaProgress& progress,
                                                    CancelToken& cancel) {
    static const std::set<std::string> pictureTypes{"png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp"};
    // Regular files only: a link could lead the sequence out of the folder.
    std::map<std::string, std::vector<std::string>> groups;
    for (const ListedFile& file : listFiles(request.input, false, fs::path())) {
        const std::string name = file.url.filename().string();
        const std::string ext = Unicode::lowercase(extensionOf(file.url));
        // Extensions are compared in lower case, so A.JPG and b.jpg share a group, while jpg and
        // jpeg count as two.
        if (pictureTypes.count(ext)) groups[ext].push_back(name);
    }
    // Ties go to the first extension in code-point order.
    const std::pair<const std::string, std::vector<std::string>>* chosen = nullptr;
    for (const auto& group : groups)
        if (!chosen || group.second.size() > chosen->second.size()) chosen = &group;
    if (!chosen) throw MediaFailure(noPictures);
    std::vector<std::string> names = chosen->second;
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalOrder::less(a, b); });
    const std::string& ext = chosen->first;

    // ffmpeg's picture pattern needs numbers without large gaps, which the folder's own names may
    // not have. Links give it such names without copying the pictures.
    const fs::path links = request.work / ("seq-" + MediaTools::tag());
    fs::create_directories(links);
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string number = Numbers::decimal(static_cast<std::int64_t>(k + 1));
        // Pads to six digits as %06d does: 12 becomes 000012. A longer number is left as it is,
        // which the pattern also accepts.
        number.insert(0, number.size() < 6 ? 6 - number.size() : 0, '0');
        // The link's target is absolute because a relative one would be looked up from the links
        // folder. The extension is the group's lower-case one, so that every link fits the one
        // pattern.
        fs::create_symlink(fs::path(absolutePath(request.input)) / names[k], links / (number + "." + ext));
    }

    const double r = options.frameRate && *options.frameRate > 0 ? *options.frameRate : 24;
    const MediaInfo first = MediaProbe::probe(links / ("000001." + ext), cancel);
    // Describes the whole sequence from its first picture, with the length taken from count and
    // rate: 48 pictures at 24 per second last 2 seconds. The attached-picture mark is cleared so
    // that the stream is described as ordinary video.
    MediaInfo sequence;
    sequence.duration = static_cast<double>(names.size()) / r;
    sequence.formatName = first.formatName;
    sequence.bitRate = first.bitRate;
    sequence.size = first.size;
    for (MediaStream stream : first.streams) {
        stream.frameRate = r;
        stream.isAttachedPicture = false;
        sequence.streams.push_back(std::move(stream));
    }
    MediaOptions rest = options;
    // The rate is already given to the input through -framerate below, so it is not asked for
    // again as an output option.
    rest.frameRate.reset();
    // Only the folder is escaped; the % of %06d has to stay single to work as the frame number.
    const std::string pattern = escapePercent(absolutePath(links)) + "/%06d." + ext;
    return transcode(
        ffmpeg, pattern, request.output, rest, request.work, progress, cancel,
        [r](FFmpegRender& render) {
            // The input options that make ffmpeg read the pattern as numbered pictures, starting
            // at 1 like the links.
            render.inputArgs = {"-framerate", Numbers::fixedDigits(r, 3), "-start_number", "1", "-f", "image2"};
        },
        sequence);
}

} // namespace KestCore
