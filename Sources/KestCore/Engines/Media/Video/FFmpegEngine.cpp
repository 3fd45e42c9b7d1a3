/*
 * Builds the list of FFmpeg conversions from a fixed set of rules and runs the one a request
 * picks. applyRules fills a numbered table once per process; registryEdges renames it to the
 * registry's formats and filters it, and edges() keeps one finished list per ffmpeg path. The same
 * rules, run in a mode that only marks sources, answer mayRead. For a request, operation() turns
 * the edge's mode, source and target into one operation, and convert() hands that to the matching
 * function with a progress reporter and the cancel token.
 */
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"

#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Engines/Media/Video/MotionPhotos.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

namespace KestCore {

namespace {

constexpr const char* unsupported = "FFmpeg 엔진은 이 작업을 지원하지 않아요.";

bool contains(const std::vector<FormatID>& list, const FormatID& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The table on small numbers: each format is named once and each set of
// originals kept once, so that filtering, renaming and dropping repeats at
// every start work on a few integers per edge; ConversionEdges are made only
// for the list handed out.
struct NumberedEdge {
    std::uint16_t from = 0, to = 0;
    std::uint16_t cost = 0;
    std::uint8_t originals = 0; // a place in the sets plus one; 0: no condition
    EdgeMode mode = EdgeMode::convert;
    bool directOnly = false;

    // Packs all six fields into one integer, so equal keys mean equal edges: from 3 to 5 at cost
    // 10 gives 3 | 5<<16 | 10<<32. Mode has bits 56 to 61, so its values must stay below 64 or
    // they run into directOnly at bit 62. Bit 63 stays clear, which keepFirst needs.
    std::uint64_t key() const {
        return std::uint64_t(from) | std::uint64_t(to) << 16 | std::uint64_t(cost) << 32 |
               std::uint64_t(originals) << 48 | std::uint64_t(mode) << 56 | std::uint64_t(directOnly) << 62;
    }
};

struct NumberedTable {
    std::vector<FormatID> names;
    std::vector<FormatSet> sets;
    std::vector<NumberedEdge> edges;

    // Moved to the end of `out` as soon as it is made: thousands of edges at every start.
    void append(std::vector<ConversionEdge>& out, const NumberedEdge& e) const {
        // The stored place is one too high on purpose: originals 1 reads sets[0], and 0 gives no
        // set at all, which is not the same as an empty set.
        out.push_back({names[e.from], names[e.to], e.cost, e.mode, e.directOnly, std::nullopt,
                       e.originals ? std::optional<FormatSet>(sets[e.originals - 1]) : std::nullopt});
    }
};

// The first of each run of equal edges, in their order.
void keepFirst(std::vector<NumberedEdge>& edges) {
    // A power of two, so that `slots - 1` works as a mask, and at least twice the edge count, so a
    // free slot always ends the probing below. Ten edges give 32 slots, since 16 is less than 20.
    std::size_t slots = 16;
    while (slots < 2 * edges.size()) slots *= 2;
    std::vector<std::uint64_t> table(slots, 0); // a key plus one; 0 is free
    std::size_t kept = 0;
    for (const NumberedEdge& edge : edges) {
        // Adding one keeps an all-zero edge apart from a free slot; it cannot wrap to 0 because
        // the key's top bit is never set.
        const std::uint64_t key = edge.key() + 1;
        std::size_t slot = (key * 0x9e3779b97f4a7c15ULL) >> 40 & (slots - 1);
        while (table[slot] != 0 && table[slot] != key) slot = (slot + 1) & (slots - 1);
        if (table[slot] == key) continue;
        table[slot] = key;
        // Compacts in place: `kept` never passes the edge being read, so no unread edge is
        // overwritten.
        edges[kept++] = edge;
    }
    edges.resize(kept);
}

// Gives each format the index it has in `names`, in order of first use. It holds a reference, so
// the vector must outlive it, and nothing else may add to that vector or the numbers stop
// matching.
struct Numbering {
    std::vector<FormatID>& names;
    std::unordered_map<FormatID, std::uint16_t> numbers{};

    std::uint16_t operator()(const FormatID& id) {
        auto [place, fresh] = numbers.try_emplace(id, static_cast<std::uint16_t>(names.size()));
        if (fresh) names.push_back(id);
        return place->second;
    }
};

// Returns the place plus one of an equal set, adding it if there is none, so the result is never
// 0. The first set kept gets 1. The eight-bit result leaves room for 255 different sets.
std::uint8_t keptSet(std::vector<FormatSet>& sets, FormatSet set) {
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (sets[i] == set) return static_cast<std::uint8_t>(i + 1);
    sets.push_back(std::move(set));
    return static_cast<std::uint8_t>(sets.size());
}

// Collects edges while the rules run. `number` refers to `table.names` in the same object, so
// `table` has to be declared first, and a copied or moved Rules would still number into the old
// one.
struct Rules {
    NumberedTable table;
    Numbering number{table.names};
    // Only which names are sources, for a question that needs no table.
    bool sourcesOnly = false;
    // Grown only as far as the highest source number seen, so it can be shorter than
    // `table.names`.
    std::vector<bool> isSource{};

    std::vector<std::uint16_t> numbers(const std::vector<FormatID>& list) {
        std::vector<std::uint16_t> out;
        out.reserve(list.size());
        for (const FormatID& id : list) out.push_back(number(id));
        return out;
    }
    std::uint8_t set(const std::vector<FormatID>& list) {
        return keptSet(table.sets, FormatSet(std::set<FormatID>(list.begin(), list.end())));
    }
    void add(std::uint16_t from, std::uint16_t to, int cost, EdgeMode mode = EdgeMode::convert, bool directOnly = false,
             std::uint8_t originals = 0) {
        // In this mode the target, cost and condition are ignored and no edge is stored.
        if (sourcesOnly) {
            if (isSource.size() <= from) isSource.resize(from + 1u, false);
            isSource[from] = true;
            return;
        }
        table.edges.push_back({from, to, static_cast<std::uint16_t>(cost), originals, mode, directOnly});
    }
    // Each source against each target, a pair of one format skipped.
    void cross(const std::vector<FormatID>& sources, const std::vector<FormatID>& targets, int cost,
               bool directOnly = false, std::uint8_t originals = 0) {
        // Marks each source once instead of once per target. With no targets it falls through to
        // the loops, which then add nothing, so such a source is not marked.
        if (sourcesOnly && !targets.empty()) {
            for (std::uint16_t from : numbers(sources)) add(from, from, cost);
            return;
        }
        const auto to = numbers(targets);
        for (std::uint16_t from : numbers(sources))
            for (std::uint16_t target : to)
                if (from != target) add(from, target, cost, EdgeMode::convert, directOnly, originals);
    }
    // Supplies the same-format edges that cross() leaves out, for formats found in both lists, and
    // marks them directOnly.
    void same(const std::vector<FormatID>& outputs, const std::vector<FormatID>& inputs) {
        for (const FormatID& id : outputs)
            if (contains(inputs, id)) add(number(id), number(id), 10, EdgeMode::convert, true);
    }
    void each(const std::vector<FormatID>& sources, const FormatID& to, int cost, EdgeMode mode) {
        const std::uint16_t target = number(to);
        for (std::uint16_t from : numbers(sources)) add(from, target, cost, mode, true);
    }
};

// The order here is the order of the edges in every list made from the table. Rules may overlap:
// fully equal edges are reduced to the first later on, but two that differ in cost, mode or any
// other field both stay.
void applyRules(Rules& r) {
    using namespace MediaFormats;
    r.cross(videoInputs(), videoOutputs(), 10);
    r.same(videoOutputs(), videoInputs());
    // These edges carry the video inputs as their set of originals, unlike the audio-to-audio
    // edges of the next rule, which have no condition.
    r.cross(videoInputs(), audioOutputs(), 10, false, r.set(videoInputs()));
    r.cross(audioInputs(), audioOutputs(), 10);
    r.same(audioOutputs(), audioInputs());
    r.cross(videoInputs(), animatedOutputs(), 15);
    r.each(videoInputs(), "png", 12, EdgeMode::convert);
    r.each(videoInputs(), FormatID::folder, 15, EdgeMode::frames);
    r.cross(animatedInputs(), sequenceOutputs(), 12);
    for (const FormatID& to : sequenceOutputs())
        r.add(r.number(FormatID::folder), r.number(to), 15, EdgeMode::convert, true);
    r.cross(heicSources(), {FormatID("heic")}, 14);
    r.cross(subtitleContainers(), subtitleTracks(), 12, true);
    for (const char* from : {"jpg", "jpeg", "heic"})
        r.add(r.number(from), r.number("mp4"), 10, EdgeMode::motionPhoto, true);
    r.each(videoInputs(), "jpg", 15, EdgeMode::motionPhoto);
    r.each(videoInputs(), FormatID::folder, 15, EdgeMode::livePhoto);
}

NumberedTable buildTable() {
    Rules r;
    applyRules(r);
    keepFirst(r.table.edges);
    // A member is not moved on return by itself; without std::move the whole table would be
    // copied. Only the table leaves, so the reference inside `number` goes away with `r`.
    return std::move(r.table);
}

const NumberedTable& numberedTable() {
    static const NumberedTable table = buildTable();
    return table;
}

// A table name under the registry's name; none for a format it lacks.
std::optional<FormatID> canonical(const FormatID& id) {
    // The folder is passed through without asking the registry, so folder edges survive the
    // renaming.
    if (id == FormatID::folder) return id;
    return FormatRegistry::shared().canonical(id.raw);
}

// The table under the format registry's names: aliases mapped, formats the
// registry lacks left out, edges made same-format or doubled dropped.
// `offered` says which of the table's edges to take.
template <class Offered> std::vector<ConversionEdge> registryEdges(const Offered& offered) {
    const NumberedTable& table = numberedTable();
    NumberedTable renamed;
    Numbering number{renamed.names};
    constexpr int unasked = -2, unknown = -1;
    // Registry answers by table number, filled in on first use, so a format is looked up at most
    // once for the edges and not at all when no offered edge names it.
    std::vector<int> names(table.names.size(), unasked);
    auto named = [&](std::uint16_t n) {
        int& name = names[n];
        if (name == unasked) {
            const auto id = canonical(table.names[n]);
            name = id ? number(*id) : unknown;
        }
        return name;
    };
    std::vector<std::uint8_t> sets(table.sets.size(), 0);
    for (std::size_t i = 0; i < table.sets.size(); ++i) {
        std::set<FormatID> known;
        for (const FormatID& id : table.sets[i])
            if (auto name = canonical(id)) known.insert(*name);
        // Sets that become equal after renaming share one number, which lets keepFirst see their
        // edges as equal. A set with no known name left becomes an empty set, not 0, so its edges
        // keep their condition.
        sets[i] = keptSet(renamed.sets, FormatSet(std::move(known)));
    }
    renamed.edges.reserve(table.edges.size());
    for (const NumberedEdge& edge : table.edges) {
        if (!offered(edge)) continue;
        const int from = named(edge.from), to = named(edge.to);
        // The registry knows no such format, so no file could ever be routed here.
        if (from == unknown || to == unknown) continue;
        // Drops an edge only when renaming made its ends equal. If formats 4 and 7 both become 2,
        // the edge 4 to 7 goes, while an edge 4 to 4 from same() stays.
        if (edge.from != edge.to && from == to) continue;
        NumberedEdge next = edge;
        next.from = static_cast<std::uint16_t>(from);
        next.to = static_cast<std::uint16_t>(to);
        next.originals = edge.originals ? sets[edge.originals - 1] : 0;
        renamed.edges.push_back(next);
    }
    // Needed again although the table has no repeats: two aliases of one source can now give the
    // same edge twice.
    keepFirst(renamed.edges);
    std::vector<ConversionEdge> out;
    out.reserve(renamed.edges.size());
    for (const NumberedEdge& edge : renamed.edges) renamed.append(out, edge);
    return out;
}

} // namespace

const std::vector<ConversionEdge>& FFmpegEngine::allEdges() {
    static const std::vector<ConversionEdge> list = [] {
        const NumberedTable& table = numberedTable();
        std::vector<ConversionEdge> edges;
        edges.reserve(table.edges.size());
        for (const NumberedEdge& edge : table.edges) table.append(edges, edge);
        return edges;
    }();
    return list;
}

const std::vector<ConversionEdge>& FFmpegEngine::edges() const {
    // A list once made is never replaced: planners keep pointing into it.
    static MediaLockedBox<std::map<std::string, std::vector<ConversionEdge>>> cache;
    const auto ffmpeg = MediaTools::ffmpeg(locator());
    // Without ffmpeg the key is the empty string, so that case has a cached list of its own.
    const std::string key = ffmpeg ? ffmpeg->string() : std::string();
    if (const auto* hit = cache.with([&](auto& map) -> const std::vector<ConversionEdge>* {
            auto it = map.find(key);
            return it == map.end() ? nullptr : &it->second;
        }))
        return *hit;

    const std::set<std::string> encoders = ffmpeg ? MediaTools::encoders(*ffmpeg) : std::set<std::string>();
    std::vector<ConversionEdge> offered;
    // Without a program, or with an encoder list that came back empty, nothing is filtered and
    // every edge the registry knows is offered.
    if (encoders.empty()) {
        offered = registryEdges([](const NumberedEdge&) { return true; });
    } else {
        // Thousands of edges lead to a few dozen targets: each target's encoders are asked about once.
        const NumberedTable& table = numberedTable();
        // Per table number of the target: -1 not asked yet, 0 an encoder is missing, 1 can be
        // written. The filter sees edges before renaming, so these are not the renamed numbers.
        std::vector<signed char> encodable(table.names.size(), -1);
        offered = registryEdges([&](const NumberedEdge& edge) {
            // Only plain conversions are checked against the encoders; frames, motion photo and
            // live photo edges are always offered.
            if (edge.mode != EdgeMode::convert) return true;
            signed char& known = encodable[edge.to];
            if (known < 0) {
                known = 1;
                // Every non-empty name must be present; a target with no required encoders stays
                // at 1.
                for (const std::string& name : MediaFormats::requiredEncoders(table.names[edge.to]))
                    if (!name.empty() && !encoders.count(name)) known = 0;
            }
            return known == 1;
        });
    }
    // The list was made outside the box, so two callers may both get here with one. try_emplace
    // keeps the first and both return that one; map nodes do not move, so the reference stays
    // valid as other paths are added.
    return *cache.with([&](auto& map) { return &map.try_emplace(key, std::move(offered)).first->second; });
}

// Answers from the rules and the registry alone, without looking for ffmpeg. It can therefore be
// true for a format whose edges are all filtered out of edges() for lack of encoders.
bool FFmpegEngine::mayRead(const FormatID& format) const {
    // The rules' sources under the names registryEdges gives them.
    static const std::set<FormatID> sources = [] {
        Rules r;
        r.sourcesOnly = true;
        applyRules(r);
        std::set<FormatID> out;
        for (std::size_t n = 0; n < r.isSource.size(); ++n)
            if (r.isSource[n])
                if (auto id = canonical(r.table.names[n])) out.insert(*id);
        return out;
    }();
    return sources.count(format) != 0;
}

// Names the first program missing, ffmpeg before ffprobe, using one locator for both lookups.
EngineStatus FFmpegEngine::status() const {
    const ProgramLocator here = locator();
    if (!MediaTools::ffmpeg(here)) return MediaTools::ffmpegMissing();
    if (!MediaTools::ffprobe(here))
        return EngineStatus::missing("ffmpeg", "설치 필요: FFprobe가 없어요. FFmpeg를 다시 설치해 주세요.");
    return EngineStatus::ready();
}

FFmpegEngine::Operation FFmpegEngine::operation(const ConvertRequest& request) {
    const std::string input = request.input.string();
    // Either sign is enough: a path ending in a slash counts as a folder even if the edge names
    // another source.
    const bool folderInput = (!input.empty() && input.back() == '/') || request.edge.from == FormatID::folder;
    const FormatID source = folderInput ? FormatID::folder : request.edge.from;
    const FormatID& target = request.edge.to;
    switch (request.edge.mode) {
    case EdgeMode::motionPhoto:
        // One mode serves both directions: a video source is made into a motion photo, while any
        // other source, such as jpg to mp4, has its video taken out.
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
    // From here the first match wins, so the special targets come before the general cases. A
    // video to heic is not caught here and goes on to the later tests; whatever none of them takes
    // is transcoded.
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
    // Handled before the program lookup, so this extraction works on a machine without ffmpeg.
    if (chosen == Operation::extractMotionPhoto) {
        // Bytes only: no ffmpeg needed.
        cancel.check();
        const auto reporter = MediaProgress::make(progress);
        return MotionPhotos::extract(request, *reporter, cancel);
    }
    const fs::path ffmpeg = MediaTools::requireFFmpeg(locator());
    // Checked before the work folder is made, so a job cancelled by now leaves no new folder
    // behind.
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
    case Operation::createMotionPhoto: return MotionPhotos::createAndroid(ffmpeg, request, options, *reporter, cancel);
    case Operation::createLivePhoto: return MotionPhotos::createLivePhoto(ffmpeg, request, options, *reporter, cancel);
    case Operation::unsupported: break;
    }
    // Reached for the modes that operation() maps to unsupported, by which time the work folder
    // already exists.
    throw MediaFailure(unsupported);
}

} // namespace KestCore
