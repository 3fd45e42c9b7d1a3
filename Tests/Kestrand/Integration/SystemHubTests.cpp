// test-label: hub
#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/Integration/SystemHub.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QUrl>

#include <stdexcept>

using namespace Kestrand;
using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Runs the system hub over fakes and checks what each settings change, gesture, drop, file-manager
// action and tray menu row leads to. A rig writes a settings file, builds the settings store,
// history store, gesture monitor and hub, and records the hook calls in plain fields that the
// tests compare. Tests set the rig's switches first, call `make()`, mostly `start()` too, and then
// change the settings or call the monitor's callbacks directly, as a recognised gesture would.
// Language, reduced motion and the interaction log are shared by the whole process, so tests that
// change the language or the log put them back.
struct LanguageKept {
    std::string before = L10n::language();
    ~LanguageKept() { L10n::setLanguage(before); }
};

// Counts each try to install, also a failing one. The count is kept outside through a pointer
// because the monitor owns the tap; the int must outlive that monitor.
class FakeTap final : public GestureTap {
public:
    explicit FakeTap(bool works, int* installs) : works_(works), installs_(installs) {}
    bool install() override {
        ++*installs_;
        return works_;
    }
    void remove() override {}

private:
    bool works_;
    int* installs_;
};

// One recorded call of the `presentMenu` hook, with its arguments as they came.
struct Menu {
    SystemHooks::Files files;
    QPoint at;
    SystemHooks::MenuMode mode;
    GestureFace face;
};

// A hub over fakes: the desktop's answers and every hook call are recorded.
struct Rig {
    // Declared first and so destroyed last: the stores that keep their files in this folder are
    // gone by then.
    KestTest::TempFolder temp;
    // Takes the language at the rig's construction and restores it at the end, so a test may set
    // another one any time after the rig exists.
    LanguageKept language;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Read again at each question through the permission's closure, unlike `tapWorks`, which is
    // copied into the tap by `make()`.
    bool trusted = true;
    bool tapWorks = true;
    int installs = 0;
    int prompts = 0;
    bool tray = true;
    // Both closures hold `this`, so a rig has to stay where it was built.
    std::shared_ptr<AccessibilityPermission> permission = std::make_shared<AccessibilityPermission>(
        clock, [this] { return trusted; }, [this] { ++prompts; });
    // Made with the hub, from the fields as they are then.
    std::unique_ptr<GestureMonitor> monitor;
    HistoryStore historyStore{temp / "app/history.json", 200, FileOps([](const fs::path&) {})};
    std::shared_ptr<SettingsStore> settings;

    std::vector<Menu> menus;
    int flips = 0, cancels = 0, quits = 0;
    std::vector<AppSettings> applied;
    std::vector<bool> taskbar;
    int notices = 0, serviceRefreshes = 0;
    std::optional<bool> servicesOn;
    std::vector<fs::path> sharedFolders;
    std::vector<std::optional<SettingsPage>> settingsShown;
    std::vector<bool> phones;
    std::vector<bool> selectionReads; // requireFrontmost of each read
    // Called afresh on each read, so a test may replace it even after `make()`. It may throw, to
    // play a file manager that can't be asked.
    std::function<std::vector<fs::path>()> selection = [] { return std::vector<fs::path>{}; };
    int clipboardReads = 0;
    // Owned here; the hub only gets the bare pointer. Tests change its content in place.
    std::unique_ptr<QMimeData> clipboard = std::make_unique<QMimeData>();
    // Must be set before `make()`. False leaves `showPhone` and `setSharedFolder` unset, which is
    // how the hub learns that there is no phone part.
    bool withPhone = true;
    // Last, so destroyed first: the hub holds on to the monitor and the history store above it.
    std::unique_ptr<SystemHub> hub;

    // `stored` alters the default settings before they are written, so the store loads them as if
    // an earlier run had saved them. No hook call is caused by this, as the hub does not exist
    // yet.
    explicit Rig(const std::function<void(AppSettings&)>& stored = {}) {
        AppSettings first;
        if (stored) stored(first);
        AppSettingsFile::save(first, temp / "settings.json");
        settings = std::make_shared<SettingsStore>(temp / "settings.json", [] { return Json::object(); });
    }

