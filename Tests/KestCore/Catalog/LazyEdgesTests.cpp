// test-label: fixed-start
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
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

// Where several recipes of a tool serve the same edge, the first in the
// catalogue keeps it, and only the SVG recipe's edges take image sources.
TEST(LazyEdges, TheFirstRecipeOfAToolKeepsEachEdge) {
    // Every worker landed and every program present, so no edge is held back.
    RecipeWorkers workers;
    const auto none = [](const WorkerCall&) {};
    workers.drawings = workers.unpack = workers.photosPDF = workers.renderImage = none;
    workers.renderPDF = workers.structured = workers.writeJSON = none;
    workers.runTool = [](const WorkerCall& call) { return call.output; };
    workers.imageWritable = workers.toolPresent = [](const std::string&) { return true; };
    workers.cutoutReady = workers.ocrReady = [] { return true; };
    RecipeWorkers::Scope scope(std::move(workers));
    const FormatRegistry& formats = FormatRegistry::shared();
    for (const auto& engine : LegacyEngines::toolEngines(formats)) {
        SCOPED_TRACE(engine->id());
        std::set<std::string> keys;
        for (const auto& edge : engine->edges()) {
            const std::string mode(EdgeModes::raw(edge.mode));
            const std::string key = edge.from.raw + ">" + edge.to.raw + ">" + mode;
            EXPECT_TRUE(keys.insert(key).second) << key;
            std::string first;
            for (const Recipe& recipe : Recipe::catalog()) {
                if (recipe.tool != engine->tool() || LegacyEngines::role(recipe).kind != LegacyEngines::RoleKind::conversion)
                    continue;
                // A built-in picture recipe this machine cannot write serves nothing.
                if (recipe.tool.empty() && recipe.id.rfind("image-", 0) == 0 && !recipe.available()) continue;
                const bool ocr = recipe.id.size() >= 3 && recipe.id.compare(recipe.id.size() - 3, 3, "ocr") == 0;
                if ((ocr ? EdgeMode::ocr : EdgeMode::convert) != edge.mode) continue;
                if (LegacyEngines::outputFormat(recipe, formats) != edge.to) continue;
                const auto from = LegacyEngines::inputFormats(recipe, formats);
                if (std::find(from.begin(), from.end(), edge.from) == from.end()) continue;
                first = recipe.id;
                break;
            }
            EXPECT_EQ(engine->recipeFor().at(key), first) << key;
            EXPECT_EQ(edge.imageSources.has_value(), first == "image-svg") << key;
        }
        EXPECT_EQ(keys.size(), engine->recipeFor().size());
    }
}

// The recipes of one list share it: a recipe changed on its own keeps the
// others' list, and each list, shared or not, is named as its own.
TEST(LazyEdges, RecipesOfOneListShareItAndEachListIsNamedAsItsOwn) {
    const Recipe* png = Recipe::find("image-png");
    const Recipe* svg = Recipe::find("image-svg");
    ASSERT_TRUE(png && svg);
    EXPECT_EQ(png->inputs.shared(), svg->inputs.shared());

    Recipe changed = *png;
    changed.inputs.insert("zzz");
    EXPECT_EQ(png->inputs.count("zzz"), 0u);
    EXPECT_EQ(changed.inputs.size(), png->inputs.size() + 1);

    const FormatRegistry& formats = FormatRegistry::shared();
    const auto shared = LegacyEngines::inputFormats(*png, formats);
    ASSERT_FALSE(shared.empty());
    struct Case {
        const char* name;
        InputSet inputs;
        std::vector<FormatID> expected;
    };
    const Case cases[] = {
        {"a list of its own", {"pdf", "png"}, {FormatID("pdf"), FormatID("png")}},
        {"an equal list made apart", InputSet(png->inputs.names()), shared},
        {"the shared list changed", changed.inputs, shared},
        {"no list", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recipe recipe = *png;
        recipe.inputs = c.inputs;
        EXPECT_EQ(LegacyEngines::inputFormats(recipe, formats), c.expected);
    }
    EXPECT_EQ(LegacyEngines::inputFormats(*png, formats), shared);
}
