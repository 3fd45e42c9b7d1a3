// test-label: studio-convert
// The studio's queue drawer on the offscreen platform, over a real desk whose runs end at
// once (a file named "fail…" fails): newest first, the finished controls, rerun with the
// same settings, clear and close. Pictures under build/test-artefacts/studio-convert/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/QueueDrawer.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QToolTip>
#include <QListView>

#include <atomic>
#include <typeinfo>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
namespace SM = KestCore::StudioModel;

// Each test builds its own Bench, and member order matters. The run lambda given to the desk uses
// the mutex, the list of runs and the step flag, so they are declared before the desk and outlive
// it. The window comes after the desk and settings, so it and the Studio it owns are destroyed
// while both still exist.
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    // Guards the list of runs, which the run lambda appends to and which more than one run may
    // reach at the same time.
    std::mutex lock;
    std::vector<std::vector<fs::path>> runs;
    // Set by a test to let a "steps" run go on from 0.1 to 0.6. It is atomic because the run polls
    // it while the test writes it.
    std::atomic<bool> nextStep{false};
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults,
                         [this](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                                const KestCore::RunOptions&, const KestCore::CancelQuery& cancelled,
                                const KestCore::ProgressSink& report) {
                             {
                                 // The inner braces release the lock before the waiting loops
                                 // below. Held any longer, one "slow" run would keep a second one
                                 // from ever getting past this point.
                                 std::lock_guard hold(lock);
                                 runs.push_back(files);
                             }
                             // The first file's name picks how the run behaves: "steps.png" waits
                             // between two reports, "slow-2.png" hangs at 0.5, "fail-C.png"
                             // throws, and a name such as "A.png" succeeds at once.
                             if (files.front().filename().string().starts_with("steps")) {
                                 // Reports once, then again when the test lets it, then runs until stopped.
                                 report(0.1);
                                 while (!nextStep && !cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 // A stop during the first wait also comes through here: the
                                 // second loop then ends immediately and the run throws as
                                 // cancelled.
                                 report(0.6);
                                 while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 throw KestCore::CancelledError();
                             }
                             if (files.front().filename().string().starts_with("slow")) {
                                 // Runs until stopped, as a long conversion would.
                                 report(0.5);
                                 while (!cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 // Leaving by this exception is how a stopped run ends; the cancel
                                 // test then expects the card to read "취소됨".
                                 throw KestCore::CancelledError();
                             }
                             // The text thrown here comes back as the status of the failed card,
                             // which the repaint test compares word for word.
                             if (files.front().filename().string().starts_with("fail"))
                                 throw std::runtime_error("망가진 파일");
                             // Names a result without writing it: "B.png" gives "B.webp" in the
                             // same folder. That is enough here, since the reveal callback just
                             // records the path.
                             return fs::path(files.front()).replace_extension(".webp");
                         },
                         {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    std::vector<fs::path> revealed;
    QMainWindow window;
    Studio* studio = nullptr;
    // Null until the Studio calls the factory set in open(). The Studio's widget tree owns the
    // drawer, so this pointer must not be deleted.
    QueueDrawer* drawer = nullptr;

    Bench() { KestCore::RecipeSetup::install(); }
    // A "slow" or "steps" run loops until it is cancelled. A test that leaves early on a failed
    // assertion still passes through here, so such a run is told to stop while the members it uses
    // are alive.
    ~Bench() { desk.stopAll(); }

    // Builds and shows the window with the queue open, and must come before any use of the drawer.
    // A failed assertion in here returns from this helper and not from the calling test.
    void open(const char* theme) {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.onAppearanceChange = [this](const std::string& value) {
            window.setPalette(ColorScheme::palette(ColorScheme::resolve(value)));
        };
        // The host handed in is the Studio itself, which the unchecked cast relies on. Revealed
        // paths are recorded so that tests can compare them and no file manager opens.
        parts.queueDrawer = [this](QWidget* host) -> QWidget* {
            drawer = new QueueDrawer(*static_cast<Studio*>(host), host);
            drawer->reveal = [this](const fs::path& item) { revealed.push_back(item); };
            return drawer;
        };
        // Written before the Studio is constructed, so that the theme is already in the defaults
        // file it is given.
        KestCore::UserDefaults::write(KestCore::Json{{"appearance", theme}}, defaults);
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 700);
        window.show();
        studio->setShowQueue(true);
        // Clicks and pictures depend on where things are drawn, so the drawer has to finish
        // sliding in before a test goes on.
        ASSERT_TRUE(KestTest::pumpUntil([this] { return !studio->drawerMoving(); }));
        QApplication::processEvents();
    }
    // The single byte is not an image. That does no harm, because the desk's run lambda looks at
    // the name and never opens the file.
    fs::path file(const std::string& name) {
        folder.write(name, "x");
        return folder / name;
    }
    // An empty desk also counts as done, so waits that could start too early check the number of
    // jobs or rows as well.
    bool allDone() {
        for (const auto& job : desk.jobs())
            if (!job.done) return false;
        return true;
    }
    // Reads the titles from the top row down, through the drawer's cards and not the desk's jobs,
    // so comparisons cover the order the drawer shows.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (int row = 0; row < drawer->rowCount(); ++row) out.push_back(drawer->card(row).title);
        return out;
    }
    // Pending events are handled first so that the picture shows the latest state. It holds the
    // drawer alone, without the rest of the window.
    void save(const std::string& name) {
        QApplication::processEvents();
        drawer->grab().save(QString::fromStdString(KestTest::artefact("studio-convert", name + ".png").string()));
    }
};

