#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"

#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Engines/Media/Video/MotionPhotos.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <map>
#include <unordered_map>

namespace KestCore {

namespace {

constexpr const char* unsupported = "FFmpeg 엔진은 이 작업을 지원하지 않아요.";

bool contains(const std::vector<FormatID>& list, const FormatID& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

struct Rules {
    std::vector<ConversionEdge> edges;

    void add(const FormatID& from, const FormatID& to, int cost, EdgeMode mode = EdgeMode::convert,
             bool directOnly = false, std::optional<FormatSet> originals = std::nullopt) {
        edges.push_back(ConversionEdge{from, to, cost, mode, directOnly, std::nullopt, std::move(originals)});
    }
    // Each source against each target, a pair of one format skipped.
    void cross(const std::vector<FormatID>& sources, const std::vector<FormatID>& targets, int cost,
               bool directOnly = false, std::optional<FormatSet> originals = std::nullopt) {
        for (const FormatID& from : sources)
            for (const FormatID& to : targets)
                if (from != to) add(from, to, cost, EdgeMode::convert, directOnly, originals);
    }
    void same(const std::vector<FormatID>& outputs, const std::vector<FormatID>& inputs) {
        for (const FormatID& id : outputs)
            if (contains(inputs, id)) add(id, id, 10, EdgeMode::convert, true);
    }
    void each(const std::vector<FormatID>& sources, const FormatID& to, int cost, EdgeMode mode) {
        for (const FormatID& from : sources) add(from, to, cost, mode, true);
    }
};

std::vector<ConversionEdge> buildTable() {
    using namespace MediaFormats;
    Rules r;
    r.cross(videoInputs(), videoOutputs(), 10);
    r.same(videoOutputs(), videoInputs());
    r.cross(videoInputs(), audioOutputs(), 10, false,
            FormatSet(std::set<FormatID>(videoInputs().begin(), videoInputs().end())));
    r.cross(audioInputs(), audioOutputs(), 10);
    r.same(audioOutputs(), audioInputs());
    for (const FormatID& from : videoInputs())
        for (const FormatID& to : animatedOutputs())
            if (from != to) r.add(from, to, 15);
    r.each(videoInputs(), "png", 12, EdgeMode::convert);
    r.each(videoInputs(), FormatID::folder, 15, EdgeMode::frames);
    r.cross(animatedInputs(), sequenceOutputs(), 12);
    for (const FormatID& to : sequenceOutputs()) r.add(FormatID::folder, to, 15, EdgeMode::convert, true);
    for (const FormatID& from : heicSources())
        if (from != FormatID("heic")) r.add(from, "heic", 14);
    r.cross(subtitleContainers(), subtitleTracks(), 12, true);
    for (const char* from : {"jpg", "jpeg", "heic"}) r.add(from, "mp4", 10, EdgeMode::motionPhoto, true);
    r.each(videoInputs(), "jpg", 15, EdgeMode::motionPhoto);
    r.each(videoInputs(), FormatID::folder, 15, EdgeMode::livePhoto);

    return ConversionEdge::distinct(std::move(r.edges));
}

} // namespace

const std::vector<ConversionEdge>& FFmpegEngine::allEdges() {
    static const std::vector<ConversionEdge> table = buildTable();
    return table;
}

std::vector<ConversionEdge> FFmpegEngine::registryEdges(const std::vector<ConversionEdge>& edges) {
    const FormatRegistry& registry = FormatRegistry::shared();
    std::vector<ConversionEdge> out;
    out.reserve(edges.size());
    // The table names a few hundred formats across thousands of edges.
    std::unordered_map<FormatID, std::optional<FormatID>> names;
    auto named = [&](const FormatID& id) -> std::optional<FormatID> {
        if (id == FormatID::folder) return id;
        auto [place, fresh] = names.try_emplace(id);
        if (fresh) place->second = registry.canonical(id.raw);
        return place->second;
    };
    // Edges share their sets of originals; each shared set is renamed once.
    std::optional<FormatSet> lastOriginals, lastRenamed;
    // The table comes in runs from one source, so each run names its source once.
    const FormatID* lastFrom = nullptr;
    std::optional<FormatID> from;
    for (const ConversionEdge& edge : edges) {
        if (!lastFrom || *lastFrom != edge.from) {
            lastFrom = &edge.from;
            from = named(edge.from);
        }
        auto to = named(edge.to);
        // The registry knows no such format, so no file could ever be routed here.
        if (!from || !to) continue;
        if (edge.from != edge.to && *from == *to) continue;
        ConversionEdge renamed{*from, *to, edge.cost, edge.mode, edge.directOnly, edge.imageSources, std::nullopt};
        if (edge.originals) {
            if (!lastOriginals || !lastOriginals->sharesBodyWith(*edge.originals)) {
                std::set<FormatID> known;
                for (const FormatID& id : *edge.originals)
                    if (auto name = named(id)) known.insert(*name);
                lastOriginals = edge.originals;
                lastRenamed = FormatSet(std::move(known));
            }
            renamed.originals = lastRenamed;
        }
        out.push_back(std::move(renamed));
    }
    return ConversionEdge::distinct(std::move(out));
}

const std::vector<ConversionEdge>& FFmpegEngine::edges() const {
    // A list once made is never replaced: planners keep pointing into it.
    static MediaLockedBox<std::map<std::string, std::vector<ConversionEdge>>> cache;
    const auto ffmpeg = MediaTools::ffmpeg(locator());
    const std::string key = ffmpeg ? ffmpeg->string() : std::string();
    if (const auto* hit = cache.with([&](auto& map) -> const std::vector<ConversionEdge>* {
            auto it = map.find(key);
            return it == map.end() ? nullptr : &it->second;
        }))
        return *hit;

    std::vector<ConversionEdge> offered;
    const std::set<std::string> encoders = ffmpeg ? MediaTools::encoders(*ffmpeg) : std::set<std::string>();
    if (encoders.empty()) {
        offered = allEdges();
    } else {
        // Thousands of edges lead to a few dozen targets: each target's encoders are asked about once.
        std::unordered_map<FormatID, bool> encodable;
        for (const ConversionEdge& edge : allEdges()) {
            if (edge.mode == EdgeMode::convert) {
                auto [place, fresh] = encodable.try_emplace(edge.to, true);
                if (fresh)
                    for (const std::string& name : MediaFormats::requiredEncoders(edge.to))
                        if (!name.empty() && !encoders.count(name)) place->second = false;
                if (!place->second) continue;
            }
            offered.push_back(edge);
        }
    }
    offered = registryEdges(offered);
    return *cache.with([&](auto& map) { return &map.try_emplace(key, std::move(offered)).first->second; });
}

EngineStatus FFmpegEngine::status() const {
    const ProgramLocator here = locator();
    if (!MediaTools::ffmpeg(here)) return MediaTools::ffmpegMissing();
    if (!MediaTools::ffprobe(here))
        return EngineStatus::missing("ffmpeg", "설치 필요: FFprobe가 없어요. FFmpeg를 다시 설치해 주세요.");
    return EngineStatus::ready();
}

FFmpegEngine::Operation FFmpegEngine::operation(const ConvertRequest& request) {
    const std::string input = request.input.string();
    const bool folderInput = (!input.empty() && input.back() == '/') || request.edge.from == FormatID::folder;
    const FormatID source = folderInput ? FormatID::folder : request.edge.from;
    const FormatID& target = request.edge.to;
    switch (request.edge.mode) {
    case EdgeMode::motionPhoto:
        return MediaFormats::isVideo(source) ? Operation::createMotionPhoto : Operation::extractMotionPhoto;
    case EdgeMode::livePhoto: return Operation::createLivePhoto;
    case EdgeMode::frames: return Operation::extractFrames;
    case EdgeMode::ocr:
    case EdgeMode::caption:
    case EdgeMode::translate:
    case EdgeMode::metadata:
    case EdgeMode::upscale: return Operation::unsupported;
    case EdgeMode::convert: break;
    }
    if (target == FormatID("heic") && !MediaFormats::isVideo(source)) return Operation::imageToHEIC;
    if (contains(MediaFormats::subtitleTracks(), target)) return Operation::extractSubtitle;
    if (target == FormatID("png") &&
        (MediaFormats::isVideo(source) || contains(MediaFormats::animatedInputs(), source)))
        return Operation::singleFrame;
    if (source == FormatID::folder) return Operation::sequenceToVideo;
    return Operation::transcode;
}

std::vector<fs::path> FFmpegEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                            CancelToken& cancel) const {
    const Operation chosen = operation(request);
    if (chosen == Operation::extractMotionPhoto) {
        // Bytes only: no ffmpeg needed.
        cancel.check();
        const auto reporter = MediaProgress::make(progress);
        return MotionPhotos::extract(request, *reporter, cancel);
    }
    const fs::path ffmpeg = MediaTools::requireFFmpeg(locator());
    cancel.check();
    FileIO::makeFolders(request.work);
    const auto reporter = MediaProgress::make(progress);
    const MediaOptions options = request.options.media.value_or(MediaOptions());
    switch (chosen) {
    case Operation::transcode:
        return transcode(ffmpeg, request.input, request.output, options, request.work, *reporter, cancel);
    case Operation::extractFrames: return extractFrames(ffmpeg, request, options, *reporter, cancel);
    case Operation::singleFrame: return singleFrame(ffmpeg, request, options, *reporter, cancel);
    case Operation::imageToHEIC: return imageToHEIC(ffmpeg, request, *reporter, cancel);
    case Operation::extractSubtitle: return extractSubtitle(ffmpeg, request, options, *reporter, cancel);
    case Operation::sequenceToVideo: return sequenceToVideo(ffmpeg, request, options, *reporter, cancel);
    case Operation::extractMotionPhoto: return MotionPhotos::extract(request, *reporter, cancel);
    case Operation::createMotionPhoto:
        return MotionPhotos::createAndroid(ffmpeg, request, options, *reporter, cancel);
    case Operation::createLivePhoto:
        return MotionPhotos::createLivePhoto(ffmpeg, request, options, *reporter, cancel);
    case Operation::unsupported: break;
    }
    throw MediaFailure(unsupported);
}

} // namespace KestCore
