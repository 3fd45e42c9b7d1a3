// test-label: studio-convert
// The studio's conversion section on the offscreen platform, inside a real studio over a
// real desk: files dropped and reordered, chips, the group menu and the search field, the
// layout switch and its stored value, the grid's columns and what is kept in the user
// defaults. Pictures under build/test-artefacts/studio-convert/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Studio/RecipeCard.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/DropView.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <set>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
namespace SM = KestCore::StudioModel;

// A studio over a desk and settings that share one defaults file. The order of the members
// matters: defaults is built from folder, and desk uses context and defaults. The window comes
// after them and is destroyed before them, taking the Studio, its child, along while the desk and
// settings it refers to still exist.
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    // The run callback hands back the first input as its result, so nothing is converted and the
    // files need no real picture data.
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults,
                         [](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                            const KestCore::RunOptions&, const KestCore::CancelQuery&,
                            const KestCore::ProgressSink&) { return files.front(); },
                         {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    // Counts how often the studio asked for the file picker, which is never opened here.
    int picks = 0;
    QMainWindow window;
    // Owned by the window and null until open, so every helper below that goes through the studio
    // needs open first.
    Studio* studio = nullptr;

    Bench() { KestCore::RecipeSetup::install(); }
    // Runs before any member is destroyed, so runs are stopped while the desk's queue and its
    // context are still there.
    ~Bench() { desk.stopAll(); }

    // Call once per Bench. Without a layout the key is left out of the stored values, which is how
    // a first start without a choice is tested.
    void open(const char* theme = "라이트", std::optional<std::string> layout = std::nullopt) {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.pick = [this] { ++picks; };
        // Every recipe counts as available, so the cards do not depend on the programs installed
        // on the machine.
        parts.available = [](const KestCore::Recipe&) { return true; };
        parts.onAppearanceChange = [this](const std::string& value) {
            window.setPalette(ColorScheme::palette(ColorScheme::resolve(value)));
        };
        KestCore::Json stored{{"appearance", theme}};
        if (layout) stored["layout"] = *layout;
        // Must come before the Studio is made, so that it finds the theme and layout already
        // stored.
        KestCore::UserDefaults::write(stored, defaults);
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 700);
        window.show();
        // Lets the show and layout events run, so sizes and visibility can be checked as soon as
        // open returns.
        QApplication::processEvents();
    }
    // Valid only while the conversion section is the one shown: for another section the cast gives
    // null and is dereferenced. A test that switches sections must take the pointer beforehand.
    ConversionSection& section() { return *dynamic_cast<ConversionSection*>(studio->sectionView()); }
    fs::path file(const std::string& name) {
        folder.write(name, "x");
        return folder / name;
    }
    // Reads the file again on each call, so a test sees what was really written and not a value
    // held in memory.
    KestCore::Json stored() { return KestCore::UserDefaults::load(defaults); }
    // Takes the names from the row widgets, so a test can check the display apart from the desk's
    // own list.
    std::vector<std::string> rowNames() {
        std::vector<std::string> names;
        for (auto* row : section().fileRows()) names.push_back(row->name()->whole().toStdString());
        return names;
    }
    // A set, so many cards of one group count once and the size is the number of groups.
    std::set<std::string> shownGroups() {
        std::set<std::string> groups;
        for (const KestCore::Recipe* recipe : studio->shown()) groups.insert(recipe->group);
        return groups;
    }
    // Collects every checked chip instead of stopping at the first, so a second selected chip
    // would show up as a failure.
    std::vector<std::string> checkedChips() {
        std::vector<std::string> out;
        for (auto* chip : section().chips())
            if (chip->isChecked()) out.push_back(chip->accessibleName().toStdString());
        return out;
    }
    void save(const std::string& name) {
        // Pending changes are laid out first, so the picture shows the state the test has just
        // reached.
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(KestTest::artefact("studio-convert", name + ".png").string()));
    }
};

// A null or hidden widget ends only this helper. The failure is recorded and the calling test goes
// on, so its next checks may fail as well.
void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QApplication::processEvents();
}

// Drops local files on a widget as a file manager would: enter, move, drop.
bool dropFiles(QWidget* target, const std::vector<fs::path>& files) {
    // Lives on the stack and is only pointed to by the events, so it has to stay in scope until
    // the drop has been handled.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // A target that refuses the enter event gets no drop, as in a real drag, and the caller sees
    // false.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents();
    return drop.isAccepted();
}

} // namespace

