// test-label: fixed-start
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "Support/FakeEngines.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <utility>

using namespace KestCore;

namespace {

RoutePlanner plannerOver(const EngineRegistry& registry, std::vector<ConversionEngineRef> engines) {
    return RoutePlanner(std::move(engines), FormatRegistry::shared(),
                        [&registry](std::string_view id) { return registry.priority(id); });
}

// Every pair of a source and the same format a built-in preset can ask for.
std::set<std::pair<FormatID, EdgeMode>> sameFormatRequests() {
    std::set<FormatID> known;
    for (const auto& info : FormatRegistry::shared().formats()) known.insert(info.id);
    std::set<std::pair<FormatID, EdgeMode>> requests;
    for (const Preset& preset : BuiltInPresets::all()) {
        if (preset.kind != PresetKind::convert || preset.recipe || preset.batch) continue;
        for (const FormatID& source : known) {
            const PlannerTarget asked = plannerTarget(preset, source);
            if (asked.format == source) requests.insert({source, asked.mode});
        }
    }
    return requests;
}

} // namespace

// A request from a format to itself is answered before the edges are
// indexed; for every preset's such request the answer is the indexed one,
// with every engine usable and with the first answer's engine missing.
TEST(SameFormatRoutes, EveryPresetPlansBeforeTheIndexAsWithIt) {
    const auto registry = EngineCatalog::standard();
    const auto engines = registry->all();
    const RoutePlanner indexed = plannerOver(*registry, engines);
    (void)indexed.targets(FormatID("pdf"), EdgeMode::convert); // indexes it
    const auto requests = sameFormatRequests();
    ASSERT_GT(requests.size(), 10u);
    int answered = 0;
    for (const auto& [format, mode] : requests) {
        SCOPED_TRACE(format.raw + " " + std::string(EdgeModes::raw(mode)));
        const auto expected = indexed.plan(format, format, mode);
        EXPECT_EQ(plannerOver(*registry, engines).plan(format, format, mode), expected);
        if (!expected) continue;
        ++answered;
        const std::string missing = expected->steps.front().engineID();
        const std::set<std::string> others = [&] {
            std::set<std::string> ids;
            for (const auto& engine : engines)
                if (engine->id() != missing) ids.insert(engine->id());
            return ids;
        }();
        EXPECT_EQ(plannerOver(*registry, engines).plan(format, format, mode, others),
                  indexed.plan(format, format, mode, others));
    }
    EXPECT_GT(answered, 5);
}

// The rule the early answer rests on: no edge of the catalogue costs less
// than nothing.
TEST(SameFormatRoutes, NoEdgeOfTheCatalogueHasANegativeCost) {
    for (const auto& engine : EngineCatalog::standard()->all()) {
        SCOPED_TRACE(engine->id());
        for (const auto& edge : engine->edges()) EXPECT_GE(edge.cost, 0) << edge.from.raw << ">" << edge.to.raw;
    }
}

// An engine that counts how often a planner asks for its edges.
class CountedEngine : public KestTest::FakeEngine {
public:
    CountedEngine(std::string id, std::string_view edgeText)
        : FakeEngine(std::move(id), KestTest::fakeEngine("", edgeText)->edges()) {}
    const std::vector<ConversionEdge>& edges() const override {
        ++asked;
        return FakeEngine::edges();
    }
    mutable std::atomic<int> asked{0};
};

// Once an engine's own edge costs no more than the next engine's rank, the
// engines of later ranks are not asked for their edges at all.
TEST(SameFormatRoutes, EnginesOfALaterRankThanTheBestEdgeAreNotAsked) {
    const auto late = std::make_shared<CountedEngine>("late", "pdf>pdf 0");
    const auto first = KestTest::fakeEngine("first", "pdf>pdf 0");
    const auto second = KestTest::fakeEngine("second", "pdf>pdf 10");
    const auto rank = [](std::string_view id) { return id == "first" ? 0 : id == "second" ? 1 : 9; };
    const RoutePlanner planner({late, first, second}, FormatRegistry::shared(), rank);
    const auto route = planner.plan(FormatID("pdf"), FormatID("pdf"), EdgeMode::convert);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->steps.front().engineID(), "first");
    EXPECT_EQ(route->cost, 0);
    EXPECT_EQ(late->asked, 0);
    // Without the first engine the second's edge (10 + 1) costs more than
    // the late one's rank, so the late one is asked, and its edge (0 + 9) wins.
    const RoutePlanner without({late, second}, FormatRegistry::shared(), rank);
    const auto other = without.plan(FormatID("pdf"), FormatID("pdf"), EdgeMode::convert);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->steps.front().engineID(), "late");
    EXPECT_EQ(other->cost, 9);
    EXPECT_EQ(late->asked, 1);
}
