// test-label: hub-x11
// The hub as the application puts it together, on the virtual display of x11-session.sh with
// openbox and, where a test wants one, trayer as the tray host: the tray icon and its menu
// driven with xdotool, the settings applied live, an Alt-drag opening the cursor menu, and
// the workspace window's taskbar entry read back with xprop. Screenshots go to
// build/test-artefacts/hub-x11/.
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Integration/DesktopGestures.hpp"
#include "Kestrand/Integration/SystemHub.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Menu/Panel/MenuController.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/Shell/WorkspaceWindow.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using namespace KestCore;
using namespace Kestrand;
namespace fs = std::filesystem;

// Returns only what the command printed. The exit status is dropped, so a failed command shows up
// only in what the caller finds in the text, or fails to find.
std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

// Captures the whole display with ImageMagick's import. The result is not checked, so a failed
// capture does not fail the test.
void screenshot(const std::string& name) {
    KestTest::runShell("import -window root " + KestTest::quoted(KestTest::artefact("hub-x11", name + ".png")));
}

// Waits for a fixed time while Qt goes on handling events, where a plain sleep would leave the
// application unable to answer the window manager or the tray host. Used where there is no
// condition to wait for.
void pumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// openbox, and trayer when asked; both end with the test.
struct Desktop {
    KestTest::WindowManager manager;
    std::unique_ptr<KestTest::Background> tray;
    explicit Desktop(bool withTray) {
        manager.ready();
        if (withTray) {
            tray = std::make_unique<KestTest::Background>(std::vector<std::string>{
                "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                "--SetDockType", "true", "--transparent", "false"});
            // The outcome is not looked at here; the tests that ask for a tray assert it
            // themselves before building an App.
            KestTest::pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s);
        }
    }
    ~Desktop() {
        tray.reset();
        manager.stop();
    }
};

// The hub, the delegate, the cursor menu and the gestures as AppMain wires them, over a home of the test's own.
struct App {
    // The first member, so the home is in place before any default path is worked out, and it is
    // removed last.
    KestTest::IsolatedHome home;
    std::shared_ptr<AppKernel> kernel;
    std::unique_ptr<InterfaceSettings> interface;
    std::unique_ptr<X11Session> x11;
    std::unique_ptr<DesktopGestures> gestures;
    std::unique_ptr<MenuController> menu;
    std::unique_ptr<SystemHub> hub;
    std::unique_ptr<AppDelegate> delegate;

    // Builds the parts in the order they depend on each other but does not start the hub; that
    // happens once a test calls delegate->launch(). The hooks capture this, so an App must stay
    // where it was built.
    explicit App(const std::function<void(AppSettings&)>& stored = {}, AppLanguage language = AppLanguage::ko) {
        AppSettings settings;
        settings.language = language;
        // The default argument is an empty function, and calling one would throw.
        if (stored) stored(settings);
        // Written before the kernel and the hub exist, so that both come up with the test's
        // settings in the file.
        AppSettingsFile::save(settings, AppSettingsFile::defaultURL());
        RecipeSetup::install();
        LegacyEngines::connect();
        // The queue belongs to the process, and one test builds several Apps in a row, so an
        // installed queue is kept.
        if (!MainQueue::main()) MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        kernel = AppKernel::create(AppKernel::standardParts(MainQueue::main()));
        interface = std::make_unique<InterfaceSettings>(UserDefaults::defaultPath(), recipeCatalogue());
        x11 = std::make_unique<X11Session>(true);
        gestures = std::make_unique<DesktopGestures>(Clock::system(MainQueue::main()), x11.get(), SessionKind::x11);
        SystemHooks hooks;
        hooks.presentMenu = [this](const SystemHooks::Files& files, QPoint at, SystemHooks::MenuMode mode,
                                   GestureFace face) {
            // The menu is made on the first call and then reused. Until a gesture asks for it,
            // menu stays null, which the drag test relies on to see that it opened.
            if (!menu) menu = std::make_unique<MenuController>(kernel, *interface, x11.get(), SessionKind::x11);
            menu->present(files, at, mode == SystemHooks::MenuMode::drag ? MenuPanel::Mode::drag : MenuPanel::Mode::click,
                          nullptr, face == GestureFace::back);
        };
        hooks.cancelDrag = [this] {
            // A cancel may come before any menu was made; there is then nothing to close.
            if (menu) menu->panel().close(true);
        };
        // The hub is built before the delegate, so this reads the member when called. The hub must
        // not call it before the delegate is set below.
        hooks.openMain = [this] { delegate->showWorkspace(); };
        hooks.quit = [] {};
        HubDesktop desktop = HubDesktop::standard();
        desktop.taskbarEntry = [this](bool shown) {
            // Guarded because there may be no delegate or no workspace window: before the launch,
            // or during teardown, when the delegate goes first.
            if (delegate && delegate->workspace()) delegate->workspace()->setTaskbarEntry(shown);
        };
        desktop.noteMissingTray = [this] { delegate->noteMissingTray(); };
        // The page asked for is ignored; the workspace is shown whichever it is.
        desktop.showSettings = [this](std::optional<SettingsPage>) { delegate->showWorkspace(); };
        // No settings store is passed in, so tests change settings through hub->settings() and
        // look for the result in the file at the default path.
        hub = std::make_unique<SystemHub>(nullptr, *kernel->history(), gestures->monitor(), std::move(hooks),
                                          std::move(desktop), x11.get());
        AppDelegate::Slots slots;
        // The delegate decides when the hub starts. Calling hub->start() in this constructor would
        // let it reach hooks that use a delegate not yet made.
        slots.startHub = [this] { hub->start(); };
        delegate = std::make_unique<AppDelegate>(kernel, SessionKind::x11, std::move(slots));
    }
    // The order matters: the delegate's slot uses the hub, and the hub's hooks use the menu, so
    // each goes before what it uses. The kernel is shut down while the gestures, the X11 session
    // and the interface settings still exist.
    ~App() {
        delegate.reset();
        hub.reset();
        menu.reset();
        kernel->shutdown();
    }

