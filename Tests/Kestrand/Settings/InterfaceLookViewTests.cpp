// test-label: interfacelook
// The interface page's item limits, "화면 고정" and "개인화" tabs on the offscreen platform over
// a real store in a temporary defaults file: controls show the record as stored, write only
// when clicked, and follow changes made elsewhere. Pictures in build/test-artefacts/interfacelook/.
#include "Kestrand/Settings/InterfaceItemLimits.hpp"
#include "Kestrand/Settings/InterfaceLookTab.hpp"
#include "Kestrand/Settings/InterfaceSurfacesTab.hpp"
#include "Kestrand/Settings/MenuSketch.hpp"
#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/Surfaces/IslandPreviewBox.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"

#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include "QtSupport/InterfacePageBench.hpp"
#include "Support/InterfaceLanguage.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace Kestrand;
using KestCore::FixedSurface;
using KestCore::Json;
using KestCore::MenuKit::CursorLayout;
using KestTest::record;

// The page over a store that starts with `values`. The tests change it through click() or
// setConfig(), then compare the page's controls with stored() and with `writes`, the running count
// of writes. The label matches the artefact folder named at the top.
struct Bench : KestTest::InterfacePageBench {
    explicit Bench(Json values = Json::object()) : InterfacePageBench(std::move(values)) { label = "interfacelook"; }
};

// Builds starting values with a given layout and notchPrimary off. `more` runs last, so it can add
// fields or replace the two set here; left out, it is an empty function and is skipped.
Json layoutRecord(const char* layout, const std::function<void(Json&)>& more = {}) {
    return Json{{"interface.v1", record([&](Json& r) {
                     r["notchPrimary"] = false;
                     r["layout"] = layout;
                     if (more) more(r);
                 })}};
}

} // namespace

TEST(InterfaceLookView, GridColumnsRowsAndAuto) {
    Bench bench(layoutRecord("Grid"));
    InterfaceItemLimits* limits = bench.page->itemLimits();
    ASSERT_TRUE(limits && limits->columns());
    // The segment's index is one less than the number of columns: index 2 is three columns, and
    // with three rows that makes the 9 cells below.
    EXPECT_EQ(limits->columns()->current(), 2);
    EXPECT_EQ(limits->total()->text(), QStringLiteral("9칸"));
    EXPECT_FALSE(limits->automatic()->isEnabled());
    EXPECT_EQ(limits->columns()->width(), 124);

    bench.click(limits->columns()->segment(1));
    // Choosing columns stores both dimensions: gridCols becomes 2 and gridRows is written with the
    // 3 already in effect, hence 2 × 3 = 6 cells.
    EXPECT_EQ(bench.writes, 2);
    EXPECT_EQ(bench.stored().at("gridCols"), 2);
    EXPECT_EQ(bench.stored().at("gridRows"), 3);
    EXPECT_EQ(limits->total()->text(), QStringLiteral("6칸"));
    EXPECT_TRUE(limits->automatic()->isEnabled());
    bench.shot("grid-2x3.png");

    bench.click(limits->automatic());
    // The count runs on from the 2 above, so going back to automatic takes three writes.
    EXPECT_EQ(bench.writes, 5);
    // Passes when the key is gone and also when it is stored as null; both mean that no column
    // count is chosen.
    EXPECT_FALSE(bench.stored().contains("gridCols") && !bench.stored().at("gridCols").is_null());
    EXPECT_EQ(limits->total()->text(), QStringLiteral("9칸"));
    EXPECT_FALSE(limits->automatic()->isEnabled());
}

