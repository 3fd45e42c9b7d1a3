// test-label: toast-x11
// The notification panel on a virtual display (Tests/QtSupport/x11-session.sh), and on one of
// two monitors: where it lands, that it follows the pointer, that pressing its buttons takes no
// focus, and that it leaves no timer behind. Screenshots go to build/test-artefacts/toast/.
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/Feedback/ToastStack.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace KestCore;
using namespace Kestrand;
namespace fs = std::filesystem;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// be expanded in the test's own body to end the test.
#define KEST_REQUIRE_TOAST_DISPLAY()                                                                                   \
    do {                                                                                                               \
        if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;                            \
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display of x11-session.sh";                    \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
        KEST_REQUIRE_PROGRAM("xrandr");                                                                                \
        KEST_REQUIRE_PROGRAM("import");                                                                                \
    } while (0)

// A failing command marks the test as failed but lets it go on, and the output is returned either
// way.
std::string shell(const std::string& command) {
    const auto result = KestTest::runShell(command);
    if (result.status != 0) ADD_FAILURE() << "failed: " << command << "\n" << result.out;
    return result.out;
}

// Runs events for the full time, with no condition to end it early. It suits slides and the checks
// that something did not happen, where there is nothing to wait for.
void settle(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
}

// Captures the root window, so the picture shows the panel's place on the whole display.
void screenshot(const std::string& name) {
    shell("import -window root " + KestTest::quoted(KestTest::artefact("toast", name)));
}

// The xvfb-run display cannot be split under a running application: Qt reads the monitors
// once, at its start, and Xvfb forgets them when its last client leaves (hence -noreset). So a
// display of its own is cut into a left and a right half, and this program runs the one test
// there again, as a child with its own QApplication.
constexpr const char* twoMonitorsVariable = "KEST_TOAST_TWO_MONITORS";

// Owns the Xvfb process for its lifetime. The constructor leaves `display` empty if the server did
// not come up in time, which callers check before they use it.
struct TwoMonitorDisplay {
    int pid = 0;
    std::string display;

    TwoMonitorDisplay(const fs::path& scratch) {
        const fs::path number = scratch / "display";
        // Xvfb picks a free display number and writes it to descriptor 3, which the shell points
        // at a file. The server runs in the background, and `echo $!` hands back its process id
        // for the destructor.
        const auto started = KestTest::runShell("Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 2560x800x24 3>" +
                                                KestTest::quoted(number) + " >/dev/null 2>&1 & echo $!");
        pid = std::atoi(started.out.c_str());
        const bool up = KestTest::pumpUntil(
            [&] {
                std::ifstream in(number);
                std::string line;
                // The comma expression stores the name and then yields true, so a file holding 99
                // gives ":99". An absent or empty file makes the wait go on.
                return std::getline(in, line) && !line.empty() && (display = ":" + line, true);
            },
            std::chrono::seconds(10));
        if (!up) display.clear();
    }
    ~TwoMonitorDisplay() {
        // The guard matters because kill with pid 0 would signal this program's own process group.
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    bool split() const {
        if (display.empty()) return false;
        // The sizes are pixels over millimetres, followed by the offset. Two halves of 1280 fill
        // the 2560 wide screen, and the right one starts at x = 1280.
        const std::string at = "DISPLAY=" + display + " ";
        // The left half takes the server's one output, so that no whole-screen monitor stays beside the halves.
        return KestTest::runShell(at + "xrandr --setmonitor toast-left 1280/100x800/100+0+0 screen && " + at +
                                  "xrandr --setmonitor toast-right 1280/100x800/100+1280+0 none")
                   .status == 0;
    }
};

// The archive job of the given files, its updates moved to the main thread and shown by `model`.
struct ArchiveJobs {
    std::shared_ptr<JobQueue> queue;

    // The callback keeps a reference to the model, so the model must outlive this object. Both
    // tests declare the model first, which makes it the last to be destroyed.
    ArchiveJobs(ToastModel& model, const fs::path& cache) {
        auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
        for (const auto& engine : DocEngines::batch()) registry->register_(engine);
        queue = JobQueue::create(registry, FormatRegistry::shared(), JobQueue::Configuration(cache));
        // The snapshot is copied into a queued call, so the model changes only while the main
        // thread runs events. A finished job is therefore not yet a finished card.
        queue->setOnUpdate([&model](const JobSnapshot& job) {
            QMetaObject::invokeMethod(
                qApp, [&model, job] { model.show(job); }, Qt::QueuedConnection);
        });
    }
    // Removes the callback and with it the reference to the model.
    ~ArchiveJobs() { queue->setOnUpdate(nullptr); }

