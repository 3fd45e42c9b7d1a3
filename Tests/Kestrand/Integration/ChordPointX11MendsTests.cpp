// test-label: user-mends-x11
// The key chord opens the cursor menu where the pointer is when the chord fires, after a
// click somewhere else: the desktop's gestures on a virtual display, driven with xdotool.
#include "Kestrand/Integration/DesktopGestures.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/X11Session.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using namespace Kestrand;
using namespace KestCore;

TEST(ChordPoint, TheChordOpensTheMenuUnderThePointerNotAtTheLastClick) {
    KEST_REQUIRE_X11_DESKTOP();
    KestTest::WindowManager manager;
    ASSERT_TRUE(manager.ready());
    MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    X11Session x11(true);
    ASSERT_TRUE(x11.connected());
    DesktopGestures gestures(Clock::system(MainQueue::main()), &x11, SessionKind::x11);
    GestureMonitor& monitor = gestures.monitor();
    monitor.configure(AppSettings::fromJson(Json::parse(
        R"({"gestures": [{"id": "6D0C2E3A-0002-4000-8000-000000000002", "enabled": true, "kind": "keyChord",
             "modifiers": 6, "button": "left", "dragThreshold": 4, "holdTime": 0.45, "scope": "anywhere",
             "useClipboard": false, "face": "front", "keyCode": 49}],
            "excludedApps": [], "gesturesPaused": false, "flipWithWheel": true})")));
    std::vector<Point> fired;
    monitor.onTrigger = [&](const GestureDefinition&, Point at) { fired.push_back(at); };
    monitor.installTap();
    ASSERT_TRUE(monitor.running());
    ASSERT_TRUE(gestures.tap().selectedEvents() & X11Session::RawEvents::keyPress);
    // A round trip: the server has the selection of raw events before xdotool types.
    ASSERT_TRUE(x11.queryPointer());
    struct Up {
        ~Up() { KestTest::runShell("xdotool mouseup 1 2>/dev/null; xdotool keyup ctrl alt space 2>/dev/null"); }
    } up;

    // xdotool runs beside the event loop, as a user's keys do: the tap reads the held
    // modifiers while the keys are down.
    const auto run = [](std::vector<std::string> argv) {
        argv.insert(argv.begin(), "xdotool");
        return std::make_unique<KestTest::Background>(argv);
    };
    const auto inputs = [&] { return gestures.tap().counts().inputs; };
    const auto before = inputs();
    auto click = run({"mousemove", "300", "860", "click", "1"});
    ASSERT_TRUE(KestTest::pumpUntil([&] { return inputs() >= before + 2 && !click->running(); }));
    auto chord = run({"mousemove", "650", "550", "key", "--delay", "60", "ctrl+alt+space"});
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !fired.empty(); }))
        << "events=" << gestures.tap().counts().events << " inputs=" << gestures.tap().counts().inputs
        << " gestures=" << monitor.recognizer().gestures.size() << " paused=" << monitor.paused()
        << " state=" << accessibilityStateName(monitor.state());
    EXPECT_EQ(fired.front().x, 650);
    EXPECT_EQ(fired.front().y, 550);
    monitor.removeTap();
}

} // namespace