TEST(InterfaceLookView, StoredValuesOutsideTheControlsShowClampedAndStayStored) {
    Bench grid(layoutRecord("Grid", [](Json& r) { r["gridCols"] = 7; }));
    // Seven columns rest on the last segment, index 3, which stands for four. Showing the clamped
    // choice must not write it back, so 7 stays in the store.
    EXPECT_EQ(grid.page->itemLimits()->columns()->current(), 3);
    EXPECT_EQ(grid.writes, 0);
    EXPECT_EQ(grid.stored().at("gridCols"), 7);

    Bench radial(layoutRecord("Radial", [](Json& r) { r["counts"] = {{"Radial", 40}}; }));
    InterfaceItemLimits* limits = radial.page->itemLimits();
    // Unlike the columns, the count is shown as stored. At 40 there is no going up, but stepping
    // down stays possible as the way back into range.
    EXPECT_EQ(limits->countLabel()->text(), QStringLiteral("한 번에 최대 40개"));
    EXPECT_FALSE(limits->more()->isEnabled());
    EXPECT_TRUE(limits->less()->isEnabled());
    EXPECT_EQ(radial.writes, 0);
    EXPECT_EQ(radial.stored().at("counts").at("Radial"), 40);
}

TEST(InterfaceLookView, HoneycombQuickChoicesAndAStepElsewhere) {
    Bench bench(layoutRecord("Honeycomb"));
    InterfaceItemLimits* limits = bench.page->itemLimits();
    ASSERT_EQ(limits->quick().size(), 3u);
    EXPECT_EQ(limits->countLabel()->text(), QStringLiteral("한 번에 최대 6개"));
    EXPECT_FALSE(limits->automatic()->isEnabled());
    bench.click(limits->quick()[2]);
    // Compares the whole object, so a count written for another layout as well would fail here.
    EXPECT_EQ(bench.stored().at("counts"), Json({{"Honeycomb", 18}}));
    EXPECT_EQ(limits->countLabel()->text(), QStringLiteral("한 번에 최대 18개"));
    EXPECT_TRUE(limits->automatic()->isEnabled());
    EXPECT_FALSE(limits->more()->isEnabled()) << "18 is the honeycomb's most";
    bench.shot("honeycomb-18.png");

    bench.click(bench.page->modeRow(CursorLayout::cross));
    // Asked for again after the layout change, so the checks read the control the page holds now.
    limits = bench.page->itemLimits();
    EXPECT_EQ(limits->countLabel()->text(), QStringLiteral("한 번에 최대 4개"));
    bench.click(limits->more());
    // Counts are kept per layout: one step takes the cross from 4 to 5 and leaves the honeycomb's
    // 18 alone.
    EXPECT_EQ(bench.stored().at("counts").at("Cross"), 5);
    EXPECT_EQ(bench.stored().at("counts").at("Honeycomb"), 18);
}