    // An archive request gathers the given files into one zip; the returned id is also the id of
    // the card's item.
    JobID submit(std::vector<fs::path> files) const {
        JobRequest request;
        request.preset.name = "Archive";
        request.preset.batch = BatchKind::archive;
        request.preset.target = FormatID("zip");
        request.files = std::move(files);
        return queue->submit(request);
    }
};

// Returns null for a point outside the known screens, so callers have to check.
QScreen* screenAt(QPoint point) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().contains(point)) return screen;
    return nullptr;
}

// A window that holds the focus the way the user's front application would.
class FrontWindow final : public QWidget {
public:
    // Bypassing the window manager means that nobody hands this window the focus; the test gives
    // it explicitly through xdotool.
    FrontWindow() {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(40, 40, 200, 120);
        setStyleSheet("background: #57a");
        show();
    }
};

} // namespace

TEST(ToastPanelWindow, FollowsThePointerTakesNoFocusAndLeavesNoTimer) {
    KEST_REQUIRE_TOAST_DISPLAY();
    const std::string python = "/usr/bin/python3";
    // The stub needs the gi module, so its import is tried in a separate process first and a
    // failure skips the test.
    if (KestTest::runShell(python + " -c 'from gi.repository import Gio' 2>&1").status != 0)
        GTEST_SKIP() << "needs python3-gi for the stub file manager";
    L10n::setLanguage("en");

    // The process id in the name keeps runs at the same time out of each other's files.
    const fs::path scratch = fs::temp_directory_path() / ("toast-x11-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const fs::path record = scratch / "shown.txt";
    const fs::path stub = fs::path(KEST_SOURCE_DIR) / "Tests/Support/file_manager_stub.py";
    // The stub runs in the background, and its process id comes back through `echo $!`. It gets
    // the record file as its argument, which the test reads after the click on Show.
    const auto started = KestTest::runShell(python + " " + KestTest::quoted(stub) + " " + KestTest::quoted(record) +
                                            " >/dev/null 2>&1 & echo $!");
    const int pid = std::atoi(started.out.c_str());
    ASSERT_GT(pid, 0);
    // Ends the stub however the test is left, also when an ASSERT returns early.
    struct Stop {
        int pid;
        ~Stop() { ::kill(pid, SIGTERM); }
    } stop{pid};
    // The stub needs a moment to take its name on the session bus. It has to answer there before
    // Show is pressed, or the request would not reach it.
    ASSERT_TRUE(KestTest::pumpUntil([] {
        return KestTest::runShell("gdbus introspect --session --dest org.freedesktop.FileManager1 --object-path "
                                  "/org/freedesktop/FileManager1 >/dev/null 2>&1")
                   .status == 0;
    })) << "the stub file manager did not come up";

    FrontWindow front;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return front.isVisible(); }));
    front.activateWindow();
    // Waits until the focus has really moved, so the window id read below is a steady reference.
    shell("xdotool windowfocus --sync " + std::to_string(front.winId()));
    settle(200ms);
    const std::string focusBefore = shell("xdotool getwindowfocus");

    X11Session x11(true);
    ToastModel model;
    ToastPanelController controller(model, &x11);
    // Creating the controller alone makes neither a panel nor a timer.
    EXPECT_EQ(ToastPanelController::liveTimers(), 0);
    EXPECT_EQ(controller.panel(), nullptr);

    const QRect first = QGuiApplication::screens().front()->geometry();
    // On the first monitor, but far from the bottom right corner where the card will appear.
    const QPoint left(first.left() + 100, first.center().y());
    shell("xdotool mousemove " + std::to_string(left.x()) + " " + std::to_string(left.y()));
    settle(100ms);

    // A real job: two files into one archive, its updates moved to the main thread.
    std::ofstream(scratch / "사진 one.txt") << "one";
    // A leading dash could be taken for an option by a command line tool, and the other name has a
    // space and Korean letters. Both have to get through the archiving.
    std::ofstream(scratch / "-two.txt") << "two";
    const ArchiveJobs jobs(model, scratch / "cache");
    const JobID id = jobs.submit({scratch / "사진 one.txt", scratch / "-two.txt"});
    // Blocks the main thread until the job ends, so its updates pile up in the event queue. The
    // wait for the card further down delivers them.
    const auto finished = jobs.queue->waitForEnd(id);
    ASSERT_TRUE(finished);
    ASSERT_EQ(finished->state, JobState::completed) << finished->message.value_or("");
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        const ToastItem* item = model.item(id);
        return item && item->outcome.is<ToastOutcome::Done>() && controller.panel() && controller.panel()->isVisible();
    })) << "the job's card never showed done";
    settle(600ms); // the slide in
    EXPECT_EQ(ToastPanelController::liveTimers(), 1);
    // The title is made from the kind of the inputs, their number and the preset's name.
    EXPECT_EQ(model.item(id)->title(), "TXT 2 \u2192 Archive");

    // Maps the card's painted rectangle, not the whole widget, since the widget is larger than the
    // card.
    auto cardOnScreen = [&] {
        ToastCard* card = controller.stack()->cards().front();
        const QRectF local = card->cardRect();
        return QRect(card->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
    };
    QScreen* under = screenAt(left);
    ASSERT_NE(under, nullptr);
    QRect area = under->availableGeometry();
    QRect card = cardOnScreen();
    // QRect's right and bottom are inclusive on both sides of the comparison, so the difference is
    // exactly the margin of 14.
    EXPECT_EQ(card.right(), area.right() - 14);
    EXPECT_EQ(card.bottom(), area.bottom() - 14);
    EXPECT_EQ(card.width(), 320);
    screenshot("panel-first-monitor.png");

    ToastCard* done = controller.stack()->cards().front();
    ASSERT_EQ(done->buttons().size(), 1u);
    screenshot("panel-done.png");
    const QPoint show = done->buttons().front()->mapToGlobal(done->buttons().front()->rect().center());
    // A click through the X server behaves like a user's and could move the focus; calling
    // `click()` on the button would not test that.
    shell("xdotool mousemove " + std::to_string(show.x()) + " " + std::to_string(show.y()) + " click 1");
    // The file may exist before anything is written to it, so its size is checked as well.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return fs::exists(record) && fs::file_size(record) > 0; }))
        << "ShowItems never reached the file manager";
    std::ifstream in(record);
    std::string shown;
    std::getline(in, shown);
    EXPECT_NE(shown.find("file://"), std::string::npos) << shown;
    // Decoding undoes the URL's escapes, so the comparison is between paths and holds for names
    // with special characters.
    EXPECT_EQ(FileURL::decode(shown), finished->outputs().front()) << shown;
    // Gives a stray focus change time to arrive, or the comparison below would pass too early.
    settle(200ms);
    EXPECT_EQ(shell("xdotool getwindowfocus"), focusBefore);
    // Stops the updates before the card is closed, so a late one cannot bring it back.
    jobs.queue->setOnUpdate(nullptr);

    // The last card goes: the window is unmapped and nothing ticks.
    model.close(done->item().id);
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !controller.panel()->isVisible(); }));
    EXPECT_EQ(ToastPanelController::liveTimers(), 0);
    // Asks the X server itself, since Qt's own idea of visibility does not prove that the window
    // was unmapped.
    const std::string state =
        shell("xwininfo -id " + std::to_string(controller.panel()->winId()) + " | grep 'Map State'");
    EXPECT_NE(state.find("IsUnMapped"), std::string::npos) << state;
    fs::remove_all(scratch);
}

