// test-label: layers
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Engines/Docs/Books/DocEbookEngine.hpp"
#include "KestCore/Engines/Docs/Fonts/DocFontEngine.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace KestCore;

namespace {

ConversionEdge edge(const char* from, const char* to) {
    ConversionEdge made;
    made.from = FormatID(from);
    made.to = FormatID(to);
    made.cost = 10;
    return made;
}

class CountingEngine : public TableEngine {
public:
    CountingEngine() : TableEngine("test.counting", "counting") {}
    std::vector<std::filesystem::path> convert(const ConvertRequest&, const ProgressAction&,
                                               CancelToken&) const override {
        return {};
    }
    mutable std::atomic<int> made{0};

protected:
    std::vector<ConversionEdge> edgeTable() const override {
        ++made;
        // Long enough that threads arriving together overlap while it is made.
        std::vector<ConversionEdge> list;
        for (int i = 0; i < 2000; ++i) list.push_back(edge("png", i % 2 ? "jpg" : "webp"));
        return list;
    }
};

RecipeWorkers imageWorkers() {
    RecipeWorkers workers;
    workers.renderImage = [](const WorkerCall&) {};
    return workers;
}

} // namespace

// The planner points into each engine's list for as long as it lives, so a
// second call must hand out that very list, not an equal new one.
TEST(EngineEdgeLists, EveryEngineOfTheCatalogueHandsOutOneList) {
    RecipeWorkers::Scope scope(imageWorkers());
    const auto registry = EngineCatalog::standard();
    std::size_t offering = 0;
    for (const auto& engine : registry->all()) {
        SCOPED_TRACE(engine->id());
        const std::vector<ConversionEdge>& first = engine->edges();
        const ConversionEdge* items = first.data();
        const std::size_t size = first.size();
        EXPECT_EQ(&first, &engine->edges());
        EXPECT_EQ(first.data(), items);
        EXPECT_EQ(first.size(), size);
        if (!first.empty()) ++offering;
    }
    EXPECT_GT(offering, 20u);
}

TEST(EngineEdgeLists, ATableAskedForByManyThreadsAtOnceIsMadeOnce) {
    const CountingEngine engine;
    std::atomic<bool> go{false};
    std::vector<const std::vector<ConversionEdge>*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            seen[i] = &engine.edges();
        });
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(engine.made, 1);
    for (const auto* list : seen) {
        EXPECT_EQ(list, seen.front());
        EXPECT_EQ(list->size(), 2000u);
    }
}

// Another set of workers gives another list; the one handed out before stays
// whole, since a planner made under the old set still reads it.
TEST(EngineEdgeLists, ARecipeEngineKeepsTheListOfAnEarlierSetOfWorkers) {
    const LegacyEngines::ToolEngine engine("", {edge("tiff", "png"), edge("jpg", "png")},
                                           {{"tiff>png>convert", "image-png"}, {"jpg>png>convert", "image-png"}});
    RecipeWorkers::Scope working(imageWorkers());
    const std::vector<ConversionEdge>& offered = engine.edges();
    ASSERT_EQ(offered.size(), 2u);
    {
        RecipeWorkers::Scope none{RecipeWorkers{}};
        EXPECT_TRUE(engine.edges().empty());
        EXPECT_EQ(offered.size(), 2u);
        EXPECT_EQ(offered.front(), edge("tiff", "png"));
    }
    // The earlier set is back in force, and with it its own list.
    EXPECT_EQ(&engine.edges(), &offered);
}

// `for (edge : DocFontEngine().edges())` reads the list after the engine is
// gone: such tables belong to the engine's kind, not to one engine.
TEST(EngineEdgeLists, AFixedTableOutlivesTheEngineThatGaveIt) {
    struct Case {
        const char* name;
        std::function<const std::vector<ConversionEdge>*()> list;
    };
    const Case cases[] = {
        {"font", [] { return &DocFontEngine().edges(); }},
        {"archive", [] { return &DocArchiveEngine().edges(); }},
        {"e-book", [] { return &DocEbookEngine().edges(); }},
        {"office", [] { return &LibreOfficeEngine().edges(); }},
        {"preferred office", [] { return &LibreOfficeEngine(true).edges(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ConversionEdge>* first = c.list();
        EXPECT_EQ(c.list(), first);
        EXPECT_FALSE(first->empty());
    }
    EXPECT_NE(&LibreOfficeEngine().edges(), &LibreOfficeEngine(true).edges());
}