TEST(InterfaceLookView, SurfaceSwitchesTheSidebarSideAndFavourites) {
    // Three awkward values at once: the island held on by notchPrimary while `enabled` is empty, a
    // sidebar side the picker does not offer, and a favourite whose id is not in the catalogue.
    Bench bench(Json{{"interface.v1", record([](Json& r) {
                          r["notchPrimary"] = true;
                          r["enabled"] = Json::array();
                          r["edgeSide"] = "위";
                          r["favorites"] = {"gone-away", "webp", "resize"};
                      })}});
    bench.page->showTab("화면 고정");
    bench.settle();
    InterfaceSurfacesTab* tab = bench.page->surfacesTab();
    ASSERT_TRUE(tab);
    ToolSwitch* island = tab->surfaceSwitch(FixedSurface::island);
    // On because of notchPrimary, not because of the list. The switch is locked and the badge
    // shows for as long as that holds.
    EXPECT_TRUE(island->isChecked());
    EXPECT_FALSE(island->isEnabled());
    EXPECT_TRUE(tab->badge()->isVisibleTo(tab));
    EXPECT_EQ(island->accessibleName(), QStringLiteral("다이나믹 아일랜드"));
    EXPECT_FALSE(tab->sideRow()->isVisibleTo(tab));

    bench.click(tab->surfaceSwitch(FixedSurface::edge));
    EXPECT_EQ(bench.stored().at("enabled"), Json({"Edge Sidebar"}));
    EXPECT_TRUE(tab->sideRow()->isVisibleTo(tab));
    EXPECT_EQ(tab->side()->currentIndex(), -1) << "an unknown side selects nothing";
    // Showing the picker with nothing selected must leave the unknown side in the store.
    EXPECT_EQ(bench.stored().at("edgeSide"), "위");
    bench.shot("surfaces-ko.png");

    // Favourites: the unknown first id has no row; the first shown row may still move forward.
    ASSERT_EQ(tab->rows().size(), 2u);
    EXPECT_EQ(tab->rows()[0].id, "webp");
    EXPECT_TRUE(tab->rows()[0].forward->isEnabled());
    // The move counts places in the stored list, not among the rows shown: webp goes from second
    // to first, past the hidden "gone-away". Now that it really is first, its button goes off.
    bench.click(tab->rows()[0].forward);
    EXPECT_EQ(bench.stored().at("favorites"), Json({"webp", "gone-away", "resize"}));
    EXPECT_FALSE(tab->rows()[0].forward->isEnabled());

    tab->addMenu()->popup({0, 0});
    bench.settle();
    const QList<QAction*> offers = tab->addMenu()->actions();
    // Two fewer than the catalogue, for webp and resize. "gone-away" is a favourite too, but it
    // was never in the catalogue and so takes nothing away.
    EXPECT_EQ(std::size_t(offers.size()), KestCore::Recipe::catalog().size() - 2);
    for (QAction* offer : offers) EXPECT_FALSE(offer->text().endsWith(QStringLiteral(" · WebP로 변환")));
    // The first offer is expected to be the catalogue's first recipe, which holds as long as that
    // one is not already a favourite. It is added at the end of the list.
    offers.front()->trigger();
    tab->addMenu()->hide();
    bench.settle();
    EXPECT_EQ(bench.stored().at("favorites").back(), KestCore::Recipe::catalog().front().id);
    EXPECT_EQ(tab->rows().size(), 3u);

    bench.click(tab->rows()[0].remove);
    // Removing a known row leaves the unknown id in place, so a favourite this catalogue lacks
    // survives edits made around it.
    EXPECT_EQ(bench.stored().at("favorites"), Json({"gone-away", "resize", KestCore::Recipe::catalog().front().id}));

    // Changes made elsewhere show at once.
    bench.setConfig([](auto& c) {
        c.notchPrimary = false;
        c.enabled = {};
    });
    EXPECT_FALSE(island->isChecked());
    EXPECT_TRUE(island->isEnabled());
    EXPECT_FALSE(tab->badge()->isVisibleTo(tab));
    EXPECT_FALSE(tab->sideRow()->isVisibleTo(tab));
}