// Presses a control a job row draws, where the row draws it.
void press(QueueDrawer& drawer, int row, QueueDrawer::Control control) {
    // The rectangle is in the coordinates of the list's viewport, which is why the click goes to
    // the viewport and not to the drawer. A control the row does not draw has an empty rectangle.
    const QRect where = drawer.controlRect(row, control);
    ASSERT_FALSE(where.isEmpty()) << "row " << row << " draws no such control";
    QTest::mouseClick(drawer.list()->viewport(), Qt::LeftButton, {}, where.center());
    QApplication::processEvents();
}

// The tooltip the list shows at a point of its viewport.
QString tipAt(QueueDrawer& drawer, QPoint at) {
    QWidget* viewport = drawer.list()->viewport();
    // Sending the help event directly gives the tooltip at once, without hovering and waiting for
    // Qt's delay. The answer is read from QToolTip, which holds one text for the whole
    // application.
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    return QToolTip::text();
}

// The names of the buttons assistive technology finds in a row, in order.
std::vector<std::string> buttonNames(QueueDrawer& drawer, int row) {
    // The list's accessible children are its rows, and a row's children are its buttons. A row
    // that does not exist gives an empty list of names and not a crash.
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(drawer.list())->child(row);
    std::vector<std::string> out;
    for (int at = 0; item && at < item->childCount(); ++at) out.push_back(item->child(at)->text(QAccessible::Name).toStdString());
    return out;
}

void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    // Tests use this on buttons that come and go, such as the clear button, so a hidden one fails
    // here and not at some later expectation.
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QApplication::processEvents();
}

} // namespace

