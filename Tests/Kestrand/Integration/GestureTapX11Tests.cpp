// test-label: gestures-x11
// The desktop's gesture tap and window probe through gesture-demo on a virtual display with
// openbox (KEST_GESTURE_DEMO), driven by xdotool as a user would; and the session's raw input
// shared by subscribers.
#include "Kestrand/Integration/GestureDemoRun.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace GestureDemoRun;
using Kestrand::X11Session;

// Fixed ids let the tests compare whole output and trace lines.
const std::string dragID = "6D0C2E3A-0001-4000-8000-000000000001";
const std::string chordID = "6D0C2E3A-0002-4000-8000-000000000002";
const std::string holdID = "6D0C2E3A-0004-4000-8000-000000000004";

// `modifiers` is a bit mask in which 4 is Alt and 2 is Ctrl. `extra` goes in just before the
// closing brace, so it must bring its own leading comma, as in ", \"keyCode\": 49".
std::string gesture(const std::string& id, const std::string& kind, int modifiers, const std::string& scope,
                    const std::string& extra = "") {
    return "{\"id\": \"" + id + "\", \"enabled\": true, \"kind\": \"" + kind + "\", \"modifiers\": " +
           std::to_string(modifiers) + ", \"button\": \"left\", \"dragThreshold\": 4, \"holdTime\": 0.45, \"scope\": \"" +
           scope + "\", \"useClipboard\": false, \"face\": \"front\"" + extra + "}";
}

// `flipKey` follows the same rule as `extra` above: empty, or a member with a leading comma.
std::string settings(const std::vector<std::string>& gestures, bool flipWithWheel = true,
                     const std::string& flipKey = "") {
    std::string list;
    for (const auto& g : gestures) list += (list.empty() ? "" : ", ") + g;
    return "{\"gestures\": [" + list + "], \"excludedApps\": [], \"gesturesPaused\": false, \"flipWithWheel\": " +
           (flipWithWheel ? "true" : "false") + flipKey + "}";
}

const std::string altDragInFileManager = gesture(dragID, "drag", 4, "fileManagerOnly");

