// test-label: studio
// The studio window's content on the offscreen platform: sidebar rows, the header bar,
// the theme toggle and accent swatches, Ctrl+O and the queue drawer, over a real desk
// whose runs wait until the test lets them end. Light and dark pictures are saved under
// build/test-artefacts/studio/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioHeader.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <atomic>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
namespace SM = KestCore::StudioModel;
using KestTest::pumpUntil;

// A desk whose runs wait for `release` (or a stop), then write nothing.
struct Bench {
    // Members are destroyed in reverse order, so the window and its studio go first, then the
    // settings and the desk, and only afterwards the flag, context and folder that the desk relies
    // on.
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    // Atomic because the test's thread sets it while a run on another thread keeps reading it.
    std::atomic<bool> release{false};
    // The runner looks at `release` and at the cancel query every 5 ms, so either one ends it. It
    // then names the first input as its result, which needs at least one file in the job; submit()
    // gives each job exactly one.
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults,
                         [this](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                                const KestCore::RunOptions&, const KestCore::CancelQuery& cancelled,
                                const KestCore::ProgressSink&) {
                             while (!release && !cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             return files.front();
                         },
                         {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    // Each theme name the studio reports, in order, so a test can check both the latest one and
    // how often it was told.
    std::vector<std::string> appearances;
    int picks = 0;
    QMainWindow window;
    Studio* studio = nullptr;

    Bench() { KestCore::RecipeSetup::install(); }
    // The flag is set before the stop, so no run is still waiting when the desk is asked to end
    // them, and both happen before any member is destroyed.
    ~Bench() {
        release = true;
        desk.stopAll();
    }
    // The callbacks capture this bench. That holds because the studio is a child of `window`,
    // which is declared after the members they write to and so is destroyed earlier.
    void open() {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.pick = [this] { ++picks; };
        // Plays the application's part: the studio only reports the theme's name, and the window's
        // palette has to be changed here for the new colours to reach the picture.
        parts.onAppearanceChange = [this](const std::string& theme) {
            appearances.push_back(theme);
            window.setPalette(ColorScheme::palette(ColorScheme::resolve(theme)));
        };
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 700);
        window.show();
        QApplication::processEvents();
    }
    // Makes one job per file, so submit(2) leaves two pending. The files are never created, as the
    // bench's runner does not open them. It may be called before open(), to have jobs waiting when
    // the studio appears.
    void submit(int count) {
        const KestCore::Recipe& recipe = *KestCore::Recipe::find("pack-zip");
        for (int i = 0; i < count; ++i) desk.submit({folder / ("f" + std::to_string(i) + ".txt")}, recipe, desk.options());
        QApplication::processEvents();
    }
    // The event goes straight to the widget, with no real pointer, so this works offscreen. The
    // events are processed afterwards so that queued desk changes have reached the views before
    // the test looks.
    void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QApplication::processEvents();
    }
    QImage picture() { return studio->grab().toImage(); }
    // Reads the defaults file instead of asking the studio, so it proves what was written. A
    // missing key and a value that is not a string both give nullopt.
    std::optional<std::string> stored(const char* key) {
        const auto value = KestCore::UserDefaults::value(key, defaults);
        return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
    }
    // A point of the workspace with nothing drawn on it: under the header, left of the section.
    QColor backgroundProbe() {
        const QImage image = picture();
        return image.pixelColor(Studio::sectionOrigin.x() - 10, image.height() - 4);
    }
};

// Returns every lit row, so comparing with a list of one also proves that no second row is lit.
std::vector<std::string> selectedRows(const StudioSidebar& sidebar) {
    std::vector<std::string> out;
    for (const StudioNavRow* row : sidebar.rows())
        if (row->selected()) out.emplace_back(row->item().title);
    return out;
}

// Compares channel by channel, leaving room for rounding: with tolerance 3, a red of 22 matches 25
// but not 26. Alpha is not compared.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The usual blend of a translucent colour on an opaque one. For a channel of 0 at alpha 0.11 over
// a channel of 1 it gives 0 * 0.11 + 1 * 0.89 = 0.89.
QColor over(const QColor& top, qreal alpha, const QColor& below) {
    return QColor::fromRgbF(top.redF() * alpha + below.redF() * (1 - alpha), top.greenF() * alpha + below.greenF() * (1 - alpha),
                            top.blueF() * alpha + below.blueF() * (1 - alpha));
}

} // namespace