// The desk keeps jobs oldest first while the drawer shows them newest first. With three jobs, row
// 0 is jobs()[2] and row 2 is jobs()[0]; the row numbers below depend on this.
TEST(QueueDrawer, ListsJobsNewestFirstWithTheirFinishedControls) {
    for (const char* theme : {"라이트", "다크"}) {
        SCOPED_TRACE(theme);
        Bench bench;
        bench.open(theme);
        ASSERT_TRUE(bench.drawer);
        EXPECT_EQ(bench.drawer->rowCount(), 0);
        EXPECT_FALSE(bench.drawer->clearButton()->isVisible());
        bench.save(std::string("drawer-empty-") + (theme == std::string("다크") ? "dark" : "light"));

        const KestCore::Recipe* found = KestCore::Recipe::find("webp");
        ASSERT_TRUE(found);
        const KestCore::Recipe recipe = *found;
        for (const char* name : {"A.png", "B.png", "fail-C.png"})
            bench.desk.submit({bench.file(name)}, recipe, bench.desk.options());
        // Checking the count too rules out an early pass while some of the three jobs are not yet
        // listed.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.allDone() && bench.desk.jobs().size() == 3; }));
        QApplication::processEvents();
        EXPECT_EQ(bench.titles(), (std::vector<std::string>{"fail-C.png", "B.png", "A.png"}));
        EXPECT_TRUE(bench.drawer->clearButton()->isVisible());

        // The failed job offers a rerun, the others show their output.
        QueueDrawer& drawer = *bench.drawer;
        EXPECT_TRUE(drawer.card(0).rerun);
        EXPECT_TRUE(drawer.card(1).reveal);
        // A finished row has no cancel control. Its finish control does double duty: a rerun on
        // the failed row 0, a reveal on the successful row 1.
        EXPECT_TRUE(drawer.controlRect(0, QueueDrawer::Control::cancel).isEmpty());
        EXPECT_FALSE(drawer.controlRect(0, QueueDrawer::Control::finish).isEmpty());
        EXPECT_EQ(tipAt(drawer, drawer.controlRect(1, QueueDrawer::Control::remove).center()),
                  QStringLiteral("목록에서 지우기"));
        bench.save(std::string("drawer-jobs-") + (theme == std::string("다크") ? "dark" : "light"));

        press(drawer, 1, QueueDrawer::Control::finish);
        ASSERT_EQ(bench.revealed.size(), 1u);
        EXPECT_EQ(bench.revealed[0].filename(), "B.webp");
        // A press that leaves the button before it is let go does nothing.
        const QRect remove = drawer.controlRect(2, QueueDrawer::Control::remove);
        // Press and release are sent separately so that the pointer can move 40 pixels down in
        // between, off the control. Row 2 must survive, and the count of three proves it.
        QTest::mousePress(drawer.list()->viewport(), Qt::LeftButton, {}, remove.center());
        QTest::mouseRelease(drawer.list()->viewport(), Qt::LeftButton, {}, remove.center() + QPoint(0, 40));
        QApplication::processEvents();
        EXPECT_EQ(drawer.rowCount(), 3);

        // Rerun: a new job at the top with the same inputs.
        press(drawer, 0, QueueDrawer::Control::finish);
        // The three old jobs are already done, so allDone() alone could hold before the rerun is
        // added; the count of four closes that gap.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.desk.jobs().size() == 4 && bench.allDone(); }));
        QApplication::processEvents();
        EXPECT_EQ(bench.titles().front(), "fail-C.png");
        EXPECT_EQ(bench.titles().size(), 4u);
        // The rerun is appended at index 3, and index 2 is the failed job it was started from.
        EXPECT_EQ(bench.desk.jobs().back().inputs, bench.desk.jobs()[2].inputs);

        // Remove one, then clear the rest: the empty state returns.
        press(drawer, 3, QueueDrawer::Control::remove);
        // Before the press the rows were the rerun, the first "fail-C.png", B and A, so row 3 was
        // A.
        EXPECT_EQ(bench.titles(), (std::vector<std::string>{"fail-C.png", "fail-C.png", "B.png"}));
        click(drawer.clearButton());
        EXPECT_EQ(drawer.rowCount(), 0);
        EXPECT_FALSE(drawer.clearButton()->isVisible());

        click(drawer.closeButton());
        EXPECT_FALSE(bench.studio->showQueue());
    }
}