// A home with the trace on, a window manager, a stand-in file manager (another process) at
// 100,100 400×300, and the monitor.
class Desk {
public:
    // The order matters: the files are written before any process can read them, the window
    // manager runs before there are windows to list, and the file manager's window stands before
    // the monitor starts. Failures are only recorded here, because a constructor cannot return an
    // assertion; ready() reports them.
    explicit Desk(const std::string& settingsJson, std::vector<std::string> extraArguments = {},
                  std::vector<std::string> environment = {}) {
        fs::create_directories(home_.path() / ".local/share/Kestrand");
        std::ofstream(home_.path() / ".local/share/Kestrand/defaults.json") << "{\"TraceDrag\": true}";
        fs::create_directories(runtime());
        // The runtime directory must belong to its owner alone, so the mode is set outright,
        // whatever the umask made of it.
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        // The temporary stream is closed at the end of the statement, so the settings are fully
        // written before the demo is started with them.
        std::ofstream(home_.path() / "settings.json") << settingsJson;
        environment.push_back("HOME=" + home_.path().string());
        environment.push_back("XDG_RUNTIME_DIR=" + runtime().string());
        // Keeps Qt on X11 even in the test that passes XDG_SESSION_TYPE=wayland, whose windows
        // must still appear on this display.
        environment.push_back("QT_QPA_PLATFORM=xcb");
        manager_ = std::make_unique<WindowManager>(home_.path() / "openbox.err");
        manager_->ready();
        files_ = std::make_unique<Demo>(std::vector<std::string>{"--no-monitor", "--window", "org.gnome.Nautilus",
                                                                 "100", "100", "400", "300"},
                                        environment, home_.path() / "files.err");
        // The printed line says that the window was opened, the client list that the window
        // manager has taken it on. The second check is skipped if the first fails.
        filesShown_ = files_->next("window ", 30s).has_value() && inClientList("org.gnome.Nautilus");
        std::vector<std::string> arguments{"--settings", (home_.path() / "settings.json").string()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        monitor_ = std::make_unique<Demo>(arguments, environment, home_.path() / "monitor.err");
        // The state is read before "ready" because next() drops the lines it passes; the other way
        // round the state would be lost.
        state_ = monitor_->next("state ", 30s).value_or("");
        ready_ = monitor_->next("ready", 30s).has_value();
    }

    ::testing::AssertionResult ready() {
        if (!manager_->ready()) return ::testing::AssertionFailure() << "openbox did not start";
        if (!filesShown_)
            return ::testing::AssertionFailure() << "no file manager window\n" << KestTest::readText(home_.path() / "files.err");
        if (!ready_)
            return ::testing::AssertionFailure() << "gesture-demo did not start\n"
                                                 << monitor_->transcript()
                                                 << KestTest::readText(home_.path() / "monitor.err");
        return ::testing::AssertionSuccess();
    }
    Demo& monitor() { return *monitor_; }
    WindowManager& manager() { return *manager_; }
    const std::string& firstState() const { return state_; }
    fs::path runtime() const { return home_.path() / "run"; }
    fs::path trace() const {
        return runtime() / ("Kestrand-interaction-" + std::to_string(monitor_->pid()) + ".log");
    }
    std::string traceText() const { return KestTest::readText(trace()); }
    // Another process writes the trace, so a line may appear some time after the input that caused
    // it.
    bool traced(const std::string& part) const {
        return KestTest::eventually([&] { return traceText().find(part) != std::string::npos; }, 15000ms);
    }
    // Asks xprop for the managed windows and then for the class of each, until one matches or the
    // wait runs out. The sed turns "... # 0x400001, 0x600003" into the ids with two spaces between
    // them.
    static bool inClientList(const std::string& windowClass) {
        return KestTest::eventually([&] {
            const std::string ids = shell("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed 's/.*# //; s/,/ /g'");
            for (std::size_t at = 0; at < ids.size();) {
                // After the last id there is no space to find; the minimum then ends the piece at
                // the end of the text.
                const std::size_t end = std::min(ids.find(' ', at), ids.size());
                const std::string id = ids.substr(at, end - at);
                // The double space produces an empty piece, which the 0x test skips. The class is
                // searched with its quotes, so a longer name that merely contains it does not
                // match.
                if (id.rfind("0x", 0) == 0 &&
                    shell("xprop -id " + id + " WM_CLASS 2>/dev/null").find("\"" + windowClass + "\"") != std::string::npos)
                    return true;
                at = end + 1;
            }
            return false;
        });
    }

private:
    // Members are destroyed in reverse order: the monitor goes first, then the file manager, then
    // the window manager, and the home last, so the running programs never lose their directory.
    KestTest::IsolatedHome home_;
    std::unique_ptr<WindowManager> manager_;
    std::unique_ptr<Demo> files_;
    std::unique_ptr<Demo> monitor_;
    bool filesShown_ = false;
    bool ready_ = false;
    std::string state_;
};

// The do/while makes the checks a single statement that takes a semicolon.
#define KEST_REQUIRE_GESTURE_DESKTOP()                                                                                 \
    do {                                                                                                               \
        KEST_REQUIRE_X11_DESKTOP();                                                                                    \
        KEST_REQUIRE_PROGRAM("xprop");                                                                                 \
    } while (0)

// Ends with every button and Alt up, so that one test's press never leaks into the next.
struct ReleaseInput {
    // Declared after the Desk in each test that uses it, so it runs while the monitor is still
    // alive, and also when an ASSERT leaves the test early.
    ~ReleaseInput() { shell("xdotool mouseup 1 2>/dev/null; xdotool keyup alt ctrl 2>/dev/null"); }
};

// The press at 300,250 lies inside the file manager's window, which spans 100 to 500 by 100 to
// 400. Moving 40 to the right exceeds the threshold of 4, so the drag begins at 340,250, and 30
// further down it ends at 340,280.
TEST(GestureTapX11, AltDragOverTheFileManagerReachesTheRecognizerAndTheTrace) {
    KEST_REQUIRE_GESTURE_DESKTOP();
    Desk desk(settings({altDragInFileManager}));
    ASSERT_TRUE(desk.ready());
    // A drag needs the tap but no keyboard, hence keys=0.
    EXPECT_EQ(desk.firstState(), "state granted running=1 keys=0");
    ReleaseInput release;
    // Twice: a click menu's raw-input watch opened and closed in between must leave the tap running.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first drag" : "after a click menu opened and closed");
        if (round == 1) {
            EXPECT_EQ(desk.monitor().ask("menu-open", "menu "), "menu watching=1");
            EXPECT_EQ(desk.monitor().ask("menu-close", "menu "), "menu watching=0");
        }
        shell("xdotool mousemove 300 250");
        shell("xdotool keydown alt mousedown 1");
        const std::string downLine = "tap down mods=4 finder=true";
        // The first round's line is still in the trace during the second, so the lines are
        // counted: one in round 0, two in round 1. A plain search would pass before the second
        // press had arrived.
        ASSERT_TRUE(KestTest::eventually([&] {
            const std::string text = desk.traceText();
            std::size_t count = 0;
            for (std::size_t at = 0; (at = text.find(downLine, at)) != std::string::npos; ++at) ++count;
            return count == std::size_t(round + 1);
        })) << desk.traceText();
        // Sent only once the press is traced, so the movement is known to follow a press that the
        // tap has seen.
        shell("xdotool mousemove_relative 40 0");
        const auto began = desk.monitor().next("began ");
        ASSERT_TRUE(began) << desk.monitor().transcript() << desk.traceText();
        EXPECT_EQ(*began, "began " + dragID + " 340 250");
        EXPECT_TRUE(desk.traced("gesture dragBegan id=" + dragID + " origin={300, 250} point={340, 250}"))
            << desk.traceText();
        shell("xdotool mousemove_relative 0 30 mouseup 1 keyup alt");
        EXPECT_EQ(desk.monitor().next("ended "), "ended 340 280") << desk.monitor().transcript();
    }
    EXPECT_TRUE(desk.traced("gesture dragEnded point={340, 280}")) << desk.traceText();
    // Read after a drag's end has been traced, so a missing dragMoved means that moves are left
    // out and not merely late.
    const std::string trace = desk.traceText();
    EXPECT_EQ(trace.find("dragMoved"), std::string::npos) << trace;
    struct stat info {};
    ASSERT_EQ(::stat(desk.trace().c_str(), &info), 0);
    // The trace may be read and written by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Key codes are never written, whatever was pressed.
    EXPECT_EQ(trace.find("key"), std::string::npos) << trace;
}

