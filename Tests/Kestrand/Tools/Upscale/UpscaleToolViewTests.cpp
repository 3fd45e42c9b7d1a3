// test-label: upscale-x11
// The upscale window's view offscreen: a preset's scale that no segment
// offers stays as handed in, a model choice moves the scale only when it
// must, and the size line follows the scale.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Upscale/UpscaleToolView.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

namespace K = KestCore;
using namespace Kestrand;

// Checks how the upscale view keeps its scale, model, segments and size line in step, without
// starting a run. Fixture writes the pictures and sets up the queue and language, each test hands
// a preset to a ToolContext, and the view is then driven through its segments, its runner or
// chooseModel(). pumpUntil() keeps Qt's events flowing for up to ten seconds, for results that do
// not arrive within the call itself.
template <class Done> bool pumpUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int litSegments(UpscaleToolView& view) {
    int lit = 0;
    // Each checked segment adds one, so 0 means that no segment stands for the current scale.
    for (int i = 0; i < view.scaleSegments()->count(); ++i) lit += view.scaleSegments()->segment(i)->isChecked();
    return lit;
}

struct Fixture {
    KestTest::TempFolder folder;
    std::vector<K::fs::path> files;
    // The result of convert is not looked at here, so a test must require the program before it
    // builds a Fixture.
    Fixture() {
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        K::L10n::setLanguage("ko");
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            files.push_back(folder / name);
            KestTest::runShell("convert -size 1200x800 xc:gray " + KestTest::quoted(files.back()));
        }
    }
};

} // namespace

TEST(UpscaleToolView, APresetScaleNoSegmentOffersStaysAsHandedIn) {
    KEST_REQUIRE_PROGRAM("convert");
    Fixture fixture;
    K::PresetOptions initial;
    initial.upscale = K::UpscaleOptions{std::nullopt, 8};
    auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::upscale, fixture.files, initial);
    UpscaleToolView view(context);
    view.show();
    EXPECT_EQ(view.runner()->scale(), 8);
    EXPECT_EQ(litSegments(view), 0);
    EXPECT_EQ(view.startButton()->text().toStdString(), "3장 8× 확대");
    // The size line is empty until the picture's size is known, so events are pumped first. At 8×,
    // 1200×800 becomes 9600×6400.
    ASSERT_TRUE(pumpUntil([&] { return !view.sizeText(fixture.files[0]).empty(); }));
    EXPECT_EQ(view.sizeText(fixture.files[0]), "1200×800 → 9600×6400 px");
    // Choosing a segment lights it and the size line follows at once.
    view.scaleSegments()->segment(1)->click();
    EXPECT_EQ(view.runner()->scale(), 3);
    EXPECT_EQ(litSegments(view), 1);
    // No pumping is needed this time: the size is known and only the factor changes, 1200 × 3 =
    // 3600 and 800 × 3 = 2400.
    EXPECT_EQ(view.sizeText(fixture.files[0]), "1200×800 → 3600×2400 px");
    EXPECT_EQ(context->editor, view.runner());
}

TEST(UpscaleToolView, ChoosingAModelMovesTheScaleOnlyWhenItMust) {
    KEST_REQUIRE_PROGRAM("convert");
    Fixture fixture;
    K::ToolEnvironment environment;
    // The positions matter below: row 0 is the built-in model, row 1 is installed but offers only
    // 2× and 4×, and row 2 is not installed.
    environment.upscaleModels = {K::UpscaleNative::model(),
                                 {"outside", "Outside", "", true, {2, 4}},
                                 {"absent", "Absent", "설치 방법: 여기", false, {2, 3, 4}}};
    K::PresetOptions initial;
    initial.upscale = K::UpscaleOptions{std::string("absent"), 4};
    auto context =
        std::make_shared<K::ToolContext>(K::ToolWindowKind::upscale, std::vector{fixture.files[0]}, initial, environment);
    UpscaleToolView view(context);
    view.show();
    // A preset naming a model that is not installed changes only the scale.
    EXPECT_EQ(view.runner()->model(), K::UpscaleNative::modelID);
    EXPECT_EQ(view.runner()->scale(), 4);
    EXPECT_EQ(view.startButton()->text().toStdString(), "4× 확대");
    ASSERT_EQ(view.modelRows().size(), 3u);
    EXPECT_FALSE(view.modelRows()[2]->isEnabled());
    EXPECT_EQ(view.modelRows()[2]->accessibleName().toStdString(), "Absent, 설치 필요");
    EXPECT_EQ(view.modelRows()[2]->toolTip().toStdString(), "설치 방법: 여기");

    // 3× is not among the second model's scales {2, 4}, so choosing that model has to move the
    // scale, and it lands on 2.
    view.runner()->setScale(3);
    view.chooseModel(environment.upscaleModels[1]);
    EXPECT_EQ(view.runner()->model(), "outside");
    EXPECT_EQ(view.runner()->scale(), 2);
    EXPECT_EQ(view.scaleSegments()->count(), 2);
    // Both models offer 4×, so the switch back leaves the scale alone.
    view.runner()->setScale(4);
    view.chooseModel(K::UpscaleNative::model());
    EXPECT_EQ(view.runner()->scale(), 4);
    // Choosing a model that is not installed is ignored, even when it is asked for directly and
    // not through its disabled row.
    view.chooseModel(environment.upscaleModels[2]);
    EXPECT_EQ(view.runner()->model(), K::UpscaleNative::modelID);
}