TEST(ToastPanelWindow, MovesToTheMonitorUnderThePointerAtTheNextUpdate) {
    // The test runs twice. Without the variable it is the parent, which prepares the split display
    // and starts the child; with it set, this block is passed over and the real checks run.
    if (!std::getenv(twoMonitorsVariable)) {
        KEST_REQUIRE_PROGRAM("Xvfb");
        KEST_REQUIRE_PROGRAM("xrandr");
        KEST_REQUIRE_PROGRAM("xdotool");
        KEST_REQUIRE_PROGRAM("import");
        const fs::path scratch = fs::temp_directory_path() / ("toast-two-" + std::to_string(::getpid()));
        fs::create_directories(scratch);
        const TwoMonitorDisplay display(scratch);
        ASSERT_FALSE(display.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(display.split()) << "xrandr could not split " << display.display;
        // The link leads to the running test program, so the child is the same binary whatever
        // folder it was started from.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        // A child that hangs is ended after 120 seconds with a status other than 0, which fails
        // the check below. Its error output is merged in so the message shows it.
        const auto child =
            KestTest::runShell("DISPLAY=" + display.display + " KEST_QPA_PLATFORM=xcb " + twoMonitorsVariable +
                               "=1 timeout 120 " + KestTest::quoted(self) +
                               " --gtest_filter=ToastPanelWindow.MovesToTheMonitorUnderThePointerAtTheNextUpdate 2>&1");
        EXPECT_EQ(child.status, 0) << child.out;
        // A skip in the child would pass unseen: it has every program the parent checked.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        fs::remove_all(scratch);
        return;
    }

    const auto screens = QGuiApplication::screens();
    // The split was made before this process started, so Qt must have found both halves at its
    // start.
    ASSERT_EQ(screens.size(), 2) << "Qt does not see the display's two monitors";
    L10n::setLanguage("en");
    const fs::path scratch = fs::temp_directory_path() / ("toast-two-child-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::ofstream(scratch / "왼쪽 a.txt") << "left";
    std::ofstream(scratch / "--right b.txt") << "right";

    ToastModel model;
    ToastPanelController controller(model);
    const ArchiveJobs jobs(model, scratch / "cache");
    // Finds the card by its job, as two cards are on the panel in the second round. An unknown id
    // gives an empty rectangle, which fails the position checks.
    auto cardOnScreen = [&](const JobID& id) {
        for (ToastCard* card : controller.stack()->cards())
            if (card->item().id == id) {
                const QRectF local = card->cardRect();
                return QRect(card->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
            }
        return QRect();
    };
    // Each job runs with the pointer on another monitor; its updates bring the panel there.
    std::vector<JobID> ids;
    // The left monitor comes first and the right one second, so the second round has to move a
    // panel that is already showing.
    for (const auto& [screen, file] :
         {std::pair{screens.front(), scratch / "왼쪽 a.txt"}, std::pair{screens.back(), scratch / "--right b.txt"}}) {
        const QPoint at = screen->geometry().center();
        // The pointer moves before the job is submitted, because the panel picks its monitor when
        // an update arrives.
        shell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()));
        settle(100ms);
        const JobID id = jobs.submit({file});
        ids.push_back(id);
        const auto finished = jobs.queue->waitForEnd(id);
        ASSERT_TRUE(finished);
        ASSERT_EQ(finished->state, JobState::completed) << finished->message.value_or("");
        ASSERT_TRUE(KestTest::pumpUntil([&] {
            const ToastItem* item = model.item(id);
            return item && item->outcome.is<ToastOutcome::Done>() && controller.panel()->isVisible();
        })) << "the job's card never showed done";
        settle(600ms); // the slide in
        const QRect area = screen->availableGeometry();
        const QRect card = cardOnScreen(id);
        EXPECT_EQ(card.right(), area.right() - 14) << screen->name().toStdString();
        EXPECT_EQ(card.bottom(), area.bottom() - 14) << screen->name().toStdString();
        // The whole panel has to lie on this monitor, not just the card; a panel reaching over the
        // seam would fail here.
        EXPECT_TRUE(screen->geometry().contains(controller.panel()->geometry())) << screen->name().toStdString();
        screenshot(screen == screens.front() ? "panel-left-monitor.png" : "panel-right-monitor.png");
    }
    // The older card went along, above the newer one.
    const QRect older = cardOnScreen(ids.front());
    EXPECT_EQ(older.right(), screens.back()->availableGeometry().right() - 14);
    // Strictly less, so the two cards do not overlap.
    EXPECT_LT(older.bottom(), cardOnScreen(ids.back()).top());
    fs::remove_all(scratch);
}