TEST(InterfaceLookView, LookControlsStoreWholePercentsAndTheSketchFollows) {
    // Two columns with the default three rows give the sketch its 6 items. The accent starts as
    // violet so that the click on the first swatch further down is a real change.
    Bench bench(layoutRecord("Grid", [](Json& r) {
        r["gridCols"] = 2;
        r["accent"] = "보라";
    }));
    bench.page->showTab("개인화");
    bench.settle();
    InterfaceLookTab* tab = bench.page->lookTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->scaleLabel()->text(), QStringLiteral("메뉴 크기 100%"));
    EXPECT_EQ(tab->opacityLabel()->text(), QStringLiteral("불투명도 95%"));
    EXPECT_FALSE(tab->gestures()->isVisibleTo(tab)) << "no gesture settings to open";
    EXPECT_EQ(tab->sketch().gridCols, 2);
    EXPECT_EQ(tab->sketch().count, 6);
    EXPECT_EQ(bench.writes, 0);

    struct Step {
        int position;
        double scale;
        const char* label;
    };
    // One slider position is 5 percent, so 15 is 75% and 27 is 135%. The slider starts at 20, and
    // setValue() signals nothing when the value stays the same, so 20 comes last, where it is a
    // change again.
    for (const Step& s : {Step{15, 0.75, "메뉴 크기 75%"}, Step{27, 1.35, "메뉴 크기 135%"},
                          Step{19, 0.95, "메뉴 크기 95%"}, Step{20, 1.0, "메뉴 크기 100%"}}) {
        tab->scale()->setValue(s.position);
        bench.settle();
        // Compared exactly on purpose. In doubles 19 * 0.05 comes out just above 0.95 and would
        // fail, so the stored value has to be the double nearest to the whole percent.
        EXPECT_EQ(bench.stored().at("scale").get<double>(), s.scale) << s.position;
        EXPECT_EQ(tab->scaleLabel()->text(), QString::fromUtf8(s.label));
        // The sketch is scaled against the largest setting: 1.35 draws at full size and 0.75 at
        // about 0.56 of it.
        EXPECT_DOUBLE_EQ(tab->sketch().scale, s.scale / 1.35);
    }
    const int before = bench.writes;
    // One single step takes the opacity from 95% to 90%, and it must cost exactly one write.
    tab->opacity()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    bench.settle();
    EXPECT_EQ(bench.writes, before + 1);
    EXPECT_EQ(bench.stored().at("opacity").get<double>(), 0.9);

    // On its box: the row is wider than what it shows.
    QTest::mouseClick(tab->animate(), Qt::LeftButton, {}, QPoint(8, tab->animate()->height() / 2));
    bench.settle();
    EXPECT_EQ(bench.stored().at("animate"), false);
    bench.click(tab->swatches()[0]);
    EXPECT_EQ(bench.stored().at("accent"), "청록");
    bench.shot("look-ko.png");

    // A scale no slider stores reads as stored and rests the slider at its end, unwritten.
    const int writes = bench.writes;
    // The label's percentage stops at 1000000000, as 1e300 times 100 fits no integer type. The one
    // write counted below is this change itself, so moving the slider to its end wrote nothing
    // back.
    bench.setConfig([](auto& c) { c.scale = 1e300; });
    EXPECT_EQ(tab->scaleLabel()->text(), QStringLiteral("메뉴 크기 1000000000%"));
    EXPECT_EQ(tab->scale()->value(), tab->scale()->maximum());
    EXPECT_EQ(bench.writes, writes + 1);
    EXPECT_EQ(bench.settings->config().scale, 1e300);
}

TEST(InterfaceLookView, PerTypeLayoutAndPins) {
    Bench bench;
    bench.page->showTab("개인화");
    bench.settle();
    InterfaceLookTab* tab = bench.page->lookTab();
    QComboBox* groups = tab->groups();
    ASSERT_GT(groups->count(), 1);
    EXPECT_EQ(groups->currentText(), QStringLiteral("이미지"));
    // The list does not begin with the selected group: "3D" stands before the pictures, although
    // the pictures are what the tab opens on.
    EXPECT_LT(groups->findText(QStringLiteral("3D")), groups->findText(QStringLiteral("이미지")));
    EXPECT_EQ(tab->groupLayout()->currentText(), QStringLiteral("기본 설정"));

    const int fan = tab->groupLayout()->findText(QStringLiteral("Fan"));
    tab->groupLayout()->setCurrentIndex(fan);
    // QComboBox emits activated() when a user picks an entry, not when code sets the index, so the
    // test sends it by hand to stand for the user's choice.
    Q_EMIT tab->groupLayout()->activated(fan);
    bench.settle();
    EXPECT_EQ(bench.stored().at("byType"), Json({{"이미지", "Fan"}}));

    // The menu is opened before its actions are read, and once more after the first pin, so that
    // the second list reflects that pin.
    tab->pinMenu()->popup({0, 0});
    bench.settle();
    QList<QAction*> offers = tab->pinMenu()->actions();
    ASSERT_GE(offers.size(), 2);
    const QString firstName = offers[0]->text(), secondName = offers[1]->text();
    offers[0]->trigger();
    tab->pinMenu()->hide();
    tab->pinMenu()->popup({0, 0});
    bench.settle();
    // Read afresh: the earlier list describes the menu as it was before the first action was
    // pinned.
    offers = tab->pinMenu()->actions();
    for (QAction* offer : offers) EXPECT_NE(offer->text(), firstName) << "a pinned action is not offered again";
    offers[0]->trigger();
    tab->pinMenu()->hide();
    bench.settle();
    ASSERT_EQ(tab->pinRows().size(), 2u);
    EXPECT_FALSE(tab->pinRows()[0].up->isEnabled());
    // Copied before the click, because the move changes which row stands at index 1.
    const std::string second = tab->pinRows()[1].id;
    bench.click(tab->pinRows()[1].up);
    EXPECT_EQ(bench.stored().at("pinnedByGroup").at("이미지").front(), second);
    bench.click(tab->pinRows()[0].remove);
    // The same index again: once the first row is gone, the other has moved up to 0.
    bench.click(tab->pinRows()[0].remove);
    // Removing the last pin leaves an empty list under the group rather than dropping the group's
    // key.
    EXPECT_EQ(bench.stored().at("pinnedByGroup"), Json({{"이미지", Json::array()}}));
    (void)secondName;

    // Another group shows its own (absent) entries without writing.
    const int writes = bench.writes;
    const int other = groups->findText(QStringLiteral("3D"));
    groups->setCurrentIndex(other);
    // Even with the signal a user's choice would send, changing the group is only a change of
    // view, so the write count must stay where it was.
    Q_EMIT groups->activated(other);
    bench.settle();
    EXPECT_EQ(tab->groupLayout()->currentText(), QStringLiteral("기본 설정"));
    EXPECT_TRUE(tab->pinRows().empty());
    EXPECT_EQ(bench.writes, writes);
}