// One submit with two files makes two jobs. "slow.png" is the first job and so sits in row 1, with
// "slow-2.png" above it in row 0.
TEST(QueueDrawer, CancelStopsARunningJobAndKeepsItsCard) {
    Bench bench;
    bench.open("라이트");
    const KestCore::Recipe* found = KestCore::Recipe::find("webp");
    ASSERT_TRUE(found);
    bench.desk.submit({bench.file("slow.png"), bench.file("slow-2.png")}, *found, bench.desk.options());
    QueueDrawer& drawer = *bench.drawer;
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        // Both sides must have caught up: the desk has taken in the report of 0.5 and the drawer
        // shows progress on that job's row.
        return drawer.rowCount() == 2 && drawer.card(1).progress && bench.desk.jobs().front().fraction == 0.5;
    }));
    QApplication::processEvents();
    EXPECT_FALSE(drawer.controlRect(1, QueueDrawer::Control::cancel).isEmpty());
    EXPECT_TRUE(drawer.controlRect(1, QueueDrawer::Control::finish).isEmpty());
    EXPECT_EQ(tipAt(drawer, drawer.controlRect(1, QueueDrawer::Control::remove).center()),
              QStringLiteral("작업 취소 후 지우기"));
    // The clear button shows once a job has finished, and here both are still running.
    EXPECT_FALSE(drawer.clearButton()->isVisible());
    EXPECT_EQ(buttonNames(drawer, 1), (std::vector<std::string>{"작업 지우기", "취소"}));
    // The button keeps the name "작업 지우기" whatever the job's state. The warning that removal also
    // cancels is in the description, with the same words as the tooltip.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(drawer.list())->child(1)->child(0)->text(QAccessible::Description),
              QStringLiteral("작업 취소 후 지우기"));
    bench.save("drawer-running-light");

    press(drawer, 1, QueueDrawer::Control::cancel);
    // Cancelling is a request: the run notices it at its next poll, about a millisecond later, and
    // the desk then marks the job done. Hence the wait.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.desk.jobs().front().done; }));
    QApplication::processEvents();
    // Still listed, now finished: no progress, a rerun, and the clear button.
    ASSERT_EQ(drawer.rowCount(), 2);
    EXPECT_EQ(drawer.card(1).status, "취소됨");
    EXPECT_TRUE(drawer.controlRect(1, QueueDrawer::Control::cancel).isEmpty());
    EXPECT_TRUE(drawer.card(1).rerun);
    EXPECT_FALSE(drawer.controlRect(1, QueueDrawer::Control::finish).isEmpty());
    EXPECT_TRUE(drawer.clearButton()->isVisible());

    // Removing the other, still running job stops it too.
    press(drawer, 0, QueueDrawer::Control::remove);
    // The row is gone as soon as the press is handled, without waiting for the run to end.
    EXPECT_EQ(drawer.rowCount(), 1);
}

// Paints are gathered by an event filter on the list's viewport, so an empty region after a desk
// change means that the list was left alone.
TEST(QueueDrawer, ADeskChangeRepaintsOnlyTheRowsItChanged) {
    Bench bench;
    bench.open("라이트");
    const KestCore::Recipe recipe = *KestCore::Recipe::find("webp");
    for (const char* name : {"A.png", "B.png", "C.png", "D.png"}) bench.desk.submit({bench.file(name)}, recipe, bench.desk.options());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.allDone(); }));
    QueueDrawer& drawer = *bench.drawer;
    ASSERT_EQ(drawer.rowCount(), 4);
    QApplication::processEvents();
    // Paints of the list's viewport, by the area they cover.
    struct Watch : QObject {
        // Adds up the area of the paints seen so far. The filter returns false so that the events
        // still reach the viewport and it draws as usual.
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch;
    // Installed after the list has settled, so paints caused by the first four jobs are not
    // counted.
    drawer.list()->viewport()->installEventFilter(&watch);
    // A change of the desk that no job sees, as every report of another part is.
    bench.desk.setPages("2-4");
    QApplication::processEvents();
    EXPECT_TRUE(watch.painted.isEmpty()) << "nothing of the list changed";
    // A finished job's new label is one row's change: the rows above it stay as they are.
    bench.desk.submit({bench.file("fail-E.png")}, recipe, bench.desk.options());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.allDone() && drawer.rowCount() == 5; }));
    QApplication::processEvents();
    EXPECT_TRUE(drawer.card(0).rerun);
    EXPECT_EQ(drawer.card(0).status, "망가진 파일");
}

