// test-label: interfacepage
// The interface settings page on the offscreen platform over a real store in a temporary
// defaults file: the mode list's writes, the tabs, the sample files, the island example's
// states and the layout example's rebuilds and choices. Pictures of the page in
// build/test-artefacts/interfacepage/.
#include "Kestrand/Settings/InterfacePage.hpp"
#include "Kestrand/Settings/PreviewMenu.hpp"
#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/Surfaces/IslandPreviewBox.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/InterfacePageBench.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using KestCore::InterfaceConfig;
using KestCore::Json;
using KestCore::MenuKit::CursorLayout;
using KestTest::record;
using Bench = KestTest::InterfacePageBench;

// Releases the mouse at a menu entry's label point, as a click ends.
void clickEntry(DragMenu& menu, int index) {
    // Regions cover just the page now shown, so the entry's index is made relative to the page's
    // first entry: with a range of 8 to 16, entry 10 is region 2. The label point is then turned
    // from menu coordinates into widget coordinates by toView.
    const auto& state = menu.state();
    const auto [first, last] = state.pages().range();
    // The range is half open, so last itself is already on the next page. A failed ASSERT here
    // returns from this helper only; the calling test carries on and fails at its own checks.
    ASSERT_GE(index, first);
    ASSERT_LT(index, last);
    const auto at = state.toView(state.regions()[std::size_t(index - first)].label);
    // A release without a press before it is enough, since the menu takes its choice from where
    // the button comes up. The event carries the local and the global position of the same point,
    // and no button is held any more.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at.x, at.y), menu.mapToGlobal(QPointF(at.x, at.y)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&menu, &release);
}

} // namespace

TEST(InterfacePageView, TheModeListStoresOneChangeAndShowsTheStoredMode) {
    Bench bench;
    // The default record has the island as the drag mode.
    ASSERT_TRUE(bench.page->islandBox());
    EXPECT_TRUE(bench.page->islandBox()->isVisibleTo(bench.page.get()));
    EXPECT_EQ(bench.page->title()->text(), QStringLiteral("다이나믹 아일랜드"));
    EXPECT_EQ(bench.page->modeRow(std::nullopt)->accessibleName(),
              QStringLiteral("Dynamic Island · 다이나믹 아일랜드"));
    EXPECT_EQ(bench.page->modeRow(CursorLayout::radial)->accessibleName(), QStringLiteral("Radial · 원형 메뉴"));
    bench.shot("page-island.png");

    // One click changes two fields, the layout and the island flag, and both must arrive in a
    // single write. If they were stored separately, the count below would be 2.
    bench.click(bench.page->modeRow(CursorLayout::grid));
    EXPECT_EQ(bench.writes, 1);
    EXPECT_EQ(bench.stored().at("layout"), "Grid");
    EXPECT_EQ(bench.stored().at("notchPrimary"), false);
    EXPECT_EQ(bench.page->title()->text(), QStringLiteral("카드 그리드"));
    // The island box still exists after the switch and is merely hidden, which is why the pointer
    // can be used without a null check. The state selector belongs to the island example and hides
    // with it.
    EXPECT_FALSE(bench.page->islandBox()->isVisibleTo(bench.page.get()));
    EXPECT_TRUE(bench.page->preview()->isVisibleTo(bench.page.get()));
    EXPECT_FALSE(bench.page->previewStates()->isVisibleTo(bench.page.get()));

    // The island row stores again even when already chosen, and clears the selection each time.
    for (int round = 0; round < 2; ++round) {
        // A selection is set before each click so that the empty one afterwards proves it was
        // cleared. The grid click made the first write, so the rounds are expected to reach 2 and
        // then 3.
        bench.page->model().setSelection("WEBP로 변환");
        bench.click(bench.page->modeRow(std::nullopt));
        EXPECT_EQ(bench.writes, 2 + round);
        EXPECT_EQ(bench.stored().at("notchPrimary"), true);
        EXPECT_EQ(bench.stored().at("layout"), "Grid") << "the island keeps the layout";
        EXPECT_EQ(bench.page->model().selection(), "");
    }
}