TEST(InterfaceLookView, PicturesOfTheTabsInEachLanguageAndScheme) {
    for (const char* language : KestTest::interfaceLanguages) {
        // Made before the bench, so the page is built in this language, and destroyed after it.
        KestTest::InterfaceLanguage scope(language);
        for (bool dark : {false, true}) {
            // With both surfaces on, the picture of the surfaces tab includes the sidebar's side
            // row. Each combination gets a fresh page.
            Bench bench(layoutRecord("Honeycomb", [](Json& r) { r["enabled"] = {"Dynamic Island", "Edge Sidebar"}; }));
            bench.page->setPalette(ColorScheme::palette(dark ? ColorScheme::Scheme::dark : ColorScheme::Scheme::light));
            // Without this the page would not paint its own background in the palette's colour.
            bench.page->setAutoFillBackground(true);
            // The light picture has no scheme in its name: for a language X the files end in
            // "-X.png" and "-X-dark.png".
            const std::string suffix = std::string("-") + language + (dark ? "-dark" : "") + ".png";
            bench.shot("limits" + suffix);
            bench.page->showTab("화면 고정");
            bench.settle();
            bench.shot("surfaces" + suffix);
            bench.page->showTab("개인화");
            bench.settle();
            // The one check in this test; the other pictures are there to be looked at.
            EXPECT_FALSE(bench.shot("look" + suffix).isNull());
        }
    }
}

TEST(InterfaceLookView, ASwatchReachesTheFixedSurfacesAtOnce) {
    Bench bench;
    // The request carries plain pointers to this context and to the bench's desk and settings. All
    // of them are declared before the view, so they outlive it.
    KestCore::DragContext context;
    FixedContentRequest request;
    request.surface = FixedSurface::edge;
    request.context = &context;
    request.desk = bench.desk.get();
    request.settings = bench.settings.get();
    request.expanded = true;
    FixedView surface(request, nullptr);
    bench.page->showTab("개인화");
    bench.settle();
    bench.click(bench.page->lookTab()->swatches()[2]);
    EXPECT_EQ(bench.stored().at("accent"), "보라");
    // The view was made before the click and shares the bench's settings, so it has to pick up the
    // new accent without being built again.
    EXPECT_EQ(surface.actions().accent(), KestCore::QuickMenu::color("보라"));
    // The page's own island example follows too, the next time it is made.
    bench.page->showTab("드래그 메뉴");
    bench.settle();
    EXPECT_EQ(bench.page->islandBox()->island()->actions().accent(), KestCore::QuickMenu::color("보라"));
}