// After the press no input is sent until the gesture has fired, so only the timer can have
// triggered it.
TEST(GestureTapX11, AHoldGestureFiresWithNoFurtherEvent) {
    KEST_REQUIRE_GESTURE_DESKTOP();
    Desk desk(settings({gesture(holdID, "hold", 4, "anywhere")}));
    ASSERT_TRUE(desk.ready());
    ReleaseInput release;
    shell("xdotool mousemove 700 600");
    shell("xdotool keydown alt mousedown 1");
    // The monitor asks its clock for one timer at the hold's deadline, measured from the press.
    const auto after = desk.monitor().next("after ");
    ASSERT_TRUE(after) << desk.monitor().transcript();
    // Skips the six characters of "after " and parses the seconds that follow.
    const double delay = std::stod(after->substr(6));
    // The delay is what remains of the 0.45 s hold time when the timer is set, so it can never be
    // more. The lower bound leaves 0.25 s for the press to reach the monitor.
    EXPECT_GT(delay, 0.2);
    EXPECT_LE(delay, 0.45);
    EXPECT_EQ(desk.monitor().next("triggered "), "triggered " + holdID + " 700 600") << desk.monitor().transcript();
    EXPECT_TRUE(desk.traced("gesture triggered id=" + holdID + " point={700, 600}")) << desk.traceText();
    shell("xdotool mouseup 1 keyup alt");
}

