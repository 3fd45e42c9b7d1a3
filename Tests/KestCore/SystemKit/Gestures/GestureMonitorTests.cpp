// test-label: gestures
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Gestures/WindowProbe.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;
using Inputs = std::vector<GestureInput>;

namespace {

const GestureModifiers ctl = GestureModifiers::control();
const GestureModifiers opt = GestureModifiers::option();

// The scope is anywhere, so a test need not place the pointer over a file manager. A chord gets a
// key here because one without a key is a problem by the definition's own rules.
GestureDefinition gesture(std::string id, GestureKind kind, GestureModifiers modifiers, double holdTime = 0.45) {
    GestureDefinition d;
    d.id = std::move(id);
    d.kind = kind;
    d.modifiers = modifiers;
    d.holdTime = holdTime;
    d.scope = GestureScope::anywhere;
    if (kind == GestureKind::keyChord) d.keyCode = GestureDefinition::spaceKey;
    return d;
}

// Shared between the rig and the tap, because the monitor takes ownership of the tap itself and
// the test still has to read the counts.
struct TapLog {
    bool allow = true;
    int installs = 0;
    int removes = 0;
};

class FakeTap final : public GestureTap {
public:
    explicit FakeTap(std::shared_ptr<TapLog> log) : log_(std::move(log)) {}
    // A refused install is not counted, so installs tells how many times a tap really went in.
    bool install() override {
        if (!log_->allow) return false;
        ++log_->installs;
        return true;
    }
    void remove() override { ++log_->removes; }

private:
    std::shared_ptr<TapLog> log_;
};

// A monitor on a hand-moved clock, recording its callbacks as text.
struct Rig {
    // Members are initialised in the order they are declared: the clock, the tap log and the
    // permission must stand above the monitor, which is built from them.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<TapLog> tap = std::make_shared<TapLog>();
    bool trusted = true;
    int prompts = 0;
    // The callbacks read trusted at the time of the call, so a test changes the system's answer by
    // setting the field. They also hold this, as the monitor's callbacks do, so a rig must stay
    // where it was built and not be copied or moved.
    std::shared_ptr<AccessibilityPermission> permission =
        std::make_shared<AccessibilityPermission>(clock, [this] { return trusted; }, [this] { ++prompts; });
    bool overFileManager = false;
    // The probe reports "Gimp" as the front window's class throughout, which the excluded-apps
    // checks rely on.
    GestureMonitor monitor{clock, permission, std::make_unique<FakeTap>(tap),
                           GestureMonitor::Probe{[this](Point) { return overFileManager; },
                                                 [] { return std::optional<std::string>("Gimp"); }}};
    std::vector<std::string> calls;

