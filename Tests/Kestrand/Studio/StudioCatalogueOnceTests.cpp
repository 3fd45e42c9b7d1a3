// test-label: fixed-start
// A starting studio asks what can run once: its show and its first activation, before the window
// has shown the catalogue, use the one its construction built. Once on screen, an activation, a
// section switch and an ended install ask again. On the offscreen platform, over a real desk.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QWindow>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults, {}, {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    QMainWindow window;
    Studio* studio = nullptr;
    // Every availability question, and the recipes reported missing at the next one.
    std::size_t asked = 0;
    std::set<std::string> missing;

    Bench() {
        KestCore::RecipeSetup::install();
        KestCore::UserDefaults::write(KestCore::Json{{"appearance", "라이트"}}, defaults);
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.available = [this](const KestCore::Recipe& recipe) {
            ++asked;
            return !missing.count(recipe.id);
        };
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 700);
    }
    ~Bench() { desk.stopAll(); }
    // One question per recipe is one build of the catalogue.
    std::size_t builds() const { return asked / KestCore::Recipe::catalog().size(); }
    bool exposed() { return window.windowHandle() && window.windowHandle()->isExposed(); }
    void activate() {
        window.activateWindow();
        ASSERT_TRUE(KestTest::pumpUntil([&] { return window.isActiveWindow(); })) << "the window never became active";
        // The window's widgets hear of it from the window, on the same turn or the next.
        QApplication::processEvents();
    }
};

} // namespace

TEST(StudioCatalogueOnce, AStartingStudioAsksOnceThroughItsShowAndFirstActivation) {
    Bench bench;
    ASSERT_EQ(bench.asked % KestCore::Recipe::catalog().size(), 0u);
    EXPECT_EQ(bench.builds(), 1u) << "the construction builds the catalogue";
    bench.window.show();
    EXPECT_EQ(bench.builds(), 1u) << "the show in the same turn built it again";
    bench.activate();
    EXPECT_EQ(bench.builds(), 1u) << "the activation before anything was painted built it again";
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.exposed(); }));
    bench.window.grab();
    EXPECT_TRUE(bench.studio->available(*KestCore::Recipe::find("webp")));
}

TEST(StudioCatalogueOnce, OnceShownEachChangeOfWhatCanRunIsSeen) {
    struct Case {
        const char* what;
        void (*change)(Bench&);
    };
    const Case cases[] = {
        {"activated again",
         [](Bench& bench) {
             bench.window.clearFocus();
             QWidget other;
             other.show();
             other.activateWindow();
             ASSERT_TRUE(KestTest::pumpUntil([&] { return other.isActiveWindow(); }));
             QApplication::processEvents();
             bench.activate();
         }},
        {"another section",
         [](Bench& bench) {
             bench.desk.setSection(std::string(KestCore::DeskSections::recent));
             QApplication::processEvents();
             bench.desk.setSection(std::string(KestCore::DeskSections::convert));
             QApplication::processEvents();
         }},
        {"an install ended", [](Bench& bench) { bench.studio->rebuildCatalogue(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        bench.window.show();
        bench.activate();
        ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.exposed(); }));
        bench.window.grab();
        // A later turn: the window has shown this catalogue.
        QApplication::processEvents();
        ASSERT_TRUE(bench.studio->available(*KestCore::Recipe::find("webp")));
        const std::size_t before = bench.builds();
        bench.missing = {"webp"};
        c.change(bench);
        EXPECT_GT(bench.builds(), before);
        EXPECT_FALSE(bench.studio->available(*KestCore::Recipe::find("webp"))) << "still the catalogue before the change";
    }
}
