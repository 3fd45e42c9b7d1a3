// test-label: home-x11
// The home page on a virtual display under openbox: in a window of its own over a real
// hub, driven with xdotool and the tests' xdnd-source; and in the running application
// (KEST_PROGRAM), where the file manager's collect shows it. Screenshots under
// build/test-artefacts/home-x11/.
#include "Kestrand/Feedback/HomeView.hpp"
#include "Kestrand/Integration/SystemHub.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "QtSupport/AppDesktop.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Kestrand;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Returns the command's output and drops its exit status, so a failed xdotool call shows up only
// later, when the wait that follows it times out.
std::string run(const std::string& command) { return KestTest::runShell(command).out; }

// Reports success without hooking any input, so the monitor takes nothing from the display that
// xdotool drives.
class QuietTap final : public KestCore::GestureTap {
public:
    bool install() override { return true; }
    void remove() override {}
};

// A hub over a settings file of the test's; the menus it is asked for are recorded.
struct Hub {
    KestTest::TempFolder temp;
    std::shared_ptr<KestCore::ManualClock> clock = std::make_shared<KestCore::ManualClock>();
    std::shared_ptr<KestCore::AccessibilityPermission> permission =
        std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; });
    KestCore::GestureMonitor monitor{clock, permission, std::make_unique<QuietTap>(), KestCore::GestureMonitor::Probe{}};
    KestCore::HistoryStore history{temp / "history.json", 200, KestCore::FileOps([](const fs::path&) {})};
    std::shared_ptr<KestCore::SettingsStore> settings;
    std::vector<SystemHooks::Files> menus;
    // Declared last and so destroyed first, while the settings, history and monitor it was given
    // still exist.
    std::unique_ptr<SystemHub> hub;

    // Saves the given settings first and opens the store on that file, so the hub starts from what
    // was loaded. The hooks capture this object, which therefore must not move.
    explicit Hub(const KestCore::AppSettings& stored) {
        KestCore::AppSettingsFile::save(stored, temp / "settings.json");
        settings = std::make_shared<KestCore::SettingsStore>(temp / "settings.json",
                                                             [] { return KestCore::Json::object(); });
        SystemHooks hooks;
        // Only the files are recorded, not position, mode or gesture face. No real menu opens, so
        // nothing covers the page for the next click.
        hooks.presentMenu = [this](const SystemHooks::Files& files, QPoint, SystemHooks::MenuMode,
                                   KestCore::GestureFace) { menus.push_back(files); };
        HubDesktop desktop;
        desktop.pointer = [] { return QPoint(300, 200); };
        hub = std::make_unique<SystemHub>(settings, history, monitor, std::move(hooks), std::move(desktop));
    }
    // Reads the file again, so a check on it proves that the change was written and not just held
    // by the store.
    KestCore::AppSettings saved() const {
        return KestCore::AppSettingsFile::load(temp / "settings.json", [] { return KestCore::Json::object(); })
            .settings;
    }
};

// In screen coordinates, as xdotool needs them. Work it out again after a layout change, as rows
// and zone move with the queue and the banners.
QPoint centre(const QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); }

std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

// xdnd-source over two files, ready to be dragged from its window at (40, 40).
struct FileSource {
    KestTest::Background program;
    std::string printed;
    explicit FileSource(const std::vector<fs::path>& files) : program(arguments(files), {}, {}, true) {
        // Without this, a read with nothing waiting would block the thread that also has to answer
        // the drag's messages.
        if (program.out >= 0) ::fcntl(program.out, F_SETFL, O_NONBLOCK);
    }
    static std::vector<std::string> arguments(const std::vector<fs::path>& files) {
        std::vector<std::string> words{KEST_XDND_SOURCE};
        for (const fs::path& f : files) words.push_back(f.string());
        return words;
    }
    // Takes in whatever has arrived and searches all output so far, so a line split over two reads
    // is still found. Nothing is forgotten: once a line was seen it is reported on every later
    // call, even if it belongs to an earlier drag.
    bool said(const std::string& line) {
        char buffer[256];
        for (ssize_t n; program.out >= 0 && (n = ::read(program.out, buffer, sizeof buffer)) > 0;)
            printed.append(buffer, std::size_t(n));
        return printed.find(line + "\n") != std::string::npos;
    }
};