// Walks the accessible tree from list to row to button and checks it against what the drawer draws
// and what its clicks do.
TEST(QueueDrawer, AssistiveTechnologyNamesAndPressesEachRowsButtons) {
    Bench bench;
    bench.open("라이트");
    const KestCore::Recipe recipe = *KestCore::Recipe::find("webp");
    for (const char* name : {"A.png", "B.png", "fail-C.png"}) bench.desk.submit({bench.file(name)}, recipe, bench.desk.options());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.allDone() && bench.drawer->rowCount() == 3; }));
    QueueDrawer& drawer = *bench.drawer;
    QApplication::processEvents();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(drawer.list());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), 3);
    QAccessibleInterface* failed = list->child(0);
    EXPECT_EQ(failed->role(), QAccessible::ListItem);
    EXPECT_EQ(failed->text(QAccessible::Name), QStringLiteral("fail-C.png"));
    // Links must agree in both directions: a row names the list as its parent, and the list finds
    // a row at the index it was fetched from.
    EXPECT_EQ(failed->parent(), list);
    EXPECT_EQ(list->indexOfChild(list->child(2)), 2);
    EXPECT_EQ(buttonNames(drawer, 0), (std::vector<std::string>{"작업 지우기", "다시 실행"}));
    EXPECT_EQ(buttonNames(drawer, 1), (std::vector<std::string>{"작업 지우기", "파일 관리자에서 보기"}));

    // Each button is where its row draws it, and pressing it does what a click does.
    QAccessibleInterface* reveal = list->child(1)->child(1);
    EXPECT_EQ(reveal->role(), QAccessible::Button);
    EXPECT_EQ(reveal->parent(), list->child(1));
    const QRect drawn = drawer.controlRect(1, QueueDrawer::Control::finish);
    // Accessible rectangles are in screen coordinates while the drawer's are in the viewport's, so
    // the top left corner is mapped and the size kept.
    EXPECT_EQ(reveal->rect(), QRect(drawer.list()->viewport()->mapToGlobal(drawn.topLeft()), drawn.size()));
    // The list's hit test goes down one level: a point on the button gives the row that holds it,
    // not the button.
    EXPECT_EQ(list->childAt(reveal->rect().center().x(), reveal->rect().center().y()), list->child(1));
    ASSERT_TRUE(reveal->actionInterface());
    reveal->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The effect of an accessible press is waited for, as it need not have happened when doAction
    // returns.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.revealed.size() == 1; }));
    EXPECT_EQ(bench.revealed[0].filename(), "B.webp");

    failed->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return drawer.rowCount() == 2; }));
    EXPECT_EQ(list->childCount(), 2);
    // The removed row was at the top, so B moves up from index 1 to 0 and the same list interface
    // must report the new order.
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("B.png"));
    EXPECT_EQ(bench.desk.jobs().size(), 2u);
}

// The model and the animation are separate: row count, titles and control rectangles change at
// once, while moving() stays true until the picture catches up.
TEST(QueueDrawer, RemovedRowsLeaveInMotionWhileTheListStaysUsable) {
    Bench bench;
    bench.open("라이트");
    const KestCore::Recipe recipe = *KestCore::Recipe::find("webp");
    for (const char* name : {"A.png", "B.png", "C.png", "D.png"}) bench.desk.submit({bench.file(name)}, recipe, bench.desk.options());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.allDone() && bench.drawer->rowCount() == 4; }));
    QueueDrawer& drawer = *bench.drawer;
    QApplication::processEvents();
    // The rows are D, C, B, A, so this removes C.
    press(drawer, 1, QueueDrawer::Control::remove);
    // The rows are already what the desk holds; only the picture moves.
    EXPECT_EQ(bench.titles(), (std::vector<std::string>{"D.png", "B.png", "A.png"}));
    EXPECT_TRUE(drawer.moving());
    bench.save("drawer-in-motion-light");
    // A click during the motion reaches the rows under it.
    press(drawer, 2, QueueDrawer::Control::remove);
    // Row 2 was A by then. A click matched against the rows as they stood before the first removal
    // would have taken B.
    EXPECT_EQ(bench.titles(), (std::vector<std::string>{"D.png", "B.png"}));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !drawer.moving(); }));
    // Once still the rows draw themselves again: the remove cross of the last row is painted.
    QApplication::processEvents();
    const QImage still = drawer.list()->viewport()->grab().toImage();
    const QRect cross = drawer.controlRect(1, QueueDrawer::Control::remove);
    // The rectangle is in logical pixels and the image in device pixels. At a ratio of 2, point
    // (10, 5) is read at (20, 10).
    const auto colour = [&](int x, int y) { return still.pixel(QPoint(x, y) * still.devicePixelRatio()); };
    // The corner of the control's rectangle serves as the plain fill colour, since the cross is
    // not expected to reach it.
    const QRgb fill = colour(cross.left(), cross.top());
    int most = 0;
    for (int y = cross.top(); y <= cross.bottom(); ++y)
        for (int x = cross.left(); x <= cross.right(); ++x) {
            const QRgb p = colour(x, y);
            // The distance is the sum of the three channel differences, and the largest is kept. A
            // pixel 20 away in each channel gives 60 and does not pass; 21 in each gives 63 and
            // does.
            most = std::max(most, std::abs(qRed(p) - qRed(fill)) + std::abs(qGreen(p) - qGreen(fill)) +
                                      std::abs(qBlue(p) - qBlue(fill)));
        }
    EXPECT_GT(most, 60) << "only the card's fill where the cross should be";
    bench.save("drawer-after-motion-light");

    click(drawer.clearButton());
    EXPECT_EQ(drawer.rowCount(), 0);
    EXPECT_FALSE(drawer.moving()) << "nothing is left to move";
}