TEST(StudioView, EachSidebarRowSwitchesTheSectionTheHeaderAndItsButtons) {
    Bench bench;
    bench.open();
    ASSERT_EQ(bench.desk.section(), "변환");
    EXPECT_EQ(bench.studio->header()->title().toStdString(), "파일 작업실");
    // `row` is both the sidebar's label and the section name held by the desk. `title` is kept
    // apart because the conversion section's header reads differently from its row.
    struct Case {
        std::string row, title;
        bool dragMode, addFiles, queue;
    };
    const Case cases[] = {
        {"최근 결과", "최근 결과", false, false, true}, {"프리셋", "프리셋", false, false, true},
        {"워크플로", "워크플로", false, false, true},   {"폴더 감시", "폴더 감시", false, false, true},
        {"드래그 모드", "드래그 모드", false, false, true}, {"인터페이스", "인터페이스", false, false, false},
        {"엔진", "엔진", false, false, true},           {"변환", "파일 작업실", true, true, true},
        // The row already chosen, again: nothing changes.
        {"변환", "파일 작업실", true, true, true},
    };
    // Collects the views by address: nine clicks on eight different rows must leave eight entries,
    // so clicking the chosen row again may not build a new view.
    std::set<QWidget*> views;
    for (const Case& c : cases) {
        bench.click(bench.studio->sidebar()->row(c.row));
        EXPECT_EQ(bench.desk.section(), c.row);
        EXPECT_EQ(bench.studio->header()->title().toStdString(), c.title);
        EXPECT_EQ(selectedRows(*bench.studio->sidebar()), std::vector<std::string>{c.row});
        StudioHeader& header = *bench.studio->header();
        EXPECT_EQ(header.dragModeButton()->isVisible(), c.dragMode) << c.row;
        EXPECT_EQ(header.addFilesButton()->isVisible(), c.addFiles) << c.row;
        EXPECT_EQ(header.queueButton()->isVisible(), c.queue) << c.row;
        views.insert(bench.studio->sectionView());
    }
    EXPECT_EQ(views.size(), 8u) << "one view per section";

    // A name no row has: no row is lit and the engines show.
    bench.click(bench.studio->sidebar()->row("엔진"));
    QWidget* engines = bench.studio->sectionView();
    bench.desk.setSection("없는 섹션");
    QApplication::processEvents();
    EXPECT_TRUE(selectedRows(*bench.studio->sidebar()).empty());
    // The engines' view was showing just before, so the same pointer means that it was kept and
    // not built afresh.
    EXPECT_EQ(bench.studio->sectionView(), engines);
    EXPECT_EQ(bench.studio->header()->title().toStdString(), "없는 섹션");

    // The drag-mode button leads to its section.
    bench.click(bench.studio->sidebar()->row("변환"));
    // The button is visible only in the conversion section, which is why the row above is clicked
    // first.
    bench.click(bench.studio->header()->dragModeButton());
    EXPECT_EQ(bench.desk.section(), "드래그 모드");
}

TEST(StudioView, TheThemeIsStoredAppliedAndDarkensTheBackground) {
    Bench bench;
    bench.open();
    // Comparing the whole list proves that the theme was reported exactly once, and that light is
    // the choice when nothing is stored.
    ASSERT_EQ(bench.appearances, std::vector<std::string>{"라이트"}) << "applied once on appearing";
    EXPECT_TRUE(near(bench.backgroundProbe(), Qt::white)) << bench.backgroundProbe().name().toStdString();
    const auto buttons = bench.studio->sidebar()->themeToggle()->buttons();
    ASSERT_EQ(buttons.size(), 3u);

    // The buttons are used by position: 0 is light, 1 dark and 2 the system's theme.
    bench.click(buttons[1]);
    EXPECT_EQ(bench.stored("appearance"), "다크");
    EXPECT_EQ(bench.appearances.back(), "다크");
    EXPECT_TRUE(near(bench.backgroundProbe(), QColor(22, 24, 29))) << bench.backgroundProbe().name().toStdString();
    bench.picture().save(QString::fromStdString(KestTest::artefact("studio", "convert-dark.png").string()));

    bench.click(buttons[0]);
    EXPECT_EQ(bench.stored("appearance"), "라이트");
    EXPECT_TRUE(near(bench.backgroundProbe(), Qt::white));
    bench.click(buttons[2]);
    // For the system's theme only the stored and the reported names are checked, not a colour.
    EXPECT_EQ(bench.stored("appearance"), "시스템");
    EXPECT_EQ(bench.appearances.back(), "시스템");
}