    // Builds the monitor and then the hub that refers to it, out of the fields as they stand. It
    // does not start the hub, so a test can look at the state before `start()` or do without it.
    SystemHub& make() {
        monitor = std::make_unique<GestureMonitor>(clock, permission, std::make_unique<FakeTap>(tapWorks, &installs),
                                                   GestureMonitor::Probe{});
        SystemHooks hooks;
        hooks.presentMenu = [this](const SystemHooks::Files& files, QPoint at, SystemHooks::MenuMode mode,
                                   GestureFace face) { menus.push_back({files, at, mode, face}); };
        hooks.flipMenu = [this] { ++flips; };
        hooks.cancelDrag = [this] { ++cancels; };
        hooks.quit = [this] { ++quits; };
        hooks.settingsApplied = [this](const AppSettings& s) { applied.push_back(s); };
        HubDesktop desktop;
        desktop.pointer = [] { return QPoint(300, 200); };
        // Counts each look at the clipboard, so a test can tell that a gesture meant for the
        // selection left it alone.
        desktop.clipboard = [this]() -> const QMimeData* {
            ++clipboardReads;
            return clipboard.get();
        };
        desktop.trayAvailable = [this] { return tray; };
        desktop.taskbarEntry = [this](bool shown) { taskbar.push_back(shown); };
        desktop.noteMissingTray = [this] { ++notices; };
        desktop.applyServices = [this](bool on) {
            ++serviceRefreshes;
            servicesOn = on;
        };
        desktop.readSelection = [this](bool frontmost) {
            selectionReads.push_back(frontmost);
            return selection();
        };
        desktop.showSettings = [this](std::optional<SettingsPage> page) { settingsShown.push_back(page); };
        if (withPhone) {
            desktop.showPhone = [this](bool start) { phones.push_back(start); };
            desktop.setSharedFolder = [this](const fs::path& folder) { sharedFolders.push_back(folder); };
        }
        hub = std::make_unique<SystemHub>(settings, historyStore, *monitor, std::move(hooks), std::move(desktop));
        return *hub;
    }

    // Forgets what `start()` recorded, so that only the effects of the next change are counted.
    // Prompts, installs and menus are kept; tests compare prompts against an earlier value.
    void clearCounts() {
        applied.clear();
        taskbar.clear();
        notices = serviceRefreshes = 0;
        sharedFolders.clear();
    }
};

// A fresh id for each entry keeps the store from seeing two of them as the same job.
HistoryEntry entry(int n) {
    HistoryEntry e;
    e.id = makeUUID();
    e.title = "job " + std::to_string(n);
    return e;
}

GestureDefinition gesture(GestureKind kind, bool clipboard = false, GestureScope scope = GestureScope::anywhere,
                          GestureFace face = GestureFace::front) {
    GestureDefinition g;
    g.kind = kind;
    g.useClipboard = clipboard;
    g.scope = scope;
    g.face = face;
    return g;
}

} // namespace

// Applies the settings without `start()`, with gestures stored as paused, so a gesture step run
// too early would show in the monitor's paused state.
TEST(SystemHub, TheFirstApplyRunsTheStepsBeforeTheGesturesOnly) {
    Rig rig([](AppSettings& s) {
        s.gesturesPaused = true;
        s.sharedFolder = "~/Phone";
    });
    SystemHub& hub = rig.make();
    int monitorChanges = 0;
    rig.monitor->subscribe([&] { ++monitorChanges; });
    // No earlier settings to compare with: the taskbar, file-manager and shared-folder steps run
    // although nothing has changed.
    hub.apply(std::nullopt, rig.settings->settings());
    EXPECT_EQ(rig.applied.size(), 1u);
    EXPECT_EQ(rig.taskbar, std::vector<bool>{false}) << "no taskbar entry with a tray and the dock icon off";
    EXPECT_EQ(rig.serviceRefreshes, 1);
    ASSERT_EQ(rig.sharedFolders.size(), 1u);
    // The hook gets the folder with "~" already expanded, not the text as stored.
    EXPECT_EQ(rig.sharedFolders[0], AppSettings::expand("~/Phone"));
    EXPECT_EQ(monitorChanges, 0) << "the gesture step is left to start()";
    EXPECT_FALSE(rig.monitor->paused());
    EXPECT_TRUE(hub.menuBar().item());
}