TEST(GestureTapX11, TheWheelFlipsOnlyWithFlipWithWheel) {
    KEST_REQUIRE_GESTURE_DESKTOP();
    // The setting is read from the settings file, so each value gets a desk of its own.
    for (const bool wheel : {true, false}) {
        SCOPED_TRACE(wheel ? "flipWithWheel on" : "flipWithWheel off");
        // The demo opens its stand-in menu in drag mode at every drag start, as the hub does.
        Desk desk(settings({gesture(dragID, "drag", 4, "anywhere")}, wheel), {"--menu-on-drag"});
        ASSERT_TRUE(desk.ready());
        ReleaseInput release;
        shell("xdotool mousemove 700 600 keydown alt mousedown 1");
        // Waits until the press has been seen before moving, as the drag is measured from it.
        ASSERT_TRUE(desk.traced("tap down mods=4")) << desk.traceText();
        shell("xdotool mousemove_relative 40 0");
        ASSERT_TRUE(desk.monitor().next("began ")) << desk.monitor().transcript();
        // Button 4 is the wheel turned up; X11 reports wheel steps as button clicks. It has to
        // come while the drag is still held.
        shell("xdotool click 4");
        shell("xdotool mouseup 1 keyup alt");
        // The wheel step was sent before the release. Once the end is printed a flip would be in
        // the transcript too, so its absence in the second round means something.
        ASSERT_TRUE(desk.monitor().next("ended ")) << desk.monitor().transcript();
        const std::string all = desk.monitor().transcript();
        // The newlines on both sides make this match a whole line and not a part of another.
        EXPECT_EQ(all.find("\nflip\n") != std::string::npos, wheel) << all;
    }
}

