// test-label: fixed-start
// A starting application's studio shows its window before the conversion section's cards and
// dock: none is made until the section has been painted, then they come on the next turn.
// On the offscreen platform, inside a real studio over a real desk.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Studio/RecipeCard.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>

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

    explicit Bench(bool afterPaint) {
        KestCore::RecipeSetup::install();
        KestCore::UserDefaults::write(KestCore::Json{{"appearance", "라이트"}}, defaults);
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.available = [](const KestCore::Recipe&) { return true; };
        parts.cardsAfterPaint = afterPaint;
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 700);
    }
    ~Bench() { desk.stopAll(); }
    ConversionSection& section() { return *dynamic_cast<ConversionSection*>(studio->sectionView()); }
    std::size_t cards() {
        // RecipeCard has no meta-object of its own: findChildren would count every button.
        const QList<QWidget*> widgets = section().findChildren<QWidget*>();
        return std::size_t(std::count_if(widgets.begin(), widgets.end(),
                                         [](QWidget* w) { return dynamic_cast<RecipeCard*>(w) != nullptr; }));
    }
};

} // namespace

TEST(StudioCardsAfterPaint, NoCardNorDockIsMadeBeforeTheFirstPaintAndAllComeOnTheNextTurn) {
    Bench bench(true);
    bench.window.show();
    EXPECT_EQ(bench.cards(), 0u) << "made before the window was painted";
    EXPECT_EQ(bench.section().dock(), nullptr) << "the dock made before the window was painted";
    EXPECT_FALSE(bench.section().emptyState()->isVisibleTo(&bench.section())) << "nothing found, before any card";

    // Painted once: the cards are still to come, on the next turn.
    bench.window.grab();
    EXPECT_EQ(bench.cards(), 0u) << "made while painting";
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.cards() > 0; }));
    ASSERT_NE(bench.section().card("webp"), nullptr);
    ASSERT_NE(bench.section().dock(), nullptr);

    // The same cards as a studio that makes them at once.
    Bench atOnce(false);
    atOnce.window.show();
    QApplication::processEvents();
    EXPECT_EQ(bench.cards(), atOnce.cards());
    EXPECT_FALSE(bench.section().emptyState()->isVisibleTo(&bench.section()));
}

TEST(StudioCardsAfterPaint, ASectionFirstShownLaterGetsItsCards) {
    Bench bench(true);
    KestCore::Desk& desk = bench.desk;
    desk.setSection(std::string(KestCore::DeskSections::recent));
    bench.window.show();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.window.windowHandle() && bench.window.windowHandle()->isExposed(); }));
    desk.setSection(std::string(KestCore::DeskSections::convert));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.cards() > 0; }))
        << "no cards for a section first shown in a window already on screen";
}