    QStringList menuTexts() const {
        QStringList texts;
        // A separator takes a place in the list like any other row, so an index here is the same
        // index clickRow takes.
        for (QAction* action : hub->menuBar().menu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return texts;
    }
    // Right-clicks the tray icon and waits for its menu.
    bool openTrayMenu() {
        QSystemTrayIcon* item = hub->menuBar().item();
        // The icon has no usable position until the tray host has placed it, and a click needs
        // one. Without an icon the answer is false at once.
        if (!item || !KestTest::pumpUntil([item] { return item->geometry().isValid(); })) return false;
        QMenu* menu = hub->menuBar().menu();
        // A click that comes while the tray host is still embedding the icon goes nowhere.
        for (int attempt = 0; attempt < 3; ++attempt) {
            pumpFor(200ms);
            // Read again on each attempt, since the host may have moved the icon since the last
            // one.
            const QPoint at = item->geometry().center();
            shell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 3");
            // Each attempt waits up to 3 s after its 200 ms pause, so a menu that never opens
            // costs a little under 10 s before the false below.
            if (KestTest::pumpUntil([menu] { return menu->isVisible() && !menu->actions().isEmpty(); }, 3s))
                return true;
        }
        return false;
    }
    // Rows count separators: in the tray menu 0 to 2 are the first three entries, 3 is a separator
    // and 4 is the pause entry. The menu must be open, or the row has no real place on the screen,
    // and the row must exist.
    void clickRow(int row) {
        QMenu* menu = hub->menuBar().menu();
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(menu->actions()[row]).center());
        shell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    }
    // Gives what the window manager has recorded for the window, not what the application
    // believes. Errors from xprop are dropped, so callers search the text for a state's name.
    std::string state(WId window) const {
        return shell("xprop -id " + std::to_string(window) + " _NET_WM_STATE 2>/dev/null");
    }
};

// The display keeps a pressed button or key after a test ends. Declared after the App, this lets
// go of them even when an ASSERT leaves early, while the App is still there to receive the events.
struct ReleaseInput {
    ~ReleaseInput() { shell("xdotool mouseup 1 2>/dev/null; xdotool keyup alt 2>/dev/null; xdotool key Escape"); }
};

// The do-while makes the checks a single statement, so a use takes a semicolon like a call. Each
// test puts it first, before it starts any program.
#define KEST_REQUIRE_HUB_DESKTOP()                                                                                     \
    do {                                                                                                               \
        KEST_REQUIRE_X11_DESKTOP();                                                                                    \
        KEST_REQUIRE_PROGRAM("xprop");                                                                                 \
        KEST_REQUIRE_PROGRAM("trayer");                                                                                \
    } while (0)

} // namespace