TEST(StudioView, TheStoredThemeAndLayoutHoldAtTheNextOpening) {
    Bench bench;
    // Written before open(), so that the studio finds the values when it is built.
    KestCore::UserDefaults::write(KestCore::Json{{"appearance", "다크"}, {"layout", "방사형"}}, bench.defaults);
    bench.open();
    EXPECT_EQ(bench.appearances, std::vector<std::string>{"다크"});
    EXPECT_TRUE(near(bench.backgroundProbe(), QColor(22, 24, 29)));
    EXPECT_EQ(bench.stored("layout"), "격자") << "the radial layout reads as the grid once shown";
    EXPECT_EQ(bench.studio->layout(), "격자");

    // A second bench has its own temporary folder, so nothing stored by the first can reach it.
    Bench other;
    // A value of another kind reads as none: the light theme.
    KestCore::UserDefaults::write(KestCore::Json{{"layout", "목록"}, {"appearance", 5}}, other.defaults);
    other.open();
    // A layout still on offer stays as it was written, unlike the radial one above.
    EXPECT_EQ(other.stored("layout"), "목록");
    EXPECT_EQ(other.appearances, std::vector<std::string>{"라이트"});
}

TEST(StudioView, AnAccentSwatchRecoloursTheSelectedRow) {
    Bench bench;
    bench.open();
    StudioNavRow* row = bench.studio->sidebar()->row("변환");
    ASSERT_TRUE(row->selected());
    // Left of the symbol, inside the row's fill.
    const auto fillOf = [&] { return row->grab().toImage().pixelColor(4, row->height() / 2); };
    // The false asks for the light variant, which fits the light theme of a bench with nothing
    // stored.
    const QColor backdrop = StudioVibrancyBackdrop::fill(VisualMaterial::sidebar, false);
    // A selected row is the accent at 11% over the sidebar's backdrop, so the expected colour is
    // worked out from both instead of being written as a fixed value.
    EXPECT_TRUE(near(fillOf(), over(accentColor("청록"), 0.11, backdrop))) << fillOf().name().toStdString();

    const auto swatches = bench.studio->sidebar()->swatches()->buttons();
    ASSERT_EQ(swatches.size(), 4u);
    // The fourth swatch is the orange one, as the next check confirms.
    bench.click(swatches[3]);
    EXPECT_EQ(bench.settings.config().accent, "주황");
    EXPECT_TRUE(near(fillOf(), over(accentColor("주황"), 0.11, backdrop))) << fillOf().name().toStdString();
    // Written through the settings: a second store reads it back.
    KestCore::InterfaceSettings again(bench.defaults, recipeCatalogue());
    EXPECT_EQ(again.config().accent, "주황");
    bench.picture().save(QString::fromStdString(KestTest::artefact("studio", "convert-orange-light.png").string()));
}