// Every row gets the same key press, and only the settings differ. What changes is whether keys
// are listened to at all, and whether the press matches a gesture.
TEST(GestureTapX11, KeysAreHeardOnlyWhileAChordOrTheFlipKeyIsConfigured) {
    KEST_REQUIRE_GESTURE_DESKTOP();
    struct Case {
        std::string name;
        std::string settings;
        std::string state;
        bool chordFires;
        bool heard; // key events reached the tap at all
    };
    // Modifiers 2 | 4 make 6, Ctrl and Alt together, as pressed below. The flip key row listens to
    // keys too, but has no chord that could fire.
    const std::vector<Case> cases = {
        {"a key chord", settings({gesture(chordID, "keyChord", 2 | 4, "anywhere", ", \"keyCode\": 49")}),
         "state granted running=1 keys=1", true, true},
        {"the flip key alone", settings({altDragInFileManager}, true, ", \"flipKeyCode\": 48"),
         "state granted running=1 keys=1", false, true},
        {"drags only", settings({altDragInFileManager}), "state granted running=1 keys=0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk(c.settings);
        ASSERT_TRUE(desk.ready());
        ReleaseInput release;
        EXPECT_EQ(desk.firstState(), c.state);
        shell("xdotool mousemove 700 600 key ctrl+alt+space");
        if (c.chordFires) {
            // A chord carries no place of its own: the point is where the pointer is when it fires.
            EXPECT_EQ(desk.monitor().next("triggered ").value_or("").rfind("triggered " + chordID + " ", 0), 0u)
                << desk.monitor().transcript();
        }
        const auto counts = desk.monitor().ask("counts", "counts ");
        ASSERT_TRUE(counts);
        // Key events may still be on their way when the first answer is given, so the heard rows
        // ask again until the count leaves zero. The other row uses the first answer.
        if (c.heard) EXPECT_TRUE(KestTest::eventually([&] {
            return desk.monitor().ask("counts", "counts ").value_or("").rfind("counts events=0 ", 0) != 0;
        }));
        else EXPECT_EQ(counts->rfind("counts events=0 ", 0), 0u) << *counts;
        // The chord's own line has already been consumed above. The rows without a chord must have
        // no such line at all.
        EXPECT_TRUE(desk.monitor().seen("triggered ").empty() || c.chordFires) << desk.monitor().transcript();
    }
}

// Only the environment claims Wayland; the display is still X11. The refusal therefore comes from
// the declared session type and not from a failed connection.
TEST(GestureTapX11, OnAWaylandSessionTheTapIsUnavailableAndSaysSo) {
    KEST_REQUIRE_GESTURE_DESKTOP();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ko", "이 세션에서는 전역 제스처를 쓸 수 없어요 (X11 데스크톱 필요)"},
        {"en", "Global gestures need an X11 desktop."},
        {"ja", "このセッションではグローバルジェスチャーを使えません（X11 デスクトップが必要です）"}};
    for (const auto& [language, text] : expected) {
        SCOPED_TRACE(language);
        Desk desk(settings({altDragInFileManager}), {"--language", language}, {"XDG_SESSION_TYPE=wayland"});
        ASSERT_TRUE(desk.ready());
        EXPECT_EQ(desk.firstState(), "state tapUnavailable running=0 keys=0");
        // The whole transcript is searched because the line may have come before "ready", in which
        // case next() has already moved past it.
        EXPECT_NE(desk.monitor().transcript().find("\nunavailable " + text + "\n"), std::string::npos)
            << desk.monitor().transcript();
        // The notice window, to be looked at.
        ASSERT_TRUE(Desk::inClientList("gesture-demo")) << shell("xprop -root _NET_CLIENT_LIST_STACKING");
        const fs::path picture = KestTest::artefact("gestures-x11", "unavailable-" + language + ".png");
        // The short sleep gives the window time to paint. The test checks only that the picture
        // exists; its content is for a person to judge.
        shell("sleep 0.3; import -window root -crop 700x200+0+0 " + KestTest::quoted(picture));
        EXPECT_TRUE(fs::exists(picture));
        // Nothing is heard: a drag over the file manager gives no input.
        ReleaseInput release;
        // The same kind of drag begins a gesture in the first test, so a count of zero shows that
        // the tap is not listening.
        shell("xdotool mousemove 300 250 keydown alt mousedown 1 mousemove_relative 40 0 mouseup 1 keyup alt");
        EXPECT_EQ(desk.monitor().ask("counts", "counts ").value_or("").rfind("counts events=0 ", 0), 0u);
    }
}