TEST(InterfacePageView, AnAbsentIslandFlagShowsTheStoredLayout) {
    // The flag is removed rather than set to false. A record without it must fall back to its
    // layout, although the default record has the island on; the title and the visible preview
    // show which of the two was taken.
    Bench bench(Json{{"interface.v1", record([](Json& r) {
                          r.erase("notchPrimary");
                          r["layout"] = "Fan";
                      })}});
    EXPECT_EQ(bench.page->title()->text(), QStringLiteral("부채꼴 메뉴"));
    EXPECT_TRUE(bench.page->preview()->isVisibleTo(bench.page.get()));
    EXPECT_FALSE(bench.page->islandBox()->isVisibleTo(bench.page.get()));
    EXPECT_EQ(bench.writes, 0) << "showing the page stores nothing";
}

TEST(InterfacePageView, TabsFollowTheSelectorAndAnUnknownTitleShowsPersonalisation) {
    Bench bench;
    SegmentedControl* tabs = bench.page->tabs();
    EXPECT_EQ(tabs->accessibleName(), QStringLiteral("설정 영역"));
    EXPECT_LE(tabs->maximumWidth(), 280);
    EXPECT_EQ(tabs->current(), 0);

    tabs->segment(0)->setFocus();
    // Segment 0 is current, so one step to the right selects segment 1. The model's title, the
    // view's object name and the vanished island box then each confirm that the tab really
    // changed.
    QTest::keyClick(tabs->segment(0), Qt::Key_Right);
    bench.settle();
    EXPECT_EQ(bench.page->model().tab(), "화면 고정");
    EXPECT_EQ(bench.page->tabView()->objectName(), QStringLiteral("surfacesTab"));
    // The island box is gone once its tab is replaced, and the accessor returns null. Pointers to
    // a tab's views must therefore be fetched again after a tab change; the selector itself
    // outlives the change, as its use below shows.
    EXPECT_FALSE(bench.page->islandBox()) << "the drag-menu tab's views went with it";

    // This title matches none of the tabs, so the page falls back to the personal tab, and the
    // selector must follow to index 2 instead of staying at 1.
    bench.page->showTab("설정");
    EXPECT_EQ(bench.page->tabView()->objectName(), QStringLiteral("personalTab"));
    EXPECT_EQ(tabs->current(), 2);

    // Returning to the first tab makes an island box again. The write count at the end covers all
    // the tab changes above: moving between tabs is not a setting.
    bench.page->showTab("드래그 메뉴");
    ASSERT_TRUE(bench.page->islandBox());
    EXPECT_EQ(bench.writes, 0);
}

TEST(InterfacePageView, TheSampleChooserIsSyncedSilentlyAndANewSampleClearsTheSelection) {
    // The island is switched off in the record so that the layout example is the one on show; its
    // menu is read further down.
    Bench bench(Json{{"interface.v1", record([](Json& r) {
                          r["notchPrimary"] = false;
                          r["layout"] = "Grid";
                      })}});
    QComboBox* chooser = bench.page->sampleChooser();
    EXPECT_EQ(chooser->accessibleName(), QStringLiteral("예시 파일"));
    EXPECT_EQ(chooser->currentText(), QStringLiteral("PNG"));
    // Without a selection set beforehand, the prompt checked below would be there anyway and would
    // prove nothing about clearing.
    bench.page->model().setSelection("PDF로 변환");
    bench.chooseSample(QStringLiteral("문서 3개"));
    EXPECT_EQ(bench.page->model().sample(), "문서 3개");
    EXPECT_EQ(bench.page->selectionLine()->text(), QStringLiteral("작업 칸을 클릭해 보세요."));
    // The layout example offers only what takes all three documents.
    const std::vector<fs::path> files = bench.page->model().sampleFiles();
    ASSERT_EQ(files.size(), 3u);
    for (const KestCore::DropAction& action : bench.page->sampleActions())
        for (const fs::path& file : files) EXPECT_TRUE(action.recipe.accepts(file)) << action.recipe.id << " " << file;
    // The menu has to hold the same number of entries as the list of offered actions, so a menu
    // left over from the PNG sample would show up here if the counts differ.
    EXPECT_EQ(bench.page->preview()->menu()->entries().size(), bench.page->sampleActions().size());
    EXPECT_EQ(bench.writes, 0);
}

