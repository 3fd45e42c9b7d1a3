// test-label: x11
// Our own X connection against a real (virtual) X server: the pointer, the
// modifier bits, the compositor test and event delivery on the main thread.
#include "Kestrand/Platform/X11Session.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace Kestrand;

// Checks an X11Session against a live server by letting command line tools act from outside and
// then asking the session what it sees. Pointer and modifier queries are read directly after the
// tool exits. Compositor changes and property events arrive later, so those checks wait in
// pumpUntil, which keeps running the Qt event loop on the calling thread, pausing 20 ms a round,
// until the condition holds or the limit passes. A handler must be registered and its event mask
// sent to the server before the change it waits for.
bool pumpUntil(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the test running.
#define KEST_REQUIRE_X_SERVER()                                                                                        \
    do {                                                                                                               \
        if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;                            \
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display of x11-session.sh";                    \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
    } while (0)

} // namespace

TEST(X11SessionLive, PointerAndModifiersAsTheServerSeesThem) {
    KEST_REQUIRE_X_SERVER();
    X11Session session(true);
    ASSERT_TRUE(session.connected());
    // A zero bit for alt or super would make that key impossible to see in the pointer's state, so
    // the cases below need both.
    EXPECT_NE(session.modifierMap().alt, 0);
    EXPECT_NE(session.modifierMap().super, 0);
    ASSERT_EQ(KestTest::runShell("xdotool mousemove 300 200").status, 0);
    std::optional<X11Session::Pointer> pointer = session.queryPointer();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->x, 300);
    EXPECT_EQ(pointer->y, 200);
    // Also the starting point for the cases below, which expect exactly one flag each.
    EXPECT_EQ(pointer->modifiers, 0u);

    struct Case {
        const char* key;
        std::uint32_t flags;
    };
    for (const Case& c : {Case{"alt", ModifierFlags::option}, Case{"super", ModifierFlags::command},
                          Case{"shift", ModifierFlags::shift}, Case{"ctrl", ModifierFlags::control}}) {
        KestTest::runShell(std::string("xdotool keydown ") + c.key);
        pointer = session.queryPointer();
        // Released before anything is asserted: a failed ASSERT leaves the test at once, and the
        // key would stay down on the server for whatever runs next.
        KestTest::runShell(std::string("xdotool keyup ") + c.key);
        ASSERT_TRUE(pointer);
        EXPECT_EQ(pointer->modifiers, c.flags) << c.key;
    }
}

TEST(X11SessionLive, SeesACompositorComeAndEventsArriveOnTheMainThread) {
    KEST_REQUIRE_X_SERVER();
    KEST_REQUIRE_PROGRAM("xcompmgr");
    KEST_REQUIRE_PROGRAM("xprop");
    X11Session session(true);
    ASSERT_TRUE(session.connected());
    EXPECT_FALSE(session.compositorRunning());
    // Started in the background with its process id written to a file, because a separate shell
    // further down has to end it.
    KestTest::runShell("xcompmgr >/dev/null 2>&1 & echo $! > " +
                       KestTest::quoted(std::filesystem::temp_directory_path() / "kest-xcompmgr.pid"));
    EXPECT_TRUE(pumpUntil([&] { return session.compositorRunning(); }));
    KestTest::runShell("kill $(cat " + KestTest::quoted(std::filesystem::temp_directory_path() / "kest-xcompmgr.pid") +
                       ")");
    EXPECT_TRUE(pumpUntil([&] { return !session.compositorRunning(); }));

    int changes = 0;
    std::thread::id thread;
    // The handler records its thread as well as the count, so the test can tell where it was
    // called and not just that it was.
    session.addEventHandler(XCB_PROPERTY_NOTIFY, [&](const xcb_generic_event_t&) {
        ++changes;
        thread = std::this_thread::get_id();
    });
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The server sends a client only the events it has selected on a window, so property changes
    // on the root are asked for here.
    xcb_change_window_attributes(session.connection(), session.root(), XCB_CW_EVENT_MASK, &mask);
    // Requests wait in the connection's buffer. Unflushed, this one could reach the server after
    // xprop has made its change, and the event would be lost.
    xcb_flush(session.connection());
    KestTest::runShell("xprop -root -f KEST_TEST 8s -set KEST_TEST hello");
    // Any number above zero will do, since other properties of the root may change meanwhile.
    EXPECT_TRUE(pumpUntil([&] { return changes > 0; }));
    // pumpUntil ran on this thread, so equality means the event was delivered from its event loop.
    // An id never assigned would equal no running thread.
    EXPECT_EQ(thread, std::this_thread::get_id());
}