TEST(StudioView, CtrlOOpensTheChooserOnlyInTheConversionSection) {
    Bench bench;
    bench.open();
    bench.window.activateWindow();
    // Qt fires a window's shortcuts only while that window is active, so it is made active
    // explicitly before the key is sent.
    QApplication::setActiveWindow(&bench.window);
    QTest::keyClick(&bench.window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(bench.picks, 1);
    bench.click(bench.studio->header()->addFilesButton());
    // The header's button and the shortcut end in the same `pick` callback, so one counter follows
    // both.
    EXPECT_EQ(bench.picks, 2);
    for (const char* section : {"프리셋", "인터페이스", "엔진"}) {
        bench.click(bench.studio->sidebar()->row(section));
        QTest::keyClick(&bench.window, Qt::Key_O, Qt::ControlModifier);
        // Still 2 after each key press: the shortcut must do nothing in these sections, not merely
        // open something else.
        EXPECT_EQ(bench.picks, 2) << section;
    }
    bench.click(bench.studio->sidebar()->row("변환"));
    QTest::keyClick(&bench.window, Qt::Key_O, Qt::ControlModifier);
    // Back in the conversion section the shortcut works again, so leaving had only suspended it.
    EXPECT_EQ(bench.picks, 3);
}

TEST(StudioView, TheQueueDrawerFollowsJobsAndTheToggle) {
    Bench bench;
    // Submitted before open(), because the first check is about a studio that finds unfinished
    // jobs as it appears.
    bench.submit(2);
    ASSERT_EQ(bench.desk.pending(), 2);
    bench.open();
    EXPECT_TRUE(bench.studio->showQueue()) << "opened with unfinished jobs";
    EXPECT_TRUE(bench.studio->drawer()->isVisible());
    StudioHeaderButton& queue = *bench.studio->header()->queueButton();
    EXPECT_EQ(queue.face().badge, 2);
    // The symbol follows unfinished work while the badge counts jobs: it turns to "tray" once
    // nothing is pending, though the badge is still 2.
    EXPECT_EQ(queue.face().symbol, "arrow.triangle.2.circlepath");
    bench.picture().save(QString::fromStdString(KestTest::artefact("studio", "queue-light.png").string()));

    // The interface page hides the drawer and keeps it open underneath.
    bench.click(bench.studio->sidebar()->row("인터페이스"));
    EXPECT_FALSE(bench.studio->drawer()->isVisible());
    // showQueue() is the user's choice and isVisible() what is on screen. The interface page
    // changes only the second, so the drawer returns with the next section.
    EXPECT_TRUE(bench.studio->showQueue());
    bench.click(bench.studio->sidebar()->row("프리셋"));
    EXPECT_TRUE(bench.studio->drawer()->isVisible());

    bench.click(&queue);
    EXPECT_FALSE(bench.studio->showQueue());
    // The choice changes at the click, but the drawer is hidden only when its closing movement is
    // over.
    ASSERT_TRUE(pumpUntil([&] { return !bench.studio->drawerMoving(); }));
    EXPECT_FALSE(bench.studio->drawer()->isVisible());
    // Work ends: the count stays, the badge counts every job, the drawer stays closed.
    bench.release = true;
    // pending() falls to 0 although both jobs stay in the list, so this wait tells nothing about
    // the badge.
    ASSERT_TRUE(pumpUntil([&] { return bench.desk.pending() == 0; }));
    QApplication::processEvents();
    EXPECT_EQ(queue.face().badge, 2);
    EXPECT_EQ(queue.face().symbol, "tray");
    EXPECT_FALSE(bench.studio->showQueue());
    // One finished job removed: the count fell but is still one or more, so the drawer opens.
    bench.desk.removeJob(bench.desk.jobs().front().id);
    QApplication::processEvents();
    EXPECT_TRUE(bench.studio->showQueue());
    EXPECT_EQ(queue.face().badge, 1);
    // Closes the drawer again, so that the step from 1 job to 0 is seen starting from a closed
    // one.
    bench.click(&queue);
    bench.desk.clearCompletedJobs();
    QApplication::processEvents();
    EXPECT_FALSE(bench.studio->showQueue()) << "no jobs left opens nothing";
    // Without jobs there is no badge at all, not a badge showing 0.
    EXPECT_EQ(queue.face().badge, std::nullopt);
}

TEST(StudioView, TheDragModeButtonNamesTheIslandOrTheLayoutAndFollowsTheSettings) {
    Bench bench;
    bench.open();
    StudioHeaderButton& button = *bench.studio->header()->dragModeButton();
    // A copy: changes to it count only once the whole configuration is handed back with setConfig,
    // which is why that is called after each edit.
    KestCore::InterfaceConfig config = bench.settings.config();
    config.notchPrimary = true;
    bench.settings.setConfig(config);
    QApplication::processEvents();
    EXPECT_EQ(button.face().text.toStdString(), "다이나믹 아일랜드");
    config.notchPrimary = false;
    config.layout = KestCore::MenuKit::CursorLayout::honeycomb;
    bench.settings.setConfig(config);
    QApplication::processEvents();
    // The expected text comes from the model's own function, so this checks that the button
    // follows the settings; the next line makes sure that the island's name is gone.
    EXPECT_EQ(button.face().text.toStdString(), SM::dragModeLabel(config));
    EXPECT_NE(button.face().text.toStdString(), "다이나믹 아일랜드");
}

TEST(StudioView, ARecipeChoiceShowsItsGroupAndTheCatalogueIsFiltered) {
    Bench bench;
    bench.open();
    const KestCore::Recipe* zip = KestCore::Recipe::find("pack-zip");
    ASSERT_TRUE(zip);
    // Set on the desk, not by clicking a card, so the studio has to follow the desk's change by
    // itself.
    bench.desk.setRecipe(*zip);
    QApplication::processEvents();
    EXPECT_EQ(bench.studio->group(), zip->group);
    for (const KestCore::Recipe* shown : bench.studio->shown()) EXPECT_EQ(shown->group, zip->group);
    bench.studio->setSearch("zip");
    const auto found = bench.studio->shown();
    // Compares recipes by value; the search may find others too, so only the presence of this one
    // is required.
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const KestCore::Recipe* r) { return *r == *zip; }));
}