    explicit Rig(std::vector<GestureDefinition> gestures, bool trustedAtStart = true) {
        trusted = trustedAtStart;
        // trusted has to be set first, as this refresh is what carries the starting answer into
        // the permission. No tap is installed here; tests do that themselves.
        permission->refresh();
        AppSettings settings;
        settings.gestures = std::move(gestures);
        monitor.configure(settings);
        monitor.onDragBegan = [this](const GestureDefinition& d, Point p) { note("began " + d.id, p); };
        monitor.onDragMoved = [this](Point p) { note("moved", p); };
        monitor.onDragEnded = [this](Point p) { note("ended", p); };
        monitor.onDragCancelled = [this] { calls.push_back("cancelled"); };
        monitor.onTrigger = [this](const GestureDefinition& d, Point p) { note("trigger " + d.id, p); };
        monitor.onFlip = [this] { calls.push_back("flip"); };
    }
    void note(const std::string& what, Point p) {
        // The casts drop any fraction, so expected strings hold whole coordinates.
        calls.push_back(what + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    // The fake clock's time in plain seconds, the form in which feed takes its event time.
    double now() const { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); }
};

GestureInput down(double x, double y, GestureModifiers m) {
    return GestureInputs::MouseDown{GestureMouseButton::left, {x, y}, m};
}
GestureInput move(double x, double y, GestureModifiers m) { return GestureInputs::MouseDragged{{x, y}, m}; }
GestureInput up(double x, double y, GestureModifiers m) {
    return GestureInputs::MouseUp{GestureMouseButton::left, {x, y}, m};
}

// The hold time is 0.45 s from the press. 0.3 + 0.149 = 0.449 s is still too early, and 0.002 s
// more makes 0.451 s and fires with no further event.
TEST(GestureMonitor, HoldFiresOnTheClockAloneFromOneReplacedTimer) {
    Rig rig({gesture("HOLD", GestureKind::hold, ctl)});
    rig.monitor.installTap();
    rig.monitor.receive(down(5, 6, ctl));
    EXPECT_EQ(rig.clock->scheduled(), 1u);
    rig.clock->advance(Seconds(0.3));
    // An event in the middle of the hold must not restart the wait. Counted from here, the hold
    // would end at 0.75 s and the trigger expected below would not come.
    rig.monitor.receive(GestureInputs::FlagsChanged{ctl});
    EXPECT_EQ(rig.clock->scheduled(), 1u) << "each event replaces the timer";
    rig.clock->advance(Seconds(0.149));
    EXPECT_TRUE(rig.calls.empty()) << "the deadline is the press time plus the hold time";
    rig.clock->advance(Seconds(0.002));
    EXPECT_EQ(rig.calls, std::vector<std::string>{"trigger HOLD 5,6"});
    EXPECT_EQ(rig.clock->scheduled(), 0u) << "nothing periodic is left behind";
    rig.clock->advance(Seconds(10));
    EXPECT_EQ(rig.calls.size(), 1u);
    rig.monitor.receive(up(5, 6, ctl));
    EXPECT_FALSE(rig.monitor.holdScheduled());

    // A deadline already past still waits the shortest step, never zero.
    rig.monitor.feed(down(7, 8, ctl), rig.now() - 1.0);
    EXPECT_TRUE(rig.monitor.holdScheduled());
    rig.clock->advance(Seconds(0.005));
    EXPECT_EQ(rig.calls.size(), 1u);
    rig.clock->advance(Seconds(0.006));
    EXPECT_EQ(rig.calls.back(), "trigger HOLD 7,8");

    // Removing the tap forgets a waiting hold.
    rig.monitor.receive(up(7, 8, ctl));
    rig.monitor.receive(down(1, 1, ctl));
    rig.monitor.removeTap();
    EXPECT_EQ(rig.clock->scheduled(), 0u);
}

// The poll is the fallback for drags when no tap runs. It sees just the button state and the
// position at intervals, and a running tap silences it so that one drag is not reported twice.
TEST(GestureMonitor, PointerPollFeedsDragsOnlyWhileNoTapRuns) {
    struct Step {
        bool pressed;
        double x;
    };
    struct Case {
        std::string name;
        bool tapAtStart;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    // In the first row the press at 0 makes no call. The sample at 40 begins the drag and reports
    // 40, not the origin, then 60 is a move and the release ends it there.
    const std::vector<Case> cases = {
        {"no tap: the poll drives a drag", false, {{true, 0}, {true, 40}, {true, 60}, {false, 60}},
         {"began DRAG 40,0", "moved 60,0", "ended 60,0"}},
        {"tap running: the poll is ignored", true, {{true, 0}, {true, 40}, {false, 40}}, {}},
        {"button up and staying up does nothing", false, {{false, 0}, {false, 40}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hold of 0.01 s is bait: samples are 0.12 s apart, so if the poll knew this gesture
        // its trigger would show up in the calls.
        Rig rig({gesture("DRAG", GestureKind::drag, opt), gesture("HOLD", GestureKind::hold, opt, 0.01)});
        if (c.tapAtStart) rig.monitor.installTap();
        ASSERT_EQ(rig.monitor.pollingDrag().gestures.size(), 1u) << "the poll knows drag gestures only";
        for (const auto& s : c.steps) {
            rig.monitor.pollDrag(s.pressed, {s.x, 0}, opt);
            rig.clock->advance(Seconds(0.12));
        }
        EXPECT_EQ(rig.calls, c.expected);
        EXPECT_EQ(rig.clock->scheduled(), 0u) << "the poll sets no hold timer";
    }

    // A tap that arrives mid-press takes over: the poll's half-made gesture is dropped.
    Rig rig({gesture("DRAG", GestureKind::drag, opt)});
    rig.monitor.pollDrag(true, {0, 0}, opt);
    rig.monitor.installTap();
    // This sample is ignored because the tap is running, and it also returns the poll to idle. Had
    // the press at 0 been kept, the sample at 80 below would begin a drag.
    rig.monitor.pollDrag(true, {40, 0}, opt);
    EXPECT_EQ(rig.monitor.pollingDrag().phase(), GestureRecognizer::Phase::idle);
    rig.monitor.removeTap();
    rig.monitor.pollDrag(true, {80, 0}, opt);
    EXPECT_TRUE(rig.calls.empty()) << "a press first seen mid-way is a fresh press, not a drag";
}

// One rig goes from denied to granted and back, so each block starts from the state the one before
// it left.
TEST(GestureMonitor, TrustAndTapMoveTheState) {
    // Untrusted start: the hub marks denied and the retry keeps polling.
    Rig rig({}, false);
    rig.monitor.markDenied();
    rig.monitor.retryPermission();
    EXPECT_EQ(rig.monitor.state(), AccessibilityState::denied);
    EXPECT_TRUE(rig.permission->polling());
    EXPECT_EQ(rig.tap->installs, 0);

    // Trust given later is seen by the 2 s poll, which installs the tap.
    rig.trusted = true;
    // 1.9 s is just short of the 2 s poll and 2.1 s is past it, so the change is shown to come
    // from the poll.
    rig.clock->advance(Seconds(1.9));
    EXPECT_FALSE(rig.monitor.running());
    rig.clock->advance(Seconds(0.2));
    EXPECT_EQ(rig.monitor.state(), AccessibilityState::granted);
    EXPECT_TRUE(rig.monitor.running());
    EXPECT_FALSE(rig.permission->polling());
    rig.monitor.installTap();
    EXPECT_EQ(rig.tap->installs, 1) << "a second install keeps the one tap";

    // Trust lost: the tap goes, the state is denied.
    rig.trusted = false;
    // Polling stopped once trust was granted, so the loss is brought in by an explicit refresh.
    rig.permission->refresh();
    EXPECT_EQ(rig.monitor.state(), AccessibilityState::denied);
    EXPECT_FALSE(rig.monitor.running());
    EXPECT_EQ(rig.tap->removes, 1);

    // The prompt shows at most once, and only when drags need it.
    rig.permission->evaluate(false);
    EXPECT_EQ(rig.prompts, 0);
    rig.permission->evaluate(true);
    rig.permission->evaluate(true);
    EXPECT_EQ(rig.prompts, 1);

    // Trusted, but the session refuses the tap.
    Rig refused({});
    // The rig starts trusted but without a tap, so the refusal can still be set before
    // retryPermission makes the first attempt.
    refused.tap->allow = false;
    refused.monitor.retryPermission();
    EXPECT_EQ(refused.monitor.state(), AccessibilityState::tapUnavailable);
    EXPECT_FALSE(refused.monitor.running());
    EXPECT_EQ(accessibilityStateName(refused.monitor.state()), "tapUnavailable");
}

// configure replaces the settings as a whole, so the one settings object is changed step by step
// and handed over again after each change.
TEST(GestureMonitor, SettingsReachTheRecognizers) {
    Rig rig({gesture("DRAG", GestureKind::drag, opt)});
    EXPECT_FALSE(rig.monitor.needsKeys()) << "no chord and no flip key: no key presses listened to";
    AppSettings settings;
    settings.gestures = {gesture("DRAG", GestureKind::drag, opt), gesture("KEYS", GestureKind::keyChord, ctl)};
    settings.excludedApps = {"Gimp"};
    settings.gesturesPaused = true;
    settings.flipWithWheel = false;
    rig.monitor.configure(settings);
    EXPECT_TRUE(rig.monitor.needsKeys());
    EXPECT_TRUE(rig.monitor.paused());
    // Both recognizers must take the pause; if one missed it, gestures would go on through the tap
    // or through the poll.
    EXPECT_TRUE(rig.monitor.recognizer().paused);
    EXPECT_TRUE(rig.monitor.pollingDrag().paused);
    EXPECT_EQ(rig.monitor.recognizer().gestures.size(), 2u);

    // Not paused, but the front window's class is excluded.
    settings.gesturesPaused = false;
    settings.flipWithWheel = true;
    rig.monitor.configure(settings);
    rig.monitor.installTap();
    for (const auto& input : Inputs{down(0, 0, opt), move(40, 0, opt), up(40, 0, opt)}) rig.monitor.receive(input);
    EXPECT_TRUE(rig.calls.empty());
    // An entry added from its desktop file is the desktop id, often lower case ("gimp"), while the
    // window's class is capitalised: the same program.
    settings.excludedApps = {"gimp"};
    rig.monitor.configure(settings);
    for (const auto& input : Inputs{down(0, 0, opt), move(40, 0, opt), up(40, 0, opt)}) rig.monitor.receive(input);
    EXPECT_TRUE(rig.calls.empty());

    // The wheel flips an open drag menu only while flipWithWheel is on.
    settings.excludedApps.clear();
    for (bool wheel : {false, true}) {
        SCOPED_TRACE(wheel);
        settings.flipWithWheel = wheel;
        rig.monitor.configure(settings);
        rig.calls.clear();
        rig.monitor.receive(down(0, 0, opt));
        rig.monitor.receive(move(40, 0, opt));
        // No real menu opens in the test, so the flag is set by hand once the drag has begun. It
        // is cleared after the release because the next round uses the same recognizer.
        rig.monitor.recognizer().menuOpenInDragMode = true;
        rig.monitor.receive(GestureInputs::Scroll{1});
        rig.monitor.receive(up(40, 0, opt));
        rig.monitor.recognizer().menuOpenInDragMode = false;
        std::vector<std::string> expected = {"began DRAG 40,0"};
        if (wheel) expected.push_back("flip");
        // The drag ends normally in both rounds; an ignored scroll must not cancel it.
        expected.push_back("ended 40,0");
        EXPECT_EQ(rig.calls, expected);
    }
}

TEST(GestureMonitor, TraceLinesForTapPollAndOutputsButNotMoves) {
    KestTest::TempFolder folder;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string because the pointer from getenv may no longer hold the old value after
    // setenv. nullopt records that the variable was not set at all.
    std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    InteractionLog::switchOn(true);
    {
        // The inner block destroys the rig before the log is switched off and read.
        Rig rig({gesture("DRAG", GestureKind::drag, opt)});
        rig.overFileManager = true;
        rig.monitor.pollDrag(true, {0, 0}, opt);
        rig.monitor.pollDrag(true, {40, 0}, opt);
        rig.monitor.pollDrag(false, {40, 0}, opt);
        rig.monitor.installTap();
        // The first move begins the drag. The second, to 50,2, is an ordinary move that leaves no
        // line, and its position turns up in the dragEnded line through the release.
        for (const auto& input : Inputs{down(0, 0, opt), move(40, 0, opt), move(50, 2, opt), up(50, 2, opt)})
            rig.monitor.receive(input);
    }
    InteractionLog::switchOn(false);
    std::vector<std::string> texts;
    // Drops the text up to the first space and compares the rest. A line with no space is kept
    // whole, since npos + 1 wraps to 0.
    for (const auto& line : KestTest::lines(KestTest::readText(InteractionLog::file())))
        texts.push_back(line.substr(line.find(' ') + 1));
    // mods=4 is the raw value of option. The poll and the tap give the same gesture lines and
    // differ in the word that opens the press line; the release is logged for the poll alone.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "poll down mods=4 finder=true",
                         "gesture dragBegan id=DRAG origin={0, 0} point={40, 0}",
                         "poll up mods=4 finder=true",
                         "gesture dragEnded point={40, 0}",
                         "tap down mods=4 finder=true",
                         "gesture dragBegan id=DRAG origin={0, 0} point={40, 0}",
                         "gesture dragEnded point={50, 2}",
                     }));
    // A variable that was absent is removed again, as an empty value would not be the same thing.
    // This comes after the file has been read, so the log path stays the same until then.
    if (previous) ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

// Windows are listed front to back, and the first one that qualifies and contains the point wins.
TEST(WindowProbe, OwnerIsTheFrontmostOrdinaryVisibleWindowOfAnotherProcess) {
    using WindowProbe::Window;
    const std::int32_t self = 100;
    const Window ours{self, 0, 1.0, 0, 0, 200, 200, "Kestrand"};
    // Covers 50 up to but not including 350 both ways, so x = 350 is outside while the corner
    // 50,50 is inside.
    const Window files{7, 0, 1.0, 50, 50, 300, 300, "Thunar"};
    // Told apart from an ordinary window by its second value, 1 instead of 0. At 60,20 it is the
    // sole window under the point, as the file window starts at y = 50, and the answer is nobody.
    const Window dock{8, 1, 1.0, 0, 0, 1000, 40, "panel"};
    const Window clear{9, 0, 0.005, 0, 0, 1000, 1000, "overlay"};
    struct Case {
        std::string name;
        Point at;
        std::vector<Window> windows;
        std::optional<std::int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"inside a window", {60, 60}, {files}, 7},
        {"our own window in front is looked through", {60, 60}, {ours, files}, 7},
        {"only our own window there", {10, 10}, {ours, files}, std::nullopt},
        {"docks and near-transparent windows are skipped", {60, 20 + 40}, {dock, clear, files}, 7},
        {"a dock over the point is not an owner", {60, 20}, {dock, files}, std::nullopt},
        {"the front one wins", {60, 60}, {Window{3, 0, 1.0, 55, 55, 10, 10, "xterm"}, files}, 3},
        {"left and top edges in, right and bottom out", {350, 60}, {files}, std::nullopt},
        {"the top-left corner is in", {50, 50}, {files}, 7},
        {"no windows", {1, 1}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowProbe::owner(c.at, c.windows, self), c.expected);
        // owner and frontWindow must pick the same window. The pointer is null when none
        // qualifies, so it is checked before the pid is read.
        const Window* front = WindowProbe::frontWindow(c.at, c.windows, self);
        EXPECT_EQ(front ? std::optional(front->pid) : std::nullopt, c.expected);
    }
}

// The spelling must match to the letter: "Nautilus" passes and "nautilus" does not, nor does a
// trailing space or a longer name such as "pcmanfm-qt2". Excluded apps differ here, as they are
// compared without regard to case.
TEST(WindowProbe, FileManagerClassesAreMatchedExactly) {
    for (const char* name : {"org.gnome.Nautilus", "Nautilus", "nemo", "Nemo", "Thunar", "dolphin", "caja", "Caja",
                             "pcmanfm", "pcmanfm-qt"})
        EXPECT_TRUE(WindowProbe::isFileManagerClass(name)) << name;
    for (const char* name : {"", "nautilus", "thunar", "Dolphin", "org.gnome.Nautilus ", "Kestrand", "pcmanfm-qt2"})
        EXPECT_FALSE(WindowProbe::isFileManagerClass(name)) << name;
}

} // namespace