// The monitor answers each question about a point in two ways: whether it counts as the file
// manager's, and which class owns it.
TEST(GestureTapX11, TheWindowProbeFindsTheFileManagerUnderAPoint) {
    KEST_REQUIRE_GESTURE_DESKTOP();
    // The monitor's own window lies over part of the file manager's: our windows are looked through.
    Desk desk(settings({altDragInFileManager}), {"--window", "Kestrand", "250", "150", "200", "150"});
    ASSERT_TRUE(desk.ready());
    // The overlap has to be on screen before the probe is asked, or the second row would test
    // nothing.
    ASSERT_TRUE(Desk::inClientList("Kestrand"));
    struct Case {
        std::string name;
        std::string point;
        std::string finder;
        std::string owner;
    };
    // The monitor's window spans 250 to 450 by 150 to 300, so 300,200 lies in both windows and
    // 150,350 in the file manager's alone. The point 150,90 is 10 above the requested top of 100,
    // where the frame is.
    const std::vector<Case> cases = {
        {"over the file manager", "150 350", "finder true", "owner org.gnome.Nautilus"},
        {"our window above the file manager there", "300 200", "finder true", "owner org.gnome.Nautilus"},
        {"over the root", "900 700", "finder false", "owner -"},
        {"over the frame's title bar", "150 90", "finder true", "owner org.gnome.Nautilus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desk.monitor().ask("finder " + c.point, "finder "), c.finder);
        EXPECT_EQ(desk.monitor().ask("owner " + c.point, "owner "), c.owner);
    }
    // Our own window is passed over for points, but it is still listed and can still be the front
    // one.
    EXPECT_EQ(desk.monitor().ask("classes", "classes "), "classes Kestrand org.gnome.Nautilus");
    EXPECT_EQ(desk.monitor().ask("front", "front "), "front Kestrand");
    // Without a window manager there is no list to read: every point counts as the file manager's.
    desk.manager().stop();
    EXPECT_EQ(desk.monitor().ask("finder 900 700", "finder "), "finder true");
    // The prefix has no trailing space here, because an empty list leaves nothing after the word.
    EXPECT_EQ(desk.monitor().ask("classes", "classes"), "classes");
}

// ---- the session's raw input, shared ----

TEST(X11RawInput, SubscribersHearTheirOwnKindsAndLeaveEachOtherRunning) {
    KEST_REQUIRE_GESTURE_DESKTOP();
    // This session lives in the test process, so the waits below pump events; sleeping alone would
    // deliver nothing.
    X11Session x11(true);
    ASSERT_TRUE(x11.connected());
    ASSERT_TRUE(x11.hasRawInput());
    using Events = X11Session::RawEvents;
    using Kind = X11Session::RawEvent::Kind;
    std::vector<Kind> pressesOnly, both;
    // Only button 1 is recorded, so other buttons cannot disturb the counts.
    const auto a = x11.subscribeRawInput(Events::buttonPress, [&](const X11Session::RawEvent& e) {
        if (e.detail == 1) pressesOnly.push_back(e.kind);
    });
    const auto b = x11.subscribeRawInput(Events::buttonPress | Events::buttonRelease,
                                         [&](const X11Session::RawEvent& e) {
                                             if (e.detail == 1) both.push_back(e.kind);
                                         });
    // Zero is the id of no subscription.
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(x11.selectedRawEvents(), Events::buttonPress | Events::buttonRelease);
    shell("xdotool mousemove 700 600 click 1");
    // The release comes last, so once `both` has two entries the press has also reached the other
    // subscriber, and its list can be compared.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return both.size() == 2; })) << both.size();
    EXPECT_EQ(pressesOnly, std::vector<Kind>{Kind::buttonPress});
    EXPECT_EQ(both, (std::vector<Kind>{Kind::buttonPress, Kind::buttonRelease}));

    // The menu's watch starts and stops beside them; stopping it keeps theirs selected.
    ASSERT_TRUE(x11.watchRawInput([](const X11Session::RawInput&) {}));
    // The watch adds keys to the selection, and stopping it takes away just those, since the
    // button events are still wanted by the two subscribers.
    EXPECT_EQ(x11.selectedRawEvents(), Events::buttonPress | Events::buttonRelease | Events::keys);
    x11.stopRawInput();
    EXPECT_EQ(x11.selectedRawEvents(), Events::buttonPress | Events::buttonRelease);

    // A subscriber that leaves from inside its own call, and takes the other's release away.
    x11.unsubscribeRawInput(a);
    // Declared before the callback, which captures it by reference. The id is assigned before
    // events are pumped again, so the callback finds its own.
    X11Session::RawSubscription self = 0;
    int selfCalls = 0;
    self = x11.subscribeRawInput(Events::buttonPress, [&](const X11Session::RawEvent&) {
        ++selfCalls;
        // Leaving while events are being handed out must not upset the delivery to `b`. The second
        // click then shows that this callback is gone, as `selfCalls` stays at 1.
        x11.unsubscribeRawInput(self);
        x11.setRawEvents(b, Events::buttonPress);
    });
    both.clear();
    // Two clicks make two presses and two releases. The first press narrows `b` to presses, so it
    // records press and press, where its old choice would have put a release between them.
    shell("xdotool click 1; xdotool click 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return both.size() == 2; })) << both.size();
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(both, (std::vector<Kind>{Kind::buttonPress, Kind::buttonPress}));
    // Only `b` is left, and it wants presses alone. Once it leaves too, nothing remains selected.
    EXPECT_EQ(x11.selectedRawEvents(), Events::buttonPress);
    x11.unsubscribeRawInput(b);
    EXPECT_EQ(x11.selectedRawEvents(), 0u);
}

} // namespace
