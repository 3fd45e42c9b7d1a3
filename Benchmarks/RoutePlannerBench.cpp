// What it measures: route planning over a synthetic catalogue shaped like the
// standard one (about 45 engines: an ffmpeg-like media matrix of about 65 x 40
// formats, an image matrix of 70 x 30, document and data engines, and the
// special-mode edges). PlanEverySource plans every source format against a
// sample of targets and reports the median and 99th percentile of one plan()
// call; Targets lists the reachable formats of each source; BuildPlanner is
// the cost of taking a planner for a job. Goal: median <= 200 us, p99 <= 1 ms.
// Run: build/bench-RoutePlannerBench
#include "KestCore/Kernel/Model/EngineRegistry.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace KestCore;

namespace {

class SyntheticEngine : public ConversionEngine {
public:
    SyntheticEngine(std::string id, std::vector<ConversionEdge> edges) : id_(std::move(id)), edges_(std::move(edges)) {}
    std::string id() const override { return id_; }
    std::string name() const override { return id_; }
    // Returns a reference into the engine, so a caller may use it only while the engine is alive.
    const std::vector<ConversionEdge>& edges() const override { return edges_; }
    // Constantly ready, so results do not depend on which programs the machine has installed.
    EngineStatus status() const override { return EngineStatus::ready(); }
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction&,
                                               CancelToken&) const override {
        // Hands back the requested path without creating a file; the benchmarks here plan routes
        // and do not convert.
        return {request.output};
    }

private:
    std::string id_;
    std::vector<ConversionEdge> edges_;
};

// Returns the first `count` formats in list order, skipping read-only ones when `writable` is set.
// Skipped formats do not use up the count, and a shorter list simply gives fewer. Since the cut is
// made from the front, the order of a joined list decides what survives.
std::vector<FormatID> take(const std::vector<FormatID>& list, size_t count, bool writable) {
    std::vector<FormatID> out;
    for (const auto& id : list) {
        if (out.size() == count) break;
        if (!writable || !FormatRegistry::shared().isReadOnly(id)) out.push_back(id);
    }
    return out;
}

std::vector<FormatID> family(FormatFamily f) { return FormatRegistry::shared().formatsIn(f); }