TEST(ConversionSection, DroppedFilesAreListedReorderedRemovedAndCleared) {
    Bench bench;
    bench.open();
    ConversionSection& section = bench.section();
    DropView& zone = section.dropArea()->view();
    // The zone is 68 high while it is empty, shrinks to 52 once files are listed, and must return
    // to 68 after clearing.
    EXPECT_EQ(section.dropArea()->height(), 68);
    EXPECT_EQ(zone.title().toStdString(), SM::dropTitleEmpty);
    EXPECT_EQ(zone.detailText().toStdString(), SM::dropHintEmpty);
    EXPECT_FALSE(section.filesCard()->isVisible());
    click(&zone);
    EXPECT_EQ(bench.picks, 1) << "a click on the zone asks for files";

    const fs::path a = bench.file("a.png"), b = bench.file("b.png"), c = bench.file("c.png");
    ASSERT_TRUE(dropFiles(&zone, {a, b, c}));
    // The desk keeps the files in the order of the drop, and the moves below are traced from this
    // order.
    EXPECT_EQ(bench.desk.files(), (std::vector<fs::path>{a, b, c}));
    EXPECT_EQ(section.dropArea()->height(), 52);
    EXPECT_EQ(zone.title().toStdString(), SM::dropTitleMore);
    EXPECT_EQ(zone.detailText().toStdString(), "3개 파일 준비됨 · 추가 파일 드래그 또는 클릭");
    EXPECT_TRUE(section.filesCard()->isVisible());
    EXPECT_EQ(section.filesHeader()->text().toStdString(), "선택한 파일 3개");
    EXPECT_EQ(bench.rowNames(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    // Limits the scrolling list inside the card, so a long list scrolls instead of growing without
    // end.
    EXPECT_LE(section.filesCard()->findChild<QScrollArea*>()->height(), SM::filesCardMaxHeight);

    // The ends' buttons are disabled; the middle row moves both ways.
    struct Case {
        std::size_t row;
        bool up, down;
    };
    for (const Case& c : {Case{0, false, true}, Case{1, true, true}, Case{2, true, false}}) {
        auto* row = section.fileRows()[c.row];
        // The buttons at the ends are disabled but still visible. They disappear only when a
        // single file is left, as checked further down.
        EXPECT_TRUE(row->upButton()->isVisible() && row->downButton()->isVisible()) << c.row;
        EXPECT_EQ(row->upButton()->isEnabled(), c.up) << c.row;
        EXPECT_EQ(row->downButton()->isEnabled(), c.down) << c.row;
        EXPECT_EQ(row->removeButton()->accessibleName().toStdString(), SM::removeFileLabel);
    }
    bench.save("convert-three-files-light");
    // Rows are asked for again before each click, because their order follows the desk. Moving row
    // 0 down turns a, b, c into b, a, c.
    click(section.fileRows()[0]->downButton());
    EXPECT_EQ(bench.desk.files(), (std::vector<fs::path>{b, a, c}));
    // Moving the last row up swaps it with its neighbour: b, a, c becomes b, c, a.
    click(section.fileRows()[2]->upButton());
    EXPECT_EQ(bench.desk.files(), (std::vector<fs::path>{b, c, a}));
    EXPECT_EQ(bench.rowNames(), (std::vector<std::string>{"b.png", "c.png", "a.png"}));
    // Enabled states belong to the position and not to the file: b could move up while it was in
    // the middle and cannot now.
    EXPECT_FALSE(section.fileRows()[0]->upButton()->isEnabled()) << "the row now first cannot move up";
    EXPECT_TRUE(section.fileRows()[2]->upButton()->isEnabled());

    // Takes c out of b, c, a. Removing row 0 next takes b, so only a is left.
    click(section.fileRows()[1]->removeButton());
    EXPECT_EQ(bench.desk.files(), (std::vector<fs::path>{b, a}));
    click(section.fileRows()[0]->removeButton());
    ASSERT_EQ(section.fileRows().size(), 1u);
    EXPECT_FALSE(section.fileRows()[0]->upButton()->isVisible()) << "one file has no move buttons";
    EXPECT_FALSE(section.fileRows()[0]->downButton()->isVisible());
    EXPECT_EQ(section.filesHeader()->text().toStdString(), "선택한 파일 1개");

    // Dropping a file already there adds nothing; another drop adds at the end.
    ASSERT_TRUE(dropFiles(&zone, {a, c}));
    // The list held only a, so dropping a and c together skips the first and appends the second.
    EXPECT_EQ(bench.rowNames(), (std::vector<std::string>{"a.png", "c.png"}));
    click(section.clearFiles());
    EXPECT_TRUE(bench.desk.files().empty());
    EXPECT_FALSE(section.filesCard()->isVisible());
    // Clearing must bring back the whole starting state, height and both texts included, and not
    // just empty the list.
    EXPECT_EQ(section.dropArea()->height(), 68);
    EXPECT_EQ(zone.title().toStdString(), SM::dropTitleEmpty);
    EXPECT_EQ(zone.detailText().toStdString(), SM::dropHintEmpty);
}

TEST(ConversionSection, FilesLimitTheCardsToTheActionsTakingThemAll) {
    Bench bench;
    bench.open();
    // Files go straight to the desk, so this test does not depend on the drop zone.
    bench.desk.collect({bench.file("one.png"), bench.file("two.png")});
    QApplication::processEvents();
    ConversionSection& section = bench.section();
    // Without this, an empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(bench.studio->shown().empty());
    for (const KestCore::Recipe* recipe : bench.studio->shown()) {
        EXPECT_TRUE(recipe->accepts("one.png")) << recipe->id;
        EXPECT_TRUE(section.card(recipe->id)) << recipe->id;
    }
    // A PDF-only action is not among them, even when searched for.
    QTest::keyClicks(section.searchField(), "pdf");
    QApplication::processEvents();
    for (const KestCore::Recipe* recipe : bench.studio->shown()) EXPECT_TRUE(recipe->accepts("one.png")) << recipe->id;
    // The next test finds this very card with the same search and no files, so it is the files
    // that keep it out here.
    EXPECT_EQ(section.card("pdf-jpg"), nullptr);
}

TEST(ConversionSection, SearchDeselectsChipsAndAChipOrMenuItemClearsIt) {
    Bench bench;
    bench.open();
    ConversionSection& section = bench.section();
    ASSERT_EQ(section.chips().size(), bench.studio->groups().size());
    // With nothing stored about a group, the images group is the one selected at the start.
    EXPECT_EQ(bench.checkedChips(), (std::vector<std::string>{"이미지"}));
    EXPECT_EQ(bench.shownGroups(), (std::set<std::string>{"이미지"}));
    EXPECT_FALSE(section.searchClear()->isVisible());

    // The word is typed in two parts so that the clear button can be checked after a single
    // character.
    QTest::keyClicks(section.searchField(), "p");
    QApplication::processEvents();
    EXPECT_TRUE(section.searchClear()->isVisible()) << "shown from the first character";
    QTest::keyClicks(section.searchField(), "df");
    QApplication::processEvents();
    EXPECT_EQ(bench.studio->search(), "pdf");
    EXPECT_TRUE(bench.checkedChips().empty()) << "no chip is selected while searching";
    // A search looks beyond the selected group, which before it was the only one shown.
    EXPECT_GT(bench.shownGroups().size(), 1u) << "matches come from every group";
    EXPECT_TRUE(section.card("pdf-jpg"));
    bench.save("convert-search-light");

    // Untrimmed: a trailing blank is part of the text.
    QTest::keyClick(section.searchField(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(bench.studio->search(), "pdf ");
    QTest::keyClick(section.searchField(), Qt::Key_Backspace);
    QApplication::processEvents();

    const std::string other = bench.studio->groups().back();
    // One click has to do two things: empty the search, in the studio as well as in the field, and
    // select that chip's group alone.
    click(section.chip(other));
    EXPECT_EQ(bench.studio->search(), "");
    EXPECT_EQ(section.searchField()->text(), "");
    EXPECT_FALSE(section.searchClear()->isVisible());
    EXPECT_EQ(bench.checkedChips(), (std::vector<std::string>{other}));
    EXPECT_EQ(bench.shownGroups(), (std::set<std::string>{other}));

    // The group menu lists every group in order and does what the chip does.
    QTest::keyClicks(section.searchField(), "webp");
    QApplication::processEvents();
    const QList<QAction*> items = section.groupMenu()->menu()->actions();
    ASSERT_EQ(std::size_t(items.size()), bench.studio->groups().size());
    for (int at = 0; at < items.size(); ++at)
        EXPECT_EQ(items[at]->text().toStdString(), bench.studio->groups()[std::size_t(at)]);
    EXPECT_EQ(section.groupMenu()->toolTip().toStdString(), SM::allGroupsTip);
    // trigger runs the item's action directly, so the menu need not be opened on the screen.
    items[0]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(bench.studio->search(), "");
    EXPECT_EQ(bench.checkedChips(), (std::vector<std::string>{bench.studio->groups()[0]}));

    // The clear button empties the field and the chip shows again.
    QTest::keyClicks(section.searchField(), "zzzz-nothing");
    QApplication::processEvents();
    EXPECT_TRUE(section.emptyState()->isVisible()) << "nothing matches";
    EXPECT_EQ(section.card("webp"), nullptr);
    bench.save("convert-no-match-light");
    click(section.searchClear());
    EXPECT_EQ(section.searchField()->text(), "");
    EXPECT_FALSE(section.emptyState()->isVisible());
    // Searching only hides the selection. The group picked from the menu before is still
    // remembered and gets its check mark back.
    EXPECT_EQ(bench.checkedChips(), (std::vector<std::string>{bench.studio->groups()[0]}));
}

TEST(ConversionSection, TheLayoutSwitchWritesItsTitleAndAnOddValueSelectsNeither) {
    struct Case {
        std::optional<std::string> stored;
        bool grid, list;
    };
    // A missing value means the grid. An unknown one leaves both buttons unchecked, yet the cards
    // still sit in several columns.
    for (const Case& c : {Case{std::nullopt, true, false}, Case{"격자", true, false}, Case{"목록", false, true},
                          Case{"카드", false, false}}) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        // Each case needs its own Bench because the stored layout has to be in place before the
        // studio is made.
        Bench bench;
        bench.open("라이트", c.stored);
        ConversionSection& section = bench.section();
        EXPECT_EQ(section.layoutButton("격자")->isChecked(), c.grid);
        EXPECT_EQ(section.layoutButton("목록")->isChecked(), c.list);
        EXPECT_EQ(section.columns().count > 1, !c.list) << "only 목록 is the list";
    }
    Bench bench;
    bench.open();
    ConversionSection& section = bench.section();
    click(section.layoutButton("목록"));
    // The stored value is the button's Korean title itself, so changing that title would orphan
    // values already saved.
    EXPECT_EQ(bench.stored()["layout"], "목록");
    EXPECT_TRUE(section.layoutButton("목록")->isChecked());
    EXPECT_FALSE(section.layoutButton("격자")->isChecked());
    EXPECT_EQ(section.columns().count, 1);
    bench.save("convert-list-light");
    click(section.layoutButton("격자"));
    EXPECT_EQ(bench.stored()["layout"], "격자");
    EXPECT_GT(section.columns().count, 1);
}

TEST(ConversionSection, CardsSitInAdaptiveColumnsAtEveryWidth) {
    Bench bench;
    bench.open();
    ConversionSection& section = bench.section();
    for (int width : {880, 1080, 1600}) {
        SCOPED_TRACE(width);
        bench.window.resize(width, 700);
        QApplication::processEvents();
        // The expectation is worked out from the viewport's width and not the window's, since that
        // is the space the cards really have.
        const SM::GridColumns expected = SM::gridColumns(section.results()->viewport()->width(), false);
        EXPECT_EQ(section.columns(), expected);
        // The first row: as many cards as columns, each as wide as a column, 9 apart, on one line.
        std::vector<QRect> frames;
        for (const KestCore::Recipe* recipe : bench.studio->shown()) frames.push_back(section.card(recipe->id)->geometry());
        // Strictly more cards than columns, because the card at index count, the first of the
        // second row, is read below.
        ASSERT_GT(frames.size(), std::size_t(expected.count));
        for (int at = 0; at < expected.count; ++at) {
            // Widget sizes are whole pixels, so a column of 253.7 would give a card 253 wide.
            EXPECT_EQ(frames[std::size_t(at)].width(), int(std::floor(expected.width)));
            EXPECT_EQ(frames[std::size_t(at)].top(), frames[0].top());
            // QRect's right edge is left plus width minus 1, hence the extra 1. A card at 0 with
            // width 100 has its right edge at 99, and with the next at 109 the gap is 109 - 99 - 1
            // = 9.
            if (at > 0) EXPECT_EQ(frames[std::size_t(at)].left() - frames[std::size_t(at) - 1].right() - 1, 9);
        }
        EXPECT_GT(frames[std::size_t(expected.count)].top(), frames[0].bottom()) << "the next card starts a row";
        // At least 9 and not exactly 9, which leaves room for a taller card elsewhere in the first
        // row.
        EXPECT_GE(frames[std::size_t(expected.count)].top() - frames[0].bottom() - 1, 9);
    }
    bench.save("convert-grid-wide-light");
}

TEST(ConversionSection, QualityAndPixelsAreWrittenOnlyForChangesSeenWhileShown) {
    Bench bench;
    bench.open();
    ASSERT_TRUE(bench.section().isVisible());
    EXPECT_FALSE(bench.stored().contains("quality")) << "showing the section writes nothing";
    // The file is read right after the change with no events processed between, so the value has
    // to be written at once.
    bench.desk.setQuality(55);
    EXPECT_EQ(bench.stored()["quality"], 55);
    bench.desk.setPixels(1200);
    EXPECT_EQ(bench.stored()["pixels"], 1200);

    // Taken before the switch, because section() casts whatever view is current. The widget must
    // live on while hidden, as it is asked again below.
    ConversionSection* section = &bench.section();
    bench.desk.setSection("프리셋");
    QApplication::processEvents();
    ASSERT_FALSE(section->isVisible());
    // The desk takes both new values, but the file has to keep 55 and 1200 while the section is
    // hidden.
    bench.desk.setQuality(30);
    bench.desk.setPixels(800);
    EXPECT_EQ(bench.stored()["quality"], 55) << "another section is shown";
    EXPECT_EQ(bench.stored()["pixels"], 1200);
    bench.desk.setSection("변환");
    QApplication::processEvents();
    ASSERT_TRUE(section->isVisible());
    EXPECT_EQ(bench.stored()["quality"], 55) << "coming back writes nothing by itself";
    bench.desk.setQuality(31);
    EXPECT_EQ(bench.stored()["quality"], 31);
    // Only the value that changed is written. The desk holds 800 pixels since the hidden change,
    // yet the file still says 1200.
    EXPECT_EQ(bench.stored()["pixels"], 1200);
}

TEST(ConversionSection, PicturesInBothSchemes) {
    for (const char* theme : {"라이트", "다크"}) {
        Bench bench;
        bench.open(theme);
        // One side is made a std::string so that the text is compared; two plain character
        // pointers would compare addresses.
        const std::string scheme = theme == std::string("다크") ? "dark" : "light";
        bench.save("convert-empty-" + scheme);
        // The very long name puts a row under strain that it cannot show in full, which the saved
        // picture makes visible.
        bench.desk.collect({bench.file("여름 휴가 사진 모음 - 아주 긴 파일 이름을 가진 그림.png"), bench.file("b.png"),
                            bench.file("c.png"), bench.file("d.png")});
        QApplication::processEvents();
        bench.save("convert-files-" + scheme);
        // Every row of the file list lies inside the card, which stays within its height.
        ConversionSection& section = bench.section();
        // This limit is for the whole card and adds 56 to the height the first test allows the
        // scrolling list alone.
        EXPECT_LE(section.filesCard()->height(), SM::filesCardMaxHeight + 2 * 10 + 6 + 30);
    }
}

TEST(ConversionSection, ChipsThatDoNotFitStayInTheirStripAndScrollWithTheWheel) {
    Bench bench;
    bench.open();
    bench.window.resize(880, 600);
    QApplication::processEvents();
    ConversionSection& section = bench.section();
    PressableButton* last = section.chips().back();
    // Climbs from the chip to the widget holding the chips, then to the viewport, then to the
    // scroll area. Putting another widget between them makes the cast give null and ends the test
    // at the next line.
    auto* strip = qobject_cast<QScrollArea*>(last->parentWidget()->parentWidget()->parentWidget());
    ASSERT_TRUE(strip);
    ASSERT_GT(strip->horizontalScrollBar()->maximum(), 0) << "the chips overflow at this width";
    // The strip ends before the group menu: a cut chip is under the strip's fade, never under the menu.
    EXPECT_LT(strip->mapTo(&section, QPoint(strip->width(), 0)).x(), section.groupMenu()->geometry().left());
    // Measures the last chip's right edge in viewport coordinates afresh on each call, since
    // scrolling moves it.
    auto lastRight = [&] { return last->mapTo(strip->viewport(), QPoint(last->width(), 0)).x(); };
    EXPECT_GT(lastRight(), strip->viewport()->width());
    QScrollBar* bar = strip->horizontalScrollBar();
    // The limit of 50 turns keeps the test from looping for ever if the wheel does not move the
    // strip.
    for (int turn = 0; turn < 50 && bar->value() < bar->maximum(); ++turn) {
        const QPointF at(10, 10);
        // An ordinary vertical notch, 120 units downwards, with no sideways part. The strip has to
        // turn it into horizontal movement.
        QWheelEvent wheel(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &wheel);
    }
    // At the end the row's 14-point trailing inset follows the last chip.
    EXPECT_EQ(bar->value(), bar->maximum()) << "the wheel reaches the end";
    // Before scrolling this edge lay beyond the viewport, and now the whole chip is in view with
    // the inset still to its right.
    EXPECT_EQ(lastRight(), strip->viewport()->width() - 14);
    bench.save("convert-chips-scrolled-light");
}