TEST(InterfacePageView, TheIslandExampleShowsItsThreeStates) {
    Bench bench;
    IslandPreviewBox* box = bench.page->islandBox();
    ASSERT_TRUE(box);
    // The number of offered actions decides the island's expected height below, so it is read from
    // the page rather than written down. Adding recipes to the catalogue then does not break the
    // test.
    const std::size_t offered = bench.page->sampleContext().actions().size();
    ASSERT_GT(offered, 0u);
    EXPECT_EQ(bench.page->sampleContext().files(), bench.page->model().sampleFiles());
    ASSERT_TRUE(bench.page->sampleContext().activity());
    EXPECT_EQ(bench.page->sampleContext().activity()->filename, "예시.png");

    // The state is the index of the segment to click. The box height is matched exactly, whereas
    // widest is an upper bound, because the island also shrinks to fit a narrow page.
    struct Case {
        int state;
        int boxHeight;
        int widest;
        bool expanded;
        bool extraRow;
    };
    const Case cases[] = {
        {1, 186, 548, true, true},
        {2, 146, 252, false, false},
        {0, 146, 548, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        QTest::mouseClick(bench.page->previewStates()->segment(c.state), Qt::LeftButton);
        // The size changes over time after a click, so the test waits until the box has stopped
        // moving. Measured earlier, the heights could be values from halfway through the change.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return !box->moving(); }));
        bench.settle();
        EXPECT_EQ(box->box()->height(), c.boxHeight);
        EXPECT_LE(box->island()->width(), c.widest);
        EXPECT_GT(box->island()->width(), 0);
        // A second row needs both the state that allows it and more than eight actions: 9 actions
        // in state 1 give 136, while 8 actions, or 9 in state 0, give 76.
        const int rows = c.extraRow && offered > 8 ? 136 : 76;
        EXPECT_EQ(box->island()->height(), rows);
        EXPECT_EQ(bench.page->sampleContext().islandExpandedMore(), c.extraRow);
        // The island is there to be looked at: mouse events pass through it, so a click on the
        // example cannot start anything.
        EXPECT_EQ(box->island()->testAttribute(Qt::WA_TransparentForMouseEvents), true);
        bench.shot("island-state" + std::to_string(c.state) + ".png");
    }
    // At most eight actions keep one row while the box still grows.
    EXPECT_EQ(IslandPreviewBox::islandSize(1, 8, 700), QSize(548, 76));
    // The arguments are the state, the number of actions and the width to fit into. The ninth
    // action adds the second row in state 1 but not in state 2. In the last case a width of 300
    // leaves 276, which is 12 on each side, instead of the full 548.
    EXPECT_EQ(IslandPreviewBox::islandSize(1, 9, 700), QSize(548, 136));
    EXPECT_EQ(IslandPreviewBox::islandSize(2, 9, 700), QSize(252, 76));
    EXPECT_EQ(IslandPreviewBox::islandSize(0, 9, 300), QSize(276, 76)) << "within the box's margins";
    EXPECT_EQ(bench.writes, 0);
}

TEST(InterfacePageView, TheLayoutExampleIsRebuiltOnlyWhenItsIdentityChanges) {
    Bench bench(Json{{"interface.v1", record([](Json& r) {
                          r["notchPrimary"] = false;
                          r["layout"] = "Radial";
                      })}});
    // The preview is kept for the whole test, while the menu inside it is replaced on each
    // rebuild. That is why builds are counted on the preview and no menu pointer is held across
    // the cases.
    PreviewMenu* preview = bench.page->preview();
    ASSERT_TRUE(preview->menu());
    int builds = preview->builds();

    // The number is how many menus this one change adds, not a running total. Zero means the
    // existing menu was kept.
    struct Case {
        const char* what;
        std::function<void()> change;
        int builds; // new menus made by the change
    };
    // The cases run in order on one page and build on each other. The slots case, for instance,
    // expects no rebuild because the earlier layout case has switched to the grid; moving it
    // before that would change what it tests.
    const Case cases[] = {
        {"accent", [&] { bench.setConfig([](auto& c) { c.accent = "주황"; }); }, 1},
        {"layout", [&] { bench.click(bench.page->modeRow(CursorLayout::grid)); }, 1},
        {"columns", [&] { bench.setConfig([](auto& c) { c.gridCols = 2; }); }, 1},
        {"rows", [&] { bench.setConfig([](auto& c) { c.gridRows = 2; }); }, 1},
        {"slots", [&] { bench.setConfig([](auto& c) {
                            c.counts = {{"Grid", 3}};
                        }); }, 0}, // the grid counts cells
        {"cross slots",
         [&] {
             // Two rebuilds come from two steps: the switch to the cross layout, and then its
             // count going to 6. Unlike the grid, the cross does depend on its slot count.
             bench.click(bench.page->modeRow(CursorLayout::cross));
             bench.page->model().setCount(CursorLayout::cross, 6);
             bench.settle();
         },
         2},
        {"sample", [&] { bench.chooseSample(QStringLiteral("PDF")); }, 1},
        {"actions", [&] { bench.setConfig([](auto& c) { c.favorites = {"pdf-split"}; }); }, 1},
        {"scale", [&] { bench.setConfig([](auto& c) { c.scale = 1.2; }); }, 0},
        {"stored again", [&] { bench.setConfig([](auto&) {}); }, 0},
        {"a choice",
         [&] {
             // The menu is fetched when the case runs, because the cases before it have replaced
             // the one that existed when the table was made.
             clickEntry(*bench.page->preview()->menu(), 0);
             bench.settle();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(preview->builds(), builds + c.builds);
        // The baseline moves along with each case, so one wrong count is reported once and does
        // not make all later cases fail too.
        builds = preview->builds();
    }
    // The last case expects no rebuild, which would also hold if the click had missed. A selection
    // that is no longer empty rules that out.
    EXPECT_NE(bench.page->model().selection(), "") << "the choice was heard";
}

TEST(InterfacePageView, ChoosingInTheExampleReportsTheFullNameAndTheSearchOpensTheList) {
    Bench bench(Json{{"interface.v1", record([](Json& r) {
                          r["notchPrimary"] = false;
                          r["layout"] = "Stack";
                      })}});
    DragMenu* menu = bench.page->preview()->menu();
    ASSERT_TRUE(menu);
    const auto& entries = menu->entries();
    // Entries carry a short label, whereas a choice reports the recipe's full name. The test finds
    // the entry by the first and compares with the second, and it also requires the two to differ.
    auto pdf = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.label == "PDF"; });
    ASSERT_NE(pdf, entries.end()) << "the PNG sample offers a PDF entry";
    // The index counts through all pages, but clickEntry can reach only the one on show. The loop
    // below turns pages until the exclusive end lies beyond the index; the ASSERT ends the test if
    // a turn is refused, so it cannot run forever.
    const int index = int(pdf - entries.begin());
    // Bring the entry's page up first.
    while (menu->state().pages().range().second <= index) ASSERT_TRUE(menu->state().turn(1));
    clickEntry(*menu, index);
    bench.settle();
    // The iterator is still good after the click because a choice does not rebuild the menu. If it
    // did, both pdf and menu would dangle here.
    EXPECT_EQ(bench.page->model().selection(), pdf->action->recipe.name);
    EXPECT_NE(pdf->action->recipe.name, "PDF");
    EXPECT_EQ(bench.page->selectionLine()->text(),
              QStringLiteral("선택한 작업 · ") + QString::fromStdString(pdf->action->recipe.name));
    bench.shot("page-stack.png");

    // The hub reports nothing.
    const std::string before = bench.page->model().selection();
    // The hub sits at the origin of the menu's own coordinates, so turning {0, 0} into widget
    // coordinates gives its place whatever the size of the menu.
    const auto hub = menu->state().toView({0, 0});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(hub.x, hub.y), menu->mapToGlobal(QPointF(hub.x, hub.y)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(menu, &release);
    bench.settle();
    // The earlier choice must remain: a release on the hub neither reports a new action nor clears
    // the old one.
    EXPECT_EQ(bench.page->model().selection(), before);

    // The page bar's middle opens the list of every sample action; a choice there closes it.
    ASSERT_TRUE(menu->state().search);
    // The callback is invoked directly with the menu's files, in place of a click on the bar.
    menu->state().search(menu->state().files());
    bench.settle();
    QFrame* list = bench.page->choices();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->size(), QSize(240, 300));
    EXPECT_TRUE(bench.page->model().showChoices());
    const QList<QAbstractButton*> rows = list->findChildren<QAbstractButton*>();
    ASSERT_EQ(std::size_t(rows.size()), bench.page->sampleActions().size());
    // The text is copied before the click, so the comparison below does not depend on the row
    // outliving the list's closing.
    const QString last = rows.back()->text();
    bench.click(rows.back());
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(bench.page->model().showChoices());
    EXPECT_EQ(bench.page->model().selection(), last.toStdString());
    EXPECT_EQ(bench.writes, 0);
}

TEST(InterfacePageView, TheDetailLineUsesAStoredWholeQuality) {
    // The expected detail shows whether the stored quality was used. Only the whole number 75 is;
    // the fraction 75.5 and the string "75" give the same 90% as no value at all.
    struct Case {
        std::optional<Json> quality;
        std::string detail;
    };
    const Case cases[] = {
        {Json(75), "품질 75%"},
        {std::nullopt, "품질 90%"},
        {Json(75.5), "품질 90%"},
        {Json("75"), "품질 90%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality ? c.quality->dump() : "absent");
        Json values = {{"interface.v1", record([](Json& r) {
                            r["notchPrimary"] = false;
                            r["layout"] = "Dock";
                        })}};
        // The quality is a key of its own beside the interface record. For the absent case it is
        // left out altogether, which is not the same as storing a null.
        if (c.quality) values["quality"] = *c.quality;
        Bench bench(values);
        const auto& entries = bench.page->preview()->menu()->entries();
        // The entry is found by recipe id, which does not depend on the label's wording. An entry
        // may have no action, so that is checked before the recipe is read.
        auto jpg = std::find_if(entries.begin(), entries.end(),
                                [](const auto& e) { return e.action && e.action->recipe.id == "image-jpg"; });
        ASSERT_NE(jpg, entries.end());
        EXPECT_EQ(jpg->detail, c.detail);
    }
}

TEST(InterfacePageView, PicturesOfThePageInEachLanguage) {
    for (const char* language : KestTest::interfaceLanguages) {
        // The language is set before the bench so that the page is built in it. Being declared
        // first, it also ends last, after the page has gone.
        KestTest::InterfaceLanguage scope(language);
        Bench bench(Json{{"interface.v1", record([](Json& r) {
                              r["notchPrimary"] = false;
                              r["layout"] = "Grid";
                          })}});
        const QImage grid = bench.shot(std::string("page-grid-") + language + ".png");
        EXPECT_FALSE(grid.isNull());
        bench.click(bench.page->modeRow(std::nullopt));
        bench.shot(std::string("page-island-") + language + ".png");
    }
}

TEST(InterfacePageView, OddStoredValuesAreShownAndNeverWrittenBack) {
    struct Case {
        const char* layout;
        const char* key;
        Json value;
    };
    const Case cases[] = {
        {"Radial", "counts", Json{{"Radial", 40}}},
        {"Honeycomb", "counts", Json{{"Honeycomb", 1000000000000LL}}},
        {"Grid", "gridCols", Json(7)},
        {"Grid", "gridRows", Json(-3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::string(" ") + c.value.dump());
        // The whole record is kept for the comparison at the end, so a value silently brought into
        // range and stored would be noticed even if it were the only difference.
        const Json stored = record([&](Json& r) {
            r["notchPrimary"] = false;
            r["layout"] = c.layout;
            r[c.key] = c.value;
        });
        Bench bench(Json{{"interface.v1", stored}});
        // A record that cannot be read would show the default, which is the island, and hide this
        // preview. Its being visible therefore proves that the odd number did not cause the record
        // to be rejected.
        ASSERT_TRUE(bench.page->preview()->isVisibleTo(bench.page.get())) << "the record was read as it is";
        ASSERT_TRUE(bench.page->preview()->menu());
        EXPECT_GT(bench.page->preview()->menu()->state().regions().size(), 0u);
        // A new sample rebuilds the menu, so the odd value is used once more, this time after the
        // page has been operated. That must not write either.
        bench.chooseSample(QStringLiteral("HWPX"));
        EXPECT_EQ(bench.writes, 0);
        EXPECT_EQ(bench.stored(), stored);
    }
}

TEST(InterfacePageView, AnUnreadableRecordShowsTheDefaultsAndIsNotWrittenOver) {
    // An unknown layout name makes the whole record unreadable, unlike a number out of range,
    // which is read as it is. The title below is then that of the default mode.
    const Json broken = record([](Json& r) { r["layout"] = "Spiral"; });
    Bench bench(Json{{"interface.v1", broken}});
    EXPECT_EQ(bench.page->title()->text(), QStringLiteral("다이나믹 아일랜드"));
    bench.chooseSample(QStringLiteral("MOV"));
    // Each tab is shown once, ending on the first, so that building any of them would be caught if
    // it stored its defaults over the broken record. The mode list clicked afterwards is on that
    // last tab.
    for (const char* tab : {"화면 고정", "개인화", "드래그 메뉴"}) {
        bench.page->showTab(tab);
        bench.settle();
    }
    EXPECT_EQ(bench.writes, 0);
    EXPECT_EQ(bench.stored(), broken) << "looking stores nothing";
    // The user's first choice is what replaces it.
    bench.click(bench.page->modeRow(CursorLayout::cross));
    EXPECT_EQ(bench.stored().at("layout"), "Cross");
}
