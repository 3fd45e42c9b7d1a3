// test-label: fixed-start
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Catalog/LegacyEngines.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace KestCore;
using LegacyEngines::ToolEngine;

// A listing asks an engine its id, name and status: the edges are made only
// when a planner first asks, once however many threads ask together.
TEST(LazyEdges, AToolEngineMakesItsTableOnceWhenFirstAsked) {
    std::atomic<int> made{0};
    const ToolEngine engine("qpdf", [&] {
        ++made;
        ToolEngine::Table table;
        ConversionEdge edge;
        edge.from = FormatID("pdf");
        edge.to = FormatID("txt");
        edge.cost = 20;
        table.edges = {edge};
        table.edgeRecipes = {"pdf-text"};
        return table;
    });
    EXPECT_EQ(engine.id(), "legacy.qpdf");
    EXPECT_EQ(engine.name(), "qpdf");
    (void)engine.status();
    EXPECT_EQ(made, 0);

    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) askers.emplace_back([&] { (void)engine.edges(); });
    for (auto& asker : askers) asker.join();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(engine.recipeFor().at("pdf>txt>convert"), "pdf-text");
    EXPECT_EQ(made, 1);
}

// The standard catalogue's lazy engines plan as eager ones would: each tool
// engine offers the same edges as one built from the same recipes at once.
TEST(LazyEdges, TheStandardToolEnginesOfferWhatEagerOnesDo) {
    const FormatRegistry own(FormatRegistry::builtIn());
    const auto lazy = LegacyEngines::toolEngines(FormatRegistry::shared());
    const auto eager = LegacyEngines::toolEngines(own);
    ASSERT_EQ(lazy.size(), eager.size());
    ASSERT_FALSE(lazy.empty());
    for (std::size_t i = 0; i < lazy.size(); ++i) {
        SCOPED_TRACE(lazy[i]->id());
        EXPECT_EQ(lazy[i]->id(), eager[i]->id());
        EXPECT_EQ(lazy[i]->edges(), eager[i]->edges());
        EXPECT_EQ(lazy[i]->recipeFor(), eager[i]->recipeFor());
    }
}