TEST(HubX11, TheTrayMenuPausesGesturesAndTheIconFollowsAtOnce) {
    KEST_REQUIRE_HUB_DESKTOP();
    Desktop desktop(true);
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "trayer did not take the tray";
    App app;
    app.delegate->launch();
    SystemMenuBar& bar = app.hub->menuBar();
    ASSERT_TRUE(bar.item());
    EXPECT_EQ(bar.symbol(), "circle.circle");
    ASSERT_TRUE(KestTest::pumpUntil([&bar] { return bar.item()->geometry().isValid(); }));
    pumpFor(300ms);
    screenshot("tray-icon");

    ReleaseInput release;
    ASSERT_TRUE(app.openTrayMenu());
    EXPECT_EQ(app.menuTexts(), (QStringList{"Kestrand 열기", "설정…", "클립보드 변환…", "—", "제스처 일시정지", "—",
                                            "Kestrand 종료"}));
    pumpFor(300ms);
    screenshot("tray-menu");
    app.clickRow(4);
    ASSERT_TRUE(KestTest::pumpUntil([&bar] { return bar.symbol() == "pause.circle"; }));
    // Read without pumping further: by the time the icon changes, the setting and the monitor must
    // already agree with it.
    EXPECT_TRUE(app.hub->settings().settings().gesturesPaused);
    EXPECT_TRUE(app.gestures->monitor().paused());
    // The store writes its file a moment after the last change.
    EXPECT_TRUE(KestTest::pumpUntil(
        [] { return AppSettingsFile::load(AppSettingsFile::defaultURL(), {}).settings.gesturesPaused; }));
    pumpFor(300ms);
    screenshot("tray-paused");

    ASSERT_TRUE(app.openTrayMenu());
    // The same row now offers the opposite action, so the click on row 4 below resumes the
    // gestures.
    EXPECT_EQ(app.menuTexts().value(4), "제스처 다시 시작");
    pumpFor(300ms);
    screenshot("tray-menu-paused");
    app.clickRow(4);
    ASSERT_TRUE(KestTest::pumpUntil([&bar] { return bar.symbol() == "circle.circle"; }));
    EXPECT_FALSE(app.gestures->monitor().paused());
}

TEST(HubX11, TheTrayMenuReadsInTheLanguageOfTheSettings) {
    KEST_REQUIRE_HUB_DESKTOP();
    Desktop desktop(true);
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "trayer did not take the tray";
    struct Case {
        AppLanguage language;
        const char* name;
        QStringList texts;
    };
    const Case cases[] = {
        {AppLanguage::en, "en",
         {"Open Kestrand", "Settings…", "Convert Clipboard…", "—", "Pause Gestures", "—", "Quit Kestrand"}},
        {AppLanguage::ja, "ja",
         {"Kestrand を開く", "設定…", "クリップボードを変換…", "—", "ジェスチャを一時停止", "—", "Kestrand を終了"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app({}, c.language);
        app.delegate->launch();
        ReleaseInput release;
        ASSERT_TRUE(app.openTrayMenu());
        EXPECT_EQ(app.menuTexts(), c.texts);
        pumpFor(300ms);
        screenshot(std::string("tray-menu-") + c.name);
        shell("xdotool key Escape");
        // The menu is given time to close before this case's App is taken down and the next one is
        // built.
        KestTest::pumpUntil([&app] { return !app.hub->menuBar().menu()->isVisible(); });
    }
    // Each App leaves its language behind in the process, so the Korean that the other tests' Apps
    // use by default is put back.
    L10n::setLanguage("ko");
}

// A test program asks Qt about the tray once: each case runs in a process of its own.
void checkTaskbarEntry(bool tray) {
    Desktop desktop(tray);
    ASSERT_EQ(QSystemTrayIcon::isSystemTrayAvailable(), tray);
    // The setting asks for no taskbar entry, but that is followed only where a tray icon offers
    // another way back to the window. Hence the expected result is the tray flag itself.
    App app([](AppSettings& s) { s.showDockIcon = false; });
    app.delegate->launch();
    WorkspaceWindow* window = app.delegate->workspace();
    ASSERT_TRUE(window);
    ASSERT_TRUE(KestTest::pumpUntil([&] { return window->isVisible(); }));
    pumpFor(300ms);
    const auto skipped = [&] {
        return app.state(window->winId()).find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    };
    EXPECT_TRUE(KestTest::pumpUntil([&] { return skipped() == tray; }, 5s)) << app.state(window->winId());
    // Without a tray the wait above is met at the first look, because the state is absent from the
    // outset. Waiting and reading again catches one that is set late.
    pumpFor(300ms);
    EXPECT_EQ(skipped(), tray) << app.state(window->winId());
    // The window's own idea of its entry must match what the window manager was told.
    EXPECT_EQ(window->taskbarEntry(), !tray);
    // The rest concerns an entry that was taken away, which happens only with a tray.
    if (!tray) return;
    // Hidden and shown again, as closing to the tray does: the window manager forgot the state.
    window->hide();
    pumpFor(300ms);
    window->present();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return window->isVisible(); }));
    EXPECT_TRUE(KestTest::pumpUntil(skipped, 5s)) << app.state(window->winId());
    // Turned on while shown: the window manager is asked.
    app.hub->settings().update([](AppSettings& s) { s.showDockIcon = true; });
    EXPECT_TRUE(KestTest::pumpUntil([&] { return !skipped(); }, 5s)) << app.state(window->winId());
}