TEST(StudioView, TheDrawerEntersAndLeavesOverAFifthOfASecond) {
    if (ColorScheme::reducesMotion()) GTEST_SKIP() << "this desktop asks for less motion: the drawer does not move";
    Bench bench;
    bench.open();
    StudioHeaderButton& queue = *bench.studio->header()->queueButton();
    // Takes a sample at each poll, before asking whether the drawer still moves. The list
    // therefore has at least one entry, which front() below needs, and its last sample can be the
    // resting width.
    const auto widths = [&] {
        std::vector<int> seen;
        pumpUntil([&] {
            seen.push_back(bench.studio->drawer()->maximumWidth());
            return !bench.studio->drawerMoving();
        });
        return seen;
    };
    bench.click(&queue);
    // click() has already processed events, so this also shows that the movement is not over at
    // once.
    ASSERT_TRUE(bench.studio->drawerMoving());
    std::vector<int> opening = widths();
    // Equal neighbours are allowed, as two polls can fall within one step: 10, 10, 40 passes and
    // 10, 40, 30 does not.
    EXPECT_TRUE(std::is_sorted(opening.begin(), opening.end())) << "grows only";
    EXPECT_LT(opening.front(), Studio::drawerWidth);
    EXPECT_EQ(bench.studio->drawer()->maximumWidth(), Studio::drawerWidth);
    EXPECT_TRUE(bench.studio->drawer()->isVisible());
    // An effect may be used while the drawer moves, but none may remain on it afterwards.
    EXPECT_EQ(bench.studio->drawer()->graphicsEffect(), nullptr) << "drawn directly once still";

    bench.click(&queue);
    std::vector<int> closing = widths();
    // Read from the back, a list that only shrinks is in ascending order: 40, 10, 0 becomes 0, 10,
    // 40.
    EXPECT_TRUE(std::is_sorted(closing.rbegin(), closing.rend())) << "shrinks only";
    EXPECT_FALSE(bench.studio->drawer()->isVisible());
}

#define DS_LONG "아주 긴 섹션 이름이 머리줄을 넘을 만큼 길게 이어지고 또 이어지는 경우"
TEST(StudioView, ALongSectionNameKeepsTheWindowsMinimum) {
    Bench bench;
    bench.submit(1);
    bench.open();
    // Every button and the drawer: still inside the workspace window's minimum.
    EXPECT_LE(bench.studio->minimumSizeHint().width(), 880);
    bench.desk.setSection("프리셋");
    QApplication::processEvents();
    // Measured in a section that hides the two conversion buttons, so their width plays no part in
    // the comparison with the long name.
    const int before = bench.studio->minimumSizeHint().width();
    bench.desk.setSection(DS_LONG);
    QApplication::processEvents();
    EXPECT_EQ(bench.studio->minimumSizeHint().width(), before) << "the title gives way";
    // Brings the window down to the 880 checked above, so the saved picture shows the long title
    // where room is tightest.
    bench.window.resize(880, 560);
    QApplication::processEvents();
    bench.picture().save(QString::fromStdString(KestTest::artefact("studio", "minimum-long-title-light.png").string()));
}