// Takes `a` by value so that it can be extended and returned while the caller's list stays as it
// was. Duplicates are kept.
std::vector<FormatID> join(std::vector<FormatID> a, const std::vector<FormatID>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The fixture all three benchmarks share. `sources` is derived from the registered edges, so it
// follows any engine added below, while `targets` is a fixed sample.
struct Catalogue {
    std::shared_ptr<EngineRegistry> registry;
    std::vector<FormatID> sources;
    std::vector<FormatID> targets;
};

const Catalogue& catalogue() {
    // Built once, on the first call, and kept until the program ends. The benchmarks call
    // catalogue() before their timed loops, so this work stays out of the figures.
    static const Catalogue made = [] {
        auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
        auto add = [&](std::string id, std::vector<ConversionEdge> edges) {
            registry->register_(std::make_shared<const SyntheticEngine>(std::move(id), std::move(edges)));
        };
        // The counterpart of join() for edges: it lets one engine carry several matrices with
        // different modes or formats.
        auto cat = [](std::vector<ConversionEdge> a, const std::vector<ConversionEdge>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        // Video comes before audio, so a limited take() reaches audio formats only after the video
        // ones are used up. The caption engine's 40 sources are therefore the front part of the 65
        // that the media matrix reads.
        const auto media = join(family(FormatFamily::video), family(FormatFamily::audio));
        const auto images = family(FormatFamily::image);
        const auto pngJpg = std::vector<FormatID>{"png", "jpg"};
        const auto docs = join(family(FormatFamily::document), family(FormatFamily::text));

        // 23 visual engines.
        add("visual.image", ConversionEdge::matrix(take(images, 70, false), take(images, 30, true), 1));
        add("visual.pdf", cat(ConversionEdge::matrix({"pdf"}, take(images, 8, true), 2),
                              ConversionEdge::matrix(take(images, 30, false), {"pdf"}, 2)));
        add("visual.webp", ConversionEdge::matrix(take(images, 20, false), {"webp"}, 1));
        add("visual.metadata.imageio",
            ConversionEdge::matrix(take(images, 25, true), take(images, 25, true), 1, EdgeMode::metadata));
        add("visual.ocr.tesseract", cat(ConversionEdge::matrix(pngJpg, {"txt", "pdf", "docx"}, 3, EdgeMode::ocr),
                                        ConversionEdge::matrix({"pdf"}, {"pdf"}, 3, EdgeMode::ocr, true)));
        add("visual.upscale", ConversionEdge::matrix(pngJpg, pngJpg, 5, EdgeMode::upscale));
        add("visual.frames", ConversionEdge::matrix({"gif", "webp"}, {FormatID::folder}, 2, EdgeMode::frames));
        add("visual.motion", ConversionEdge::matrix({"heic", "jpg"}, {"mp4"}, 2, EdgeMode::motionPhoto));
        add("visual.live", ConversionEdge::matrix({"heic"}, {"mov"}, 2, EdgeMode::livePhoto));
        add("visual.translate", ConversionEdge::matrix(pngJpg, pngJpg, 4, EdgeMode::translate));
        add("visual.svg", ConversionEdge::matrix({"svg", "eps", "ai"}, {"png", "pdf"}, 2));
        add("visual.trace", ConversionEdge::matrix(pngJpg, {"svg"}, 4, EdgeMode::convert, false, true));
        add("visual.raw", ConversionEdge::matrix(FormatRegistry::shared().cameraRaw(), {"tiff", "jpg", "png"}, 2));
        add("visual.ico", ConversionEdge::matrix({"png"}, {"ico", "icns"}, 1));
        add("visual.apng", ConversionEdge::matrix({"png", "gif"}, {"apng"}, 1));
        add("visual.tiff", ConversionEdge::matrix({"tiff"}, {"pdf", "png"}, 1));
        add("visual.heif", ConversionEdge::matrix({"heic", "heif", "avif"}, {"jpg", "png"}, 1));
        add("visual.jxl", ConversionEdge::matrix({"jxl"}, {"png", "jpg"}, 1));
        add("visual.pdf.pages", ConversionEdge::matrix({"pdf"}, {FormatID::folder}, 3, EdgeMode::convert, true));
        add("visual.pdf.compress", ConversionEdge::matrix({"pdf"}, {"pdf"}, 2, EdgeMode::metadata));
        add("visual.exr", ConversionEdge::matrix({"exr", "hdr"}, {"png", "tiff"}, 1));
        add("visual.psd", ConversionEdge::matrix({"psd"}, {"png", "jpg", "tiff"}, 2));
        add("visual.dds", ConversionEdge::matrix({"dds", "tga"}, {"png"}, 1));
        // 3 media engines.
        add("ffmpeg", ConversionEdge::matrix(take(media, 65, false), take(media, 40, true), 5));
        add("subtitles", cat(ConversionEdge::matrix(family(FormatFamily::subtitle), family(FormatFamily::subtitle), 1),
                             ConversionEdge::matrix({"srt"}, {"srt"}, 3, EdgeMode::translate)));
        add("whisper", ConversionEdge::matrix(take(media, 40, false), {"srt", "vtt", "txt"}, 6, EdgeMode::caption));
        // 18 document engines.
        const char* docIDs[] = {"doc.rhwp",    "doc.hwpx",     "doc.markdown", "doc.native",      "doc.sheet",
                                "doc.ooxml",   "doc.data",     "doc.pandoc",   "doc.libreoffice", "doc.ebook",
                                "doc.archive", "doc.cad",      "doc.font",     "doc.geo",         "doc.model3d",
                                "doc.gcode",   "doc.pdf.text", "doc.translate"};
        // Parallel to docIDs: entry i gives the family of engine i, so both arrays must keep the
        // same order and the length of 18 that the loop uses.
        const FormatFamily docFamilies[] = {
            FormatFamily::hwp,         FormatFamily::hwp,          FormatFamily::text,    FormatFamily::document,
            FormatFamily::spreadsheet, FormatFamily::presentation, FormatFamily::data,    FormatFamily::document,
            FormatFamily::document,    FormatFamily::ebook,        FormatFamily::archive, FormatFamily::cad,
            FormatFamily::font,        FormatFamily::geo,          FormatFamily::model3d, FormatFamily::data,
            FormatFamily::pdf,         FormatFamily::text};
        for (size_t i = 0; i < 18; ++i) {
            auto own = family(docFamilies[i]);
            // "pdf" is appended last, so it becomes a target only if the family has fewer than 12
            // writable formats before it. The final flag is set for i = 0, 5, 10 and 15.
            auto edges = ConversionEdge::matrix(take(own, 20, false), take(join(own, {"pdf"}), 12, true), 4,
                                                EdgeMode::convert, i % 5 == 0);
            // Index 8 is doc.libreoffice, which gets a wide second matrix from the document and
            // text families. Inserting an engine earlier in the arrays would shift this index and
            // the 17 below.
            if (i == 8) edges = cat(edges, ConversionEdge::matrix(take(docs, 30, false), {"pdf", "docx"}, 6));
            if (i == 17)
                edges = cat(edges, ConversionEdge::matrix({"txt", "md"}, {"txt", "md"}, 3, EdgeMode::translate));
            add(docIDs[i], std::move(edges));
        }
        // A recipe engine with restricted edges.
        auto legacy = ConversionEdge::matrix({"pdf", "png", "jpg"}, {"webp", "gif"}, 20);
        // All edges get the same set, including those that start at png, although png is not in
        // it. This gives the planner edges whose use depends on more than their own two formats.
        for (auto& edge : legacy) edge.originals = std::set<FormatID>{"pdf", "jpg"};
        add("legacy.tools", legacy);

        Catalogue c{registry, {}, {}};
        std::set<FormatID> seen;
        for (const auto& engine : registry->all())
            for (const auto& edge : engine->edges())
                if (seen.insert(edge.from).second) c.sources.push_back(edge.from);
        c.targets = {"png", "jpg", "webp", "pdf", "mp4", "mp3", "docx", "txt", "srt", "gif"};
        return c;
    }();
    return made;
}

// Half of the slots are plain conversion. Repeating an entry is how a mode gets more weight.
const EdgeMode sampleModes[] = {EdgeMode::convert, EdgeMode::convert, EdgeMode::convert,
                                EdgeMode::ocr,     EdgeMode::upscale, EdgeMode::caption};

} // namespace

static void BuildPlanner(benchmark::State& state) {
    const auto& c = catalogue();
    // Only planner() is inside the loop; the registry is already filled.
    for (auto _ : state) benchmark::DoNotOptimize(c.registry->planner());
}
BENCHMARK(BuildPlanner)->Unit(benchmark::kMicrosecond);

// Argument 0: every source format; 1: only the media formats (the widest fan-out).
static void PlanEverySource(benchmark::State& state) {
    const auto& c = catalogue();
    std::vector<FormatID> sources;
    for (const auto& source : c.sources) {
        // This local hides the family() helper inside the loop body.
        auto family = FormatRegistry::shared().familyOf(source);
        bool media = family == FormatFamily::video || family == FormatFamily::audio;
        if (state.range(0) == 0 || media) sources.push_back(source);
    }
    // The planner and the set of available ids are taken once, so the samples below cover plan()
    // alone.
    const auto planner = c.registry->planner();
    const auto available = c.registry->snapshot().availableIDs();
    std::vector<double> micros;
    size_t routes = 0;
    for (auto _ : state) {
        // Each pass starts afresh, so the counters describe the last pass rather than a sum.
        // clear() keeps the capacity, which spares later passes the regrowth.
        micros.clear();
        routes = 0;
        for (const auto& source : sources)
            for (size_t t = 0; t < c.targets.size(); ++t) {
                // Picks the mode without randomness, so each pass does the same work. A source
                // whose raw text has 3 characters gets slot 3 (ocr) for t = 0, slot 4 (upscale)
                // for t = 1 and slot 0 (convert) for t = 3. Ten consecutive targets cover all six
                // slots.
                const EdgeMode mode = sampleModes[(t + source.raw.size()) % std::size(sampleModes)];
                auto start = std::chrono::steady_clock::now();
                auto route = planner.plan(source, c.targets[t], mode, available);
                auto end = std::chrono::steady_clock::now();
                // Adds 1 if a route was found. Failed searches are timed too, so `plans` can
                // exceed `routes`.
                routes += route.has_value();
                benchmark::DoNotOptimize(route);
                micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            }
    }
    // The picks below are by position and need sorted samples, at least one of them. With 200
    // samples the median is index 100 and the 99th percentile index 198.
    std::sort(micros.begin(), micros.end());
    state.counters["plans"] = static_cast<double>(micros.size());
    state.counters["routes"] = static_cast<double>(routes);
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
    state.counters["sources"] = static_cast<double>(sources.size());
    state.counters["engines"] = static_cast<double>(c.registry->all().size());
}
// One iteration is a full pass over sources and targets, so the count is fixed at five. The
// library's own time also includes the clock reads and bookkeeping; the `_us` counters hold the
// time per plan.
BENCHMARK(PlanEverySource)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

static void Targets(benchmark::State& state) {
    const auto& c = catalogue();
    const auto planner = c.registry->planner();
    size_t i = 0, reached = 0;
    for (auto _ : state) {
        // One source per iteration, in rotation, so the time is an average over narrow and wide
        // sources.
        auto list = planner.targets(c.sources[i++ % c.sources.size()], EdgeMode::convert);
        reached += list.size();
        benchmark::DoNotOptimize(list);
    }
    // An average over iterations: if the run stops partway through a round, the sources at the
    // front weigh slightly more.
    state.counters["reached_per_source"] = static_cast<double>(reached) / static_cast<double>(state.iterations());
}
BENCHMARK(Targets)->Unit(benchmark::kMicrosecond);