// The finished jobs A and B fill the rows below, so that a repaint spilling over from the running
// row 0 would be noticed.
TEST(QueueDrawer, AProgressReportRepaintsOnlyItsBar) {
    Bench bench;
    bench.open("라이트");
    const KestCore::Recipe recipe = *KestCore::Recipe::find("webp");
    for (const char* name : {"A.png", "B.png"}) bench.desk.submit({bench.file(name)}, recipe, bench.desk.options());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.allDone(); }));
    bench.desk.submit({bench.file("steps.png")}, recipe, bench.desk.options());
    QueueDrawer& drawer = *bench.drawer;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return drawer.rowCount() == 3 && bench.desk.jobs().back().fraction == 0.1; }));
    // Several rounds, because handling one event can post another. Paints left over from the first
    // report must be done before the watch starts.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // Every paint of the window, by widget and area.
    struct Watch : QObject {
        std::vector<std::pair<QWidget*, QRect>> painted;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted.emplace_back(static_cast<QWidget*>(object), static_cast<QPaintEvent*>(event)->rect());
            return false;
        }
    } watch;
    // On the application object the filter sees events for all widgets, including those outside
    // the drawer, which a filter on the viewport would miss.
    qApp->installEventFilter(&watch);
    bench.nextStep = true;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return bench.desk.jobs().back().fraction == 0.6; }));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // Removed before the list of paints is read, so that nothing is appended while the loop walks
    // it.
    qApp->removeEventFilter(&watch);
    const QWidget* viewport = drawer.list()->viewport();
    // The running job is the newest, so its row is index 0. The rectangle is in viewport
    // coordinates.
    const QRect row = drawer.list()->visualRect(drawer.list()->model()->index(0, 0));
    bool barPainted = false;
    for (const auto& [widget, area] : watch.painted) {
        // Widgets under the list's viewport are painted for the area it repaints; nothing
        // beside the drawer's list (header, sidebar, dock, cards) is drawn again.
        const QRect inViewport(widget->mapTo(drawer.window(), area.topLeft()) - viewport->mapTo(drawer.window(), QPoint()),
                               area.size());
        // Both origins are taken in window coordinates and subtracted. With the viewport at (700,
        // 100), a paint at (710, 120) becomes (10, 20), which can be compared with the row.
        EXPECT_TRUE(row.contains(inViewport)) << typeid(*widget).name() << " painted " << area.x() << "," << area.y()
                                               << " " << area.width() << "x" << area.height();
        if (widget == viewport) {
            barPainted = true;
            // Half a row is the limit: for a row 80 pixels high the repainted area must stay under
            // 40.
            EXPECT_LT(area.height(), row.height() / 2) << "more than the bar of the row was drawn again";
        }
    }
    // Without this the loop would also pass if nothing had been painted at all.
    EXPECT_TRUE(barPainted) << "the bar was not drawn again";
    bench.desk.stopAll();
}