// Changes one setting at a time after the start and checks each step's counter, including those
// that must stay at zero. A step that runs without need fails its row just as a missing one does.
TEST(SystemHub, EachSettingReachesOnlyItsOwnStep) {
    struct Case {
        const char* what;
        std::function<void(AppSettings&)> change;
        bool tray;
        std::vector<bool> taskbar;
        int notices;
        // The icon goes only when the dock icon is on. With both off it stays, since the user
        // would have no way left to reach the program.
        bool menuBarShown;
        // Empty while there is no tray item.
        std::string_view symbol;
        // Compared as text, not as a resolved path: adding "/." names the same folder and still
        // reaches the hook once.
        int sharedFolders;
        int serviceRefreshes;
        bool gesturesConfigured;
        // Prompts beyond those of the start.
        int prompts;
    };
    const auto dragOff = [](AppSettings& s) {
        for (GestureDefinition& g : s.gestures)
            if (g.kind == GestureKind::drag) g.enabled = false;
    };
    const Case cases[] = {
        {"theme only", [](AppSettings& s) { s.theme.cornerRadius = 8; }, true, {}, 0, true, "circle.circle", 0, 0,
         false, 0},
        {"dock icon on", [](AppSettings& s) { s.showDockIcon = true; }, true, {true}, 0, true, "circle.circle", 0, 0,
         false, 0},
        {"dock icon on, menu-bar icon off", [](AppSettings& s) { s.showDockIcon = true, s.showMenuBarIcon = false; },
         true, {true}, 0, false, "", 0, 0, false, 0},
        {"menu-bar icon off with the dock icon off stays", [](AppSettings& s) { s.showMenuBarIcon = false; }, true, {},
         0, true, "circle.circle", 0, 0, false, 0},
        {"gestures paused", [](AppSettings& s) { s.gesturesPaused = true; }, true, {}, 0, true, "pause.circle", 0, 0,
         true, 0},
        {"flip key", [](AppSettings& s) { s.flipKeyCode = 49; }, true, {}, 0, true, "circle.circle", 0, 0, true, 0},
        {"the same shared folder written anew", [](AppSettings& s) { s.sharedFolder += "/."; }, true, {}, 0, true,
         "circle.circle", 1, 0, false, 0},
        {"file-manager entry", [](AppSettings& s) { s.servicesMenu = !s.servicesMenu; }, true, {}, 0, true,
         "circle.circle", 0, 1, false, 0},
        {"output folder", [](AppSettings& s) { s.outputMode = OutputMode::folder; }, true, {}, 0, true,
         "circle.circle", 0, 0, false, 0},
        {"last drag gesture off: no prompt", dragOff, true, {}, 0, true, "circle.circle", 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Without trust a needless prompt would be counted; with trust given, the zeros in the
        // prompt column would say little.
        rig.trusted = false;
        rig.tray = c.tray;
        SystemHub& hub = rig.make();
        hub.start();
        const int promptsAtStart = rig.prompts;
        // After `start()` and before the update, or the first run of the steps would be mixed into
        // the row's counts.
        rig.clearCounts();
        int monitorChanges = 0;
        rig.monitor->subscribe([&] { ++monitorChanges; });
        // A copy, because the panel's theme is about to change.
        const ThemeSettings themeBefore = hub.toastPanel().theme();
        rig.settings->update(c.change);
        // This hook runs once for each change, whichever setting it was, even when no other step
        // has work to do.
        EXPECT_EQ(rig.applied.size(), 1u) << c.what;
        EXPECT_EQ(rig.taskbar, c.taskbar) << c.what;
        EXPECT_EQ(rig.notices, c.notices) << c.what;
        EXPECT_EQ(hub.menuBar().item() != nullptr, c.menuBarShown) << c.what;
        EXPECT_EQ(hub.menuBar().symbol(), c.symbol) << c.what;
        EXPECT_EQ(static_cast<int>(rig.sharedFolders.size()), c.sharedFolders) << c.what;
        EXPECT_EQ(rig.serviceRefreshes, c.serviceRefreshes) << c.what;
        // Only whether the monitor was told counts here, not how many times.
        EXPECT_EQ(monitorChanges > 0, c.gesturesConfigured) << c.what;
        EXPECT_EQ(rig.prompts - promptsAtStart, c.prompts) << c.what;
        EXPECT_EQ(hub.toastPanel().theme(), rig.settings->settings().theme) << c.what;
        // The row is found by its text, so renaming "theme only" means changing it here too.
        EXPECT_EQ(hub.toastPanel().theme() != themeBefore, std::string_view(c.what) == "theme only") << c.what;
    }
}

// With no tray to hold an icon, the taskbar entry is the way back to the program. Turning it off
// is therefore answered with true again and a notice.
TEST(SystemHub, TheTaskbarEntryStaysWithoutATrayHost) {
    Rig rig([](AppSettings& s) { s.showDockIcon = true; });
    rig.tray = false;
    SystemHub& hub = rig.make();
    hub.start();
    EXPECT_EQ(rig.taskbar, std::vector<bool>{true});
    EXPECT_EQ(rig.notices, 0) << "at the start the launch tells it";
    rig.settings->update([](AppSettings& s) { s.showDockIcon = false; });
    // Two calls, both true: the one from the start and the one from the change that asked for
    // false.
    EXPECT_EQ(rig.taskbar, (std::vector<bool>{true, true})) << "never skipped: nothing else would lead back";
    EXPECT_EQ(rig.notices, 1);
}

// The prompt belongs to the change from needing no permission to needing it, not to the start. The
// drag gestures are stored as off so that this change can be made while the hub runs.
TEST(SystemHub, TheFirstDragGestureAsksForTrustOnceWhileUntrusted) {
    Rig rig([](AppSettings& s) {
        for (GestureDefinition& g : s.gestures)
            if (g.kind == GestureKind::drag) g.enabled = false;
    });
    rig.trusted = false;
    SystemHub& hub = rig.make();
    hub.start();
    EXPECT_EQ(rig.prompts, 0);
    EXPECT_EQ(rig.monitor->state(), AccessibilityState::denied);
    // While trust is missing the tap is not even tried.
    EXPECT_EQ(rig.installs, 0);
    // Returns a settings change; `on` is copied in, as the returned closure outlives this call.
    const auto dragsOn = [](bool on) {
        return [on](AppSettings& s) {
            for (GestureDefinition& g : s.gestures)
                if (g.kind == GestureKind::drag) g.enabled = on;
        };
    };
    ASSERT_FALSE(rig.settings->settings().needsDragPermission());
    rig.settings->update(dragsOn(true));
    ASSERT_TRUE(rig.settings->settings().needsDragPermission());
    EXPECT_EQ(rig.prompts, 1);
    // Off and on again is the same change a second time, still untrusted, and must not ask again.
    rig.settings->update(dragsOn(false));
    rig.settings->update(dragsOn(true));
    EXPECT_EQ(rig.prompts, 1) << "at most once per run";
}

// Denied and unavailable are kept apart: without trust nothing is tried (0 installs), while a tap
// that fails was tried once (1 install).
TEST(SystemHub, StartInstallsTheTapOnlyWhenTrusted) {
    struct Case {
        bool trusted, tapWorks;
        AccessibilityState state;
        int installs;
    };
    for (const Case& c : {Case{false, true, AccessibilityState::denied, 0},
                          Case{true, true, AccessibilityState::granted, 1},
                          Case{true, false, AccessibilityState::tapUnavailable, 1}}) {
        Rig rig;
        rig.trusted = c.trusted;
        // Before `make()`, which copies the value into the fake tap.
        rig.tapWorks = c.tapWorks;
        rig.make().start();
        EXPECT_EQ(rig.monitor->state(), c.state) << c.trusted << c.tapWorks;
        EXPECT_EQ(rig.installs, c.installs) << c.trusted << c.tapWorks;
    }
}

// Thirty entries are cut to the smallest limit, 20, in three places: the store, the hub's list and
// the file. No new entry is needed to set off the trimming.
TEST(SystemHub, LoweringTheHistoryLimitTrimsTheHistoryAtOnce) {
    Rig rig;
    for (int n = 0; n < 30; ++n) rig.historyStore.add(entry(n));
    SystemHub& hub = rig.make();
    hub.start();
    // Loads the list from the store, so that the later 20 is a change in a list that held 30.
    hub.history().reload();
    EXPECT_EQ(hub.history().entries().size(), 30u);
    rig.settings->update([](AppSettings& s) { s.historyLimit = AppSettings::historyMin; });
    EXPECT_EQ(rig.historyStore.entries().size(), 20u);
    EXPECT_EQ(hub.history().entries().size(), 20u);
    // A second store reads the same file. Its limit of 2000 is far above 30, so a count of 20 can
    // only come from the file itself.
    HistoryStore reread(rig.temp / "app/history.json", 2000, FileOps([](const fs::path&) {}));
    EXPECT_EQ(reread.entries().size(), 20u) << "written through";
    // An unrelated change must leave the lowered limit in place.
    rig.settings->update([](AppSettings& s) { s.gesturesPaused = true; });
    EXPECT_EQ(rig.historyStore.limit(), 20);
}

// A flip reaches the menu only between the start of a drag and its end or cancellation. Flips at
// other times are dropped, also while a menu opened by a click gesture is up.
TEST(SystemHub, OnlyAMenuADragOpenedFlips) {
    struct Step {
        enum { began, flip, ended, cancelled, trigger } what;
        // A running total within the case, so a step that must not flip repeats the number before
        // it.
        int flipsAfter;
        bool openForDrag;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int cancels;
    };
    const Case cases[] = {
        {"a flip with no drag menu", {{Step::flip, 0, false}}, 0},
        {"flips while the drag menu is up",
         {{Step::began, 0, true}, {Step::flip, 1, true}, {Step::flip, 2, true}, {Step::ended, 2, false},
          {Step::flip, 2, false}},
         0},
        {"a cancelled drag closes its menu",
         {{Step::began, 0, true}, {Step::cancelled, 0, false}, {Step::flip, 0, false}}, 1},
        {"a click gesture's menu keeps its face", {{Step::trigger, 0, false}, {Step::flip, 0, false}}, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        // One file, so that the click step opens a menu; an empty selection would bring up the
        // phone window instead.
        rig.selection = [] { return std::vector<fs::path>{"/a/x.png"}; };
        SystemHub& hub = rig.make();
        hub.start();
        for (const Step& step : c.steps) {
            switch (step.what) {
            // Calls the monitor's callback itself, which leaves the recognition of real input out
            // of this test.
            case Step::began: rig.monitor->onDragBegan(gesture(GestureKind::drag, false, GestureScope::anywhere, GestureFace::back), {40.4, 50.6}); break;
            case Step::flip: rig.monitor->onFlip(); break;
            case Step::ended: rig.monitor->onDragEnded({1, 1}); break;
            case Step::cancelled: rig.monitor->onDragCancelled(); break;
            case Step::trigger: rig.monitor->onTrigger(gesture(GestureKind::click), {5, 5}); break;
            }
            EXPECT_EQ(rig.flips, step.flipsAfter) << c.what;
            EXPECT_EQ(hub.menuOpenForDrag(), step.openForDrag) << c.what;
            // The recogniser keeps its own copy of this state, and the hub must keep both in step
            // after each event.
            EXPECT_EQ(rig.monitor->recognizer().menuOpenInDragMode, step.openForDrag) << c.what;
        }
        // An ended drag cancels nothing; only the cancelled one calls the hook, and only once.
        EXPECT_EQ(rig.cancels, c.cancels) << c.what;
    }
    // A drag opens its menu even with an empty selection, here with no files in it. The point is
    // rounded to the nearest pixel: 40.4 gives 40 and 50.6 gives 51.
    Rig rig;
    rig.make().start();
    rig.monitor->onDragBegan(gesture(GestureKind::drag, false, GestureScope::anywhere, GestureFace::back), {40.4, 50.6});
    ASSERT_EQ(rig.menus.size(), 1u);
    EXPECT_TRUE(rig.menus[0].files.empty());
    EXPECT_EQ(rig.menus[0].mode, SystemHooks::MenuMode::drag);
    EXPECT_EQ(rig.menus[0].face, GestureFace::back);
    EXPECT_EQ(rig.menus[0].at, QPoint(40, 51));
}

// The gesture's definition decides the source: the clipboard if it says so, else the selection,
// and the other one must not be touched. What an empty selection does depends on the gesture's
// kind.
TEST(SystemHub, TriggersReadTheSelectionOrTheClipboard) {
    struct Case {
        const char* what;
        GestureDefinition definition;
        std::function<std::vector<fs::path>()> selection;
        // One element for each read, true where only a frontmost file manager counts, so the
        // vector checks both the number of reads and their argument.
        std::vector<bool> selectionReads;
        int clipboardReads;
        std::size_t menus;
        // One element for each showing of the phone window; false means that it is shown without
        // starting the listener.
        std::vector<bool> phones;
        std::size_t cards;
    };
    const auto files = [] { return std::vector<fs::path>{"/a/x.png", "/a/y.png"}; };
    const auto none = [] { return std::vector<fs::path>{}; };
    const auto broken = []() -> std::vector<fs::path> { throw std::runtime_error("no file manager"); };
    const Case cases[] = {
        {"clipboard gesture", gesture(GestureKind::hold, true), files, {}, 1, 1, {}, 0},
        {"selection, anywhere", gesture(GestureKind::hold), files, {false}, 0, 1, {}, 0},
        {"selection, file manager only", gesture(GestureKind::keyChord, false, GestureScope::fileManagerOnly), files,
         {true}, 0, 1, {}, 0},
        // The window without a listener: only the tray entry starts one.
        {"empty selection + click: the phone window", gesture(GestureKind::click), none, {false}, 0, 0, {false}, 0},
        {"empty selection + hold: nothing", gesture(GestureKind::hold), none, {false}, 0, 0, {}, 0},
        {"empty selection + key chord: nothing", gesture(GestureKind::keyChord), none, {false}, 0, 0, {}, 0},
        {"a failed read: one card", gesture(GestureKind::click), broken, {false}, 0, 0, {}, 1},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.selection = c.selection;
        // There is a file to be had in each row, so a gesture that wrongly turned to the clipboard
        // would open a menu.
        rig.clipboard->setUrls({QUrl::fromLocalFile("/c/clip.pdf")});
        SystemHub& hub = rig.make();
        hub.trigger(c.definition, QPoint(7, 8));
        EXPECT_EQ(rig.selectionReads, c.selectionReads) << c.what;
        EXPECT_EQ(rig.clipboardReads, c.clipboardReads) << c.what;
        EXPECT_EQ(rig.menus.size(), c.menus) << c.what;
        EXPECT_EQ(rig.phones, c.phones) << c.what;
        // ASSERT, since the lines below index the first card.
        ASSERT_EQ(hub.toasts().items().size(), c.cards) << c.what;
        if (c.cards) {
            EXPECT_EQ(hub.toasts().items()[0].source, L10n::t("services.source")) << c.what;
            // The text of the thrown error reaches the user unchanged, and no exception leaves
            // `trigger`.
            EXPECT_EQ(hub.toasts().items()[0].details, "no file manager") << c.what;
        }
        if (c.menus) {
            EXPECT_EQ(rig.menus[0].mode, SystemHooks::MenuMode::click) << c.what;
            EXPECT_EQ(rig.menus[0].at, QPoint(7, 8)) << c.what;
        }
    }
}

// An empty clipboard gives a card and no menu. Once it holds a local file the menu opens with the
// face that was asked for.
TEST(SystemHub, TheClipboardOpensTheMenuOrSaysItIsEmpty) {
    Rig rig;
    SystemHub& hub = rig.make();
    hub.convertClipboard(QPoint(1, 2), GestureFace::back);
    EXPECT_TRUE(rig.menus.empty());
    ASSERT_EQ(hub.toasts().items().size(), 1u);
    EXPECT_EQ(hub.toasts().items()[0].source, L10n::t("menubar.clipboard"));
    EXPECT_EQ(hub.toasts().items()[0].details, L10n::t("clipboard.empty"));
    // The web link beside the file is left out, so the menu gets one file of the two addresses.
    rig.clipboard->setUrls({QUrl::fromLocalFile("/c/a.pdf"), QUrl("https://example.org/b.pdf")});
    hub.convertClipboard(QPoint(1, 2), GestureFace::back);
    ASSERT_EQ(rig.menus.size(), 1u);
    EXPECT_EQ(rig.menus[0].files, std::vector<fs::path>{"/c/a.pdf"});
    EXPECT_EQ(rig.menus[0].face, GestureFace::back);
}

TEST(SystemHub, DropsGiveLocalFilesAndARefusedLinkFailsOnACard) {
    // The main queue serves the whole process, so it is installed only if no earlier test has done
    // so.
    if (!MainQueue::main()) MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    Rig rig;
    // Points the folder for downloads into the rig's temporary folder, away from the user's own.
    rig.settings->update([&rig](AppSettings& s) { s.browserFolder = (rig.temp / "downloads").string(); });
    SystemHub& hub = rig.make();
    struct Case {
        const char* what;
        QList<QUrl> urls;
        std::vector<fs::path> files;
        std::size_t cards;
    };
    // The refused address is judged by its text: nothing goes out to the network.
    const Case cases[] = {
        {"local files", {QUrl::fromLocalFile("/d/a.png")}, {"/d/a.png"}, 0},
        {"a link into the local network", {QUrl("http://192.168.1.5/x")}, {}, 1},
        {"nothing", {}, {}, 1},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        // Tells an answer with no files from no answer yet; the refused link and the empty drop
        // must both call back with an empty list.
        std::optional<std::vector<fs::path>> got;
        hub.homeActions().receive(data, [&got](std::vector<fs::path> files) { got = std::move(files); });
        // Runs the event loop until the callback has come, as the answer need not arrive within
        // `receive`.
        ASSERT_TRUE(KestTest::pumpUntil([&got] { return got.has_value(); })) << c.what;
        EXPECT_EQ(*got, c.files) << c.what;
        // The hub is shared by the cases, so this is a total: 0, then 1 for the refused link, and
        // still 1 after the empty drop, which adds no card.
        EXPECT_EQ(hub.toasts().items().size(), c.cards) << c.what;
    }
    EXPECT_EQ(hub.toasts().items()[0].source, "Kestrand");
    EXPECT_NE(hub.toasts().items()[0].details.find("192.168.1.5"), std::string::npos);
    hub.homeActions().openMenu({"/d/a.png"});
    ASSERT_EQ(rig.menus.size(), 1u);
    // No place is passed to `openMenu`; the menu comes up at the pointer, which the rig fixes at
    // (300, 200).
    EXPECT_EQ(rig.menus[0].at, QPoint(300, 200));
    EXPECT_EQ(rig.menus[0].mode, SystemHooks::MenuMode::click);
}

// "/a/2.png" comes in both calls and stays once, at its first position. The home page is shown for
// each call, not only for the first.
TEST(SystemHub, CollectedFilesJoinTheQueueOnceAndShowTheHomePage) {
    Rig rig;
    SystemHub& hub = rig.make();
    hub.collectFiles({"/a/1.png", "/a/2.png"});
    hub.collectFiles({"/a/2.png", "/a/3.png"});
    EXPECT_EQ(hub.collect().queue().files(), (std::vector<fs::path>{"/a/1.png", "/a/2.png", "/a/3.png"}));
    EXPECT_EQ(rig.settingsShown, (std::vector<std::optional<SettingsPage>>{SettingsPage::home, SettingsPage::home}));
}

// The user's own choice counts only while following the system is off; else the system's answer
// wins, whatever `reduce` says.
TEST(SystemHub, ReducedMotionFollowsTheSettings) {
    struct Case {
        bool follow, reduce, expected;
    };
    // Asked at run time because it differs between machines, so the rows that follow the system
    // are right on each of them.
    const bool system = ColorScheme::systemReducesMotion();
    for (const Case& c : {Case{false, true, true}, Case{false, false, false}, Case{true, true, system},
                          Case{true, false, system}}) {
        Rig rig([&c](AppSettings& s) {
            s.theme.followSystemMotion = c.follow;
            s.theme.reduceMotion = c.reduce;
        });
        SystemHub& hub = rig.make();
        EXPECT_EQ(ColorScheme::reducesMotion(), c.expected) << c.follow << c.reduce;
        // Stops following the system and turns the own choice round, so the new value must show at
        // once without a restart of the hub.
        rig.settings->update([](AppSettings& s) {
            s.theme.followSystemMotion = false;
            s.theme.reduceMotion = !s.theme.reduceMotion;
        });
        EXPECT_EQ(ColorScheme::reducesMotion(), rig.settings->settings().theme.reduceMotion) << "live";
        (void)hub;
        rig.hub.reset();
    }
}

// Checks the rows as plain data, without a menu. Phone, clipboard and update rows appear only if
// their flag is set, while the order of the others and the separators stays.
TEST(SystemMenuBar, RowsFollowThePauseAndTheActionsThatAreSet) {
    LanguageKept language;
    L10n::setLanguage("ko");
    using MenuBarMenu::Entry;
    struct Case {
        bool paused, phone, clipboard, update;
        std::vector<std::string> ids;
        std::string pauseTitle;
    };
    const Case cases[] = {
        {false, false, true, false, {"open", "settings", "clipboard", "-", "pause", "-", "quit"}, "제스처 일시정지"},
        {true, false, true, false, {"open", "settings", "clipboard", "-", "pause", "-", "quit"}, "제스처 다시 시작"},
        {false, true, true, true, {"open", "settings", "phone", "clipboard", "-", "pause", "update", "-", "quit"},
         "제스처 일시정지"},
        {false, false, false, false, {"open", "settings", "-", "pause", "-", "quit"}, "제스처 일시정지"},
    };
    for (const Case& c : cases) {
        const std::vector<Entry> entries = MenuBarMenu::items(c.paused, c.phone, c.clipboard, c.update);
        std::vector<std::string> ids;
        for (const Entry& e : entries) {
            ids.push_back(e.id);
            // A separator has the id "-" and is the only row without a title.
            EXPECT_EQ(e.title.empty(), e.id == "-");
            if (e.id == "pause") EXPECT_EQ(e.title, c.pauseTitle);
        }
        EXPECT_EQ(ids, c.ids);
    }
    const std::vector<Entry> entries = MenuBarMenu::items(false, false, true, false);
    // The third field is the shortcut's key, empty if the row has none.
    EXPECT_EQ(entries.front(), (Entry{"open", "Kestrand 열기", ""}));
    EXPECT_EQ(entries[1], (Entry{"settings", "설정…", ","}));
    EXPECT_EQ(entries.back(), (Entry{"quit", "Kestrand 종료", "q"}));
}

TEST(SystemMenuBar, ChoosingPauseSwitchesTheSymbolAtOnceAndTheNextMenuSaysResume) {
    Rig rig;
    // After the rig, whose destructor brings the earlier language back, and before `make()`, so
    // the titles compared below are Korean from the start.
    L10n::setLanguage("ko");
    rig.withPhone = false;
    SystemHub& hub = rig.make();
    hub.start();
    SystemMenuBar& bar = hub.menuBar();
    ASSERT_TRUE(bar.menu());
    // Sends the signal that Qt gives before a menu opens, so the rows are brought up to date
    // without showing anything on the screen.
    const auto texts = [&bar] {
        QMetaObject::invokeMethod(bar.menu(), "aboutToShow");
        QStringList out;
        for (QAction* action : bar.menu()->actions()) out << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"Kestrand 열기", "설정…", "클립보드 변환…", "—", "제스처 일시정지", "—",
                                    "Kestrand 종료"}))
        << "no phone or update entry until they exist";
    EXPECT_EQ(bar.symbol(), "circle.circle");
    // Row 4, counting the separator: open, settings, clipboard, separator, pause.
    QAction* pause = bar.menu()->actions()[4];
    pause->trigger();
    // The icon changes with the setting, before the menu is opened again.
    EXPECT_EQ(bar.symbol(), "pause.circle");
    EXPECT_TRUE(rig.settings->settings().gesturesPaused);
    EXPECT_TRUE(rig.monitor->paused());
    // Read back from the disk, not from the store in memory.
    EXPECT_TRUE(AppSettingsFile::load(rig.temp / "settings.json", {}).settings.gesturesPaused) << "saved";
    EXPECT_EQ(texts()[4], "제스처 다시 시작");
    // Looked up again instead of using `pause`, as the rows may have been made anew by the second
    // `texts()`.
    bar.menu()->actions()[4]->trigger();
    EXPECT_EQ(bar.symbol(), "circle.circle");
    EXPECT_EQ(bar.menu()->actions()[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(bar.menu()->actions().back()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    bar.menu()->actions()[1]->trigger();
    EXPECT_EQ(rig.settingsShown, std::vector<std::optional<SettingsPage>>{SettingsPage::general});
    bar.menu()->actions().back()->trigger();
    EXPECT_EQ(rig.quits, 1);
}

// Works on a menu bar of its own, with no hub. Refreshing or hiding it before it was shown must
// not create an item.
TEST(SystemMenuBar, ShowingTwiceKeepsOneItemAndHiddenDoesNothing) {
    SystemMenuBar bar;
    bar.refreshIcon();
    EXPECT_EQ(bar.item(), nullptr);
    bar.setVisible(false);
    EXPECT_EQ(bar.item(), nullptr);
    bar.setVisible(true);
    QSystemTrayIcon* first = bar.item();
    ASSERT_TRUE(first);
    bar.setVisible(true);
    // The same pointer: showing it again keeps the item that is there and does not replace it.
    EXPECT_EQ(bar.item(), first);
    EXPECT_EQ(bar.item()->toolTip(), "Kestrand");
    bar.setVisible(false);
    EXPECT_EQ(bar.item(), nullptr);
    EXPECT_EQ(bar.symbol(), "");
}

// Runs the actions through the hub's real wiring. The setting holds back only "convert"; "choose"
// and "collect" work with it off because the hub gives them closures of their own.
TEST(SystemHub, FileManagerActionsFollowTheSetting) {
    struct Case {
        const char* action;
        bool enabled;
        bool declined;
        std::size_t menus;
        std::size_t collected;
    };
    const Case cases[] = {
        {"convert", true, false, 1, 0},
        {"convert", false, true, 0, 0},
        {"collect", false, false, 0, 1},
        {"choose", false, false, 1, 0},
    };
    for (const Case& c : cases) {
        Rig rig([&c](AppSettings& s) { s.servicesMenu = c.enabled; });
        SystemHub& hub = rig.make();
        hub.start();
        const std::optional<std::string> declined = hub.services().perform(c.action, {"/f/a.pdf"});
        EXPECT_EQ(declined.has_value(), c.declined) << c.action << c.enabled;
        if (declined) EXPECT_EQ(*declined, L10n::t("services.disabled"));
        EXPECT_EQ(rig.menus.size(), c.menus) << c.action << c.enabled;
        if (c.menus) EXPECT_EQ(rig.menus[0].at, QPoint(300, 200));
        EXPECT_EQ(hub.collect().queue().files().size(), c.collected) << c.action << c.enabled;
    }
}

// The start writes one line with the trust, the state, the pause and the number of drag gestures.
// The 1 comes from the default settings.
TEST(SystemHub, StartTracesTrustStatePauseAndDrags) {
    struct Case {
        bool trusted;
        bool paused;
        std::string line;
    };
    const Case cases[] = {
        {false, false, "gestures start trusted=false state=denied paused=false drags=1"},
        {true, true, "gestures start trusted=true state=granted paused=true drags=1"},
    };
    for (const Case& c : cases) {
        KestTest::TempFolder runtime;
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        // Copied into a string, since the pointer from getenv may no longer be valid once setenv
        // has run.
        const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        // Only after the variable points to the temporary folder, so that the trace is written
        // there.
        InteractionLog::switchOn(true);
        {
            // The inner block ends the rig, and with it the hub, before the log is switched off
            // and read.
            Rig rig([&c](AppSettings& s) { s.gesturesPaused = c.paused; });
            rig.trusted = c.trusted;
            rig.make().start();
        }
        InteractionLog::switchOn(false);
        // Read before the variable is restored, while the log's path still leads to the temporary
        // folder.
        const std::string trace = KestTest::readText(InteractionLog::file());
        if (kept) ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        // The space before and the newline after make sure that the line ends there and carries no
        // further fields.
        EXPECT_NE(trace.find(" " + c.line + "\n"), std::string::npos) << trace;
    }
}