// Drags from the source onto `target`; this process answers the drag's messages meanwhile.
void dragTo(QPoint target) {
    // Pressing and moving in small steps inside the source's window starts the drag there. This
    // part can run to its end, since this process is not involved yet.
    run("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
    // Runs in the background because this process is the drop target and must keep its event loop
    // turning to answer. The output is redirected so the job does not hold the shell's output
    // open. The pauses and the extra move of 3 pixels leave time for those answers before the
    // release.
    run("(xdotool mousemove " + at(target) + "; sleep 0.3; xdotool mousemove " + at(target + QPoint(3, 0)) +
        "; sleep 0.3; xdotool mouseup 1) >/dev/null 2>&1 &");
}

int openPickers() {
    int count = 0;
    // Counts only visible dialogs, so one that was closed but not yet deleted does not add to the
    // result.
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<QFileDialog*>(widget) && widget->isVisible();
    return count;
}

void shoot(QWidget& window, const std::string& name) {
    // Renders the widget itself and not the screen, so a window lying over it does not spoil the
    // picture.
    window.grab().save(QString::fromStdString(KestTest::artefact("home-x11", name).string()));
}

} // namespace

TEST(HomeX11, DropsCollectReturnPickerAndResume) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    // Installed before the hub is made, so that work sent to the main queue runs on this
    // application's loop.
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    // A window manager, so that the page's window can be made the active one for Return.
    KestTest::AppDesktop::Desktop desktop;
    ASSERT_TRUE(desktop.managerReady()) << KestTest::AppDesktop::windows();
    KestTest::TempFolder pictures;
    const fs::path a = pictures / "a.png", b = pictures / "b.png";
    ASSERT_EQ(KestTest::runShell("convert -size 64x48 xc:'#d04020' " + KestTest::quoted(a.string()) +
                                 " && convert -size 48x64 xc:'#2060c0' " + KestTest::quoted(b.string()))
                  .status,
              0);
    KestTest::InterfaceLanguage korean("ko");
    KestCore::AppSettings stored;
    stored.language = KestCore::AppLanguage::ko;
    stored.gesturesPaused = true;
    Hub rig(stored);

    // Declared after the rig so that it goes first, taking the page it owns with it while the hub
    // still exists.
    QWidget window;
    window.setWindowTitle("home page");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new HomeView(*rig.settings, rig.hub->collect(), rig.monitor, rig.hub->history(),
                              rig.hub->homeActions(), &window);
    layout->addWidget(page);
    // Leaves the left of the screen free: the source's window is at (40, 40) and the drags begin
    // at (100, 100).
    window.setGeometry(300, 120, 560, 760);
    window.show();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return window.isVisible() && !window.geometry().isEmpty(); }));
    const std::string id = std::to_string(window.winId());
    run("xdotool windowactivate --sync " + id + " 2>/dev/null");
    QApplication::processEvents();
    shoot(window, "paused-ko.png");

    // "다시 시작" clears the pause in the settings file.
    ASSERT_TRUE(page->pausedBanner()->isVisible());
    run("xdotool mousemove " + at(centre(*page->resumeButton())) + " click 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !page->pausedBanner()->isVisible(); })) << "the banner stays";
    EXPECT_FALSE(rig.saved().gesturesPaused);

    // Collect off: two dropped files go to the menu at once.
    FileSource source({a, b});
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    QApplication::processEvents();
    dragTo(centre(*page->dropZone()));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !rig.menus.empty(); }, 60s)) << source.printed;
    EXPECT_EQ(rig.menus, (std::vector<SystemHooks::Files>{{a, b}}));
    EXPECT_FALSE(page->dropZone()->targeted());
    EXPECT_TRUE(rig.hub->collect().queue().files().empty());

    // Collect on: the same drop makes a numbered list with pictures.
    run("xdotool mousemove " + at(centre(*page->collectSwitch())) + " click 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.settings->settings().collectMode; }));
    EXPECT_TRUE(rig.saved().collectMode);
    // The first drag has to be reported as finished by the source before the button is pressed on
    // it again.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("drag copy"); }, 10s)) << source.printed;
    dragTo(centre(*page->dropZone()));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return page->rows().size() == 2; }, 60s)) << source.printed;
    EXPECT_EQ(rig.menus.size(), 1u) << "collecting opens no menu";
    EXPECT_EQ(page->dropZone()->height(), Home::DropZone::shortHeight);
    // The result is not checked on purpose: the thumbnail matters only for the screenshot, so a
    // slow one does not fail the test.
    KestTest::pumpUntil([&] { return !FileThumbnails::shared().waiting(QString::fromStdString(a.string())); });
    QApplication::processEvents();
    shoot(window, "collect-ko.png");

    // Down on the first row, then Return: the menu for the queue, which stays.
    run("xdotool mousemove " + at(centre(*page->rows()[0]->down())) + " click 1");
    // The rows were a, b; moving the first down gives b, a, the order the menu must then receive.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.hub->collect().queue().files().front() == b; }));
    // The key goes to the active window, so the page's window is activated in the same command
    // before Return is sent.
    run("xdotool windowactivate --sync " + id + " key Return 2>/dev/null");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.menus.size() == 2; }));
    EXPECT_EQ(rig.menus.back(), (SystemHooks::Files{b, a}));
    EXPECT_EQ(rig.hub->collect().queue().files(), (std::vector<fs::path>{b, a}));
    run("xdotool mousemove " + at(centre(*page->rows()[1]->remove())) + " click 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return page->rows().size() == 1; }));

    // A double click opens one picker; a triple click still one. The clicks are all queued
    // before the picker can cover the zone.
    const std::string zone = at(centre(*page->dropZone()));
    for (int clicks : {2, 3}) {
        SCOPED_TRACE(clicks);
        // Clicks 80 ms apart are close enough to count as a double or triple click. The call
        // returns after the last one was sent.
        run("xdotool mousemove " + zone + " click --repeat " + std::to_string(clicks) + " --delay 80 1");
        ASSERT_TRUE(KestTest::pumpUntil([&] { return openPickers() > 0; }));
        // Whatever else was queued arrives with a full turn of the loop.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(openPickers(), 1);
        if (clicks == 3) shoot(*page->picker(), "picker-ko.png");
        // Closes the picker without a choice. It has to be gone before the next round, or that
        // round would count it as its own.
        page->picker()->reject();
        ASSERT_TRUE(KestTest::pumpUntil([&] { return openPickers() == 0; }));
    }
}

TEST(HomeX11, TheFileManagersCollectShowsTheHomeWindow) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    using namespace KestTest::AppDesktop;
    Desktop desktop;
    const fs::path file = desktop.home.path() / "photo.png";
    ASSERT_EQ(KestTest::runShell("convert -size 40x40 xc:'#30a050' " + KestTest::quoted(file.string())).status, 0);
    auto app = desktop.start();
    // The application runs in a process of its own, so its first window is waited for; the check
    // after it would otherwise pass merely because nothing had started.
    ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    // The home window must be absent now, or finding it after the collect command would prove
    // nothing.
    EXPECT_TRUE(visibleWindow("Kestrand 설정").empty());
    const KestTest::CommandResult collect = desktop.run("-service collect " + KestTest::quoted(file.string()));
    EXPECT_EQ(collect.status, 0) << collect.out;
    std::string home;
    // The assignment inside the condition keeps the window found by the last try, which the
    // screenshot below needs.
    ASSERT_TRUE(KestTest::eventually([&] { return !(home = visibleWindow("Kestrand 설정")).empty(); })) << windows();
    shell("import -window " + home + " " + KestTest::quoted(KestTest::artefact("home-x11", "app-home-ko.png")));
    EXPECT_EQ(app->stop(), 0);
}