TEST(HubX11, WithATrayTheWorkspaceLeavesTheTaskbar) {
    KEST_REQUIRE_HUB_DESKTOP();
    checkTaskbarEntry(true);
}

TEST(HubX11, WithoutATrayHostTheWorkspaceKeepsItsTaskbarEntry) {
    KEST_REQUIRE_HUB_DESKTOP();
    checkTaskbarEntry(false);
}

TEST(HubX11, LoweringTheHistoryLimitTrimsTheHistoryFileAtOnce) {
    KEST_REQUIRE_HUB_DESKTOP();
    Desktop desktop(false);
    App app;
    for (int n = 0; n < 40; ++n) {
        HistoryEntry entry;
        entry.id = makeUUID();
        entry.title = "job " + std::to_string(n);
        app.kernel->history()->add(entry);
    }
    app.delegate->launch();
    const fs::path file = app.kernel->history()->file();
    // Counts the entries in the file rather than in memory, whether the file is a bare array or an
    // object with "entries". Parsing is told not to throw, so an unreadable file counts as 0.
    const auto stored = [&file] {
        std::ifstream in(file);
        const Json json = Json::parse(in, nullptr, false);
        const Json* list = json.is_array() ? &json : (json.contains("entries") ? &json["entries"] : nullptr);
        return list ? list->size() : std::size_t(0);
    };
    EXPECT_EQ(stored(), 40u);
    app.hub->settings().update([](AppSettings& s) { s.historyLimit = AppSettings::historyMin; });
    // No events are pumped after the update, so the trimming and the write must both happen inside
    // it: 40 entries become 20, the lowest limit allowed. The settings file may follow later and
    // is polled below.
    EXPECT_EQ(stored(), 20u);
    EXPECT_EQ(app.hub->history().entries().size(), 20u);
    EXPECT_TRUE(KestTest::pumpUntil(
        [] { return AppSettingsFile::load(AppSettingsFile::defaultURL(), {}).settings.historyLimit == 20; }));
}

TEST(HubX11, AnAltDragOpensTheCursorMenuInDragModeWithNoFiles) {
    KEST_REQUIRE_HUB_DESKTOP();
    Desktop desktop(false);
    // Anywhere: no file manager runs on the test's display.
    App app([](AppSettings& s) {
        for (GestureDefinition& g : s.gestures)
            if (g.kind == GestureKind::drag) g.scope = GestureScope::anywhere;
    });
    app.delegate->launch();
    // Checked first, so that a monitor without access shows up here and not as a menu that never
    // opens.
    ASSERT_EQ(app.gestures->monitor().state(), AccessibilityState::granted);
    ReleaseInput release;
    shell("xdotool mousemove 500 400");
    pumpFor(200ms);
    // Alt and the button go down with the pointer at rest, and the 40-pixel move is sent
    // separately after a pause, so the monitor sees a press and then a drag.
    shell("xdotool keydown alt mousedown 1");
    pumpFor(200ms);
    shell("xdotool mousemove_relative 40 0");
    ASSERT_TRUE(KestTest::pumpUntil([&app] { return app.menu && app.menu->panel().window() &&
                                                    app.menu->panel().window()->isVisible(); }))
        << "no menu opened";
    EXPECT_EQ(app.menu->panel().mode(), MenuPanel::Mode::drag);
    EXPECT_TRUE(app.menu->panel().files().empty());
    EXPECT_TRUE(app.hub->menuOpenForDrag());
    pumpFor(300ms);
    screenshot("alt-drag-menu");
    shell("xdotool mouseup 1 keyup alt");
    // Letting go of the button and Alt ends the drag, and the hub must stop reporting a menu open
    // for it.
    EXPECT_TRUE(KestTest::pumpUntil([&app] { return !app.hub->menuOpenForDrag(); }));
}
