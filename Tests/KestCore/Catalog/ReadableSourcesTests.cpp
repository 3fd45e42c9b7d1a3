// test-label: fixed-start
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaTestSupport.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Model/RoutePlanner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace KestCore;

namespace {

// Every format of the registry, the folder, and names no engine can know.
std::vector<FormatID> everyFormat() {
    std::vector<FormatID> all;
    for (const auto& info : FormatRegistry::shared().formats()) all.push_back(info.id);
    for (const char* odd : {"", "no-such-format", "PDF", ".pdf", "jpeg", "tif"}) all.emplace_back(odd);
    all.push_back(FormatID::folder);
    return all;
}

// The planner passes over an engine that says it cannot read a format, so
// such an engine must have no edge from it. The other way round only costs
// time (a table made and searched for nothing), and a table that leaves out
// what the installed programs cannot write may hold none where the engine
// said it might; that is for the benchmarks.
void expectNoEdgeWhereNotRead(const ConversionEngine& engine, const std::vector<FormatID>& formats) {
    SCOPED_TRACE(engine.id());
    std::set<FormatID> sources;
    for (const ConversionEdge& edge : engine.edges()) sources.insert(edge.from);
    for (const FormatID& format : formats)
        if (!engine.mayRead(format)) EXPECT_FALSE(sources.count(format)) << "an edge from '" << format.raw << "'";
}

// Hands the planner one engine and counts how often its edges are asked for.
class Watched : public ConversionEngine {
public:
    explicit Watched(ConversionEngineRef engine) : engine_(std::move(engine)) {}
    std::string id() const override { return engine_->id(); }
    std::string name() const override { return engine_->name(); }
    const std::vector<ConversionEdge>& edges() const override {
        ++asked;
        return engine_->edges();
    }
    bool mayRead(const FormatID& format) const override { return engine_->mayRead(format); }
    EngineStatus status() const override { return engine_->status(); }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override {
        return engine_->convert(request, progress, cancel);
    }
    mutable std::atomic<int> asked{0};

private:
    ConversionEngineRef engine_;
};

} // namespace

TEST(ReadableSources, NoEngineOfTheCatalogueHasAnEdgeFromAFormatItSaysItCannotRead) {
    const auto formats = everyFormat();
    const auto engines = EngineCatalog::standard()->all();
    ASSERT_GT(engines.size(), 20u);
    for (const auto& engine : engines) expectNoEdgeWhereNotRead(*engine, formats);
}

// FFmpeg answers from its rules alone: the encoder list it needs for its
// table is never asked for, whatever the format.
TEST(ReadableSources, FFmpegSaysWhatItReadsWithoutRunningFFmpeg) {
    MediaTest::Places places;
    const fs::path runs = places.folder / "runs.txt";
    places.script("Engines/ffmpeg/bin/ffmpeg", "echo \"$@\" >> '" + runs.string() + "'");
    const FFmpegEngine engine(places.locator());
    struct Case {
        const char* format;
        bool read;
    };
    for (const Case& c : {Case{"pdf", false}, Case{"docx", false}, Case{"", false}, Case{"mp4", true},
                          Case{"wav", true}, Case{"gif", true}, Case{"folder", true}}) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(engine.mayRead(FormatID(c.format)), c.read);
    }
    EXPECT_FALSE(fs::exists(runs));
    expectNoEdgeWhereNotRead(engine, everyFormat());
    EXPECT_TRUE(fs::exists(runs)); // the table did ask
}

// A PDF into itself asks for the edges of the engines that read PDFs, and of
// no other, and takes the route the indexed planner takes.
TEST(ReadableSources, APdfIntoItselfAsksOnlyTheEnginesThatReadPdfs) {
    const auto registry = EngineCatalog::standard();
    std::vector<ConversionEngineRef> engines;
    std::vector<std::shared_ptr<const Watched>> watched;
    for (const auto& engine : registry->all()) {
        watched.push_back(std::make_shared<const Watched>(engine));
        engines.push_back(watched.back());
    }
    const auto rank = [&](std::string_view id) { return registry->priority(id); };
    const RoutePlanner planner(engines, FormatRegistry::shared(), rank);
    const FormatID pdf("pdf");
    const auto route = planner.plan(pdf, pdf, EdgeMode::convert);
    ASSERT_TRUE(route);
    int skipped = 0;
    for (const auto& engine : watched) {
        SCOPED_TRACE(engine->id());
        if (engine->mayRead(pdf)) continue;
        ++skipped;
        EXPECT_EQ(engine->asked, 0);
    }
    EXPECT_GT(skipped, 0);
    const auto ffmpeg = std::find_if(watched.begin(), watched.end(), [](const auto& e) { return e->id() == "ffmpeg"; });
    ASSERT_NE(ffmpeg, watched.end());
    EXPECT_EQ((*ffmpeg)->asked, 0);

    const RoutePlanner indexed(registry->all(), FormatRegistry::shared(), rank);
    (void)indexed.targets(pdf, EdgeMode::convert);
    const auto expected = indexed.plan(pdf, pdf, EdgeMode::convert);
    ASSERT_TRUE(expected);
    EXPECT_EQ(route->engineIDs(), expected->engineIDs());
    EXPECT_EQ(route->cost, expected->cost);
}
