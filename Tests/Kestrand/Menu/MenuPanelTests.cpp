// test-label: menupanel-x11
// The cursor menu's panel on a virtual display (Tests/QtSupport/x11-session.sh), in this process:
// where the window lands, what closes it, and what reaches the windows beneath. xdotool plays
// the user. Screenshots go to build/test-artefacts/menupanel/.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuPlacement.hpp"
#include "Kestrand/Menu/Panel/MenuPanel.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace KestCore::MenuKit;
using Kestrand::MenuPanel;
using Mode = MenuPanel::Mode;

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself, where a helper would only end the helper. It also has to come before the Rig, which
// connects to the display when it is built. The text of KEST_X11_MISSING, if set, becomes the
// reason for the skip.
#define KEST_REQUIRE_PANEL_DISPLAY()                                                                                   \
    do {                                                                                                               \
        if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;                            \
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display of x11-session.sh";                    \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
        KEST_REQUIRE_PROGRAM("import");                                                                                \
    } while (0)

// Blocks until the command ends, so no Qt events are handled meanwhile; callers pump the loop
// afterwards to see the effect. A failed command marks the test as failed but does not stop it.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
}

void screenshot(const std::string& name) {
    const auto folder = std::filesystem::path(KEST_BINARY_DIR) / "test-artefacts" / "menupanel";
    std::filesystem::create_directories(folder);
    // Takes the root window, so the picture shows the whole display and not the menu alone.
    run("import -window root '" + (folder / name).string() + "'");
}

// Lets the event loop run for a while: timers and X events come in through it.
void settle(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents comes back at once when nothing is pending, so without the sleep this loop
        // would keep a core busy.
        std::this_thread::sleep_for(5ms);
    }
}

// A plain window that counts the presses it gets.
class Target final : public QWidget {
public:
    Target() {
        // Bypassing the window manager keeps the window exactly where setGeometry puts it and
        // without a frame, so a click at fixed screen coordinates is sure to land in it.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(1100, 120, 160, 100);
        setStyleSheet("background: #3a7");
        show();
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// x11 is declared before panel because the panel is given its address and must be destroyed first.
// The callbacks hold this, so a Rig must stay where it was built. Two counters tell the endings
// apart: cancels counts menus the user dismissed, closes those ended by close(true).
struct Rig {
    Kestrand::X11Session x11{true};
    MenuPanel panel{&x11, Kestrand::SessionKind::x11};
    int cancels = 0, closes = 0;
    std::vector<std::string> chosen;

    Rig() {
        panel.onCancel = [this] { ++cancels; };
        panel.onClose = [this] { ++closes; };
        panel.onChoose = [this](const MenuSlice& slice, const MenuPanel::Files&) {
            chosen.push_back(slice.id);
            return MenuChoiceOutcome::close;
        };
    }

    void present(Mode mode, QPoint at = {700, 450}) {
        const auto& sample = MenuSamples::image();
        panel.present(CursorLayout::radial, sample.faces, MenuLook{}, {"/tmp/a b.png"}, at, mode);
        // A failed ASSERT leaves only this helper, not the test that called it, which is why tests
        // look at the window again before using it.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return panel.window() && panel.window()->isVisible(); }));
        settle(300ms);
    }
};

TEST(MenuPanelWindow, NearTheLeftEdgeTheBodyStaysOnScreenAndTheRingCentreShiftsRight) {
    KEST_REQUIRE_PANEL_DISPLAY();
    Rig rig;
    ASSERT_TRUE(rig.x11.connected());
    run("xdotool mousemove 5 400");
    rig.present(Mode::click, {5, 400});
    auto* window = rig.panel.window();
    auto* view = rig.panel.view();
    ASSERT_TRUE(window && view);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // A negative inset grows the body by 8 on each side, the margin it has to keep. The rectangle
    // is relative to the ring's centre, so adding cx below gives screen coordinates.
    const Rect body = bodyBounds(view->state()).inset(-8, -8);
    const Point centre = *view->state().ringCenter;
    const QPoint origin = window->geometry().topLeft();
    const double cx = origin.x() + centre.x, cy = origin.y() + centre.y;
    EXPECT_GE(cx + body.minX(), visible.left() - 0.5);
    // QRect::right() is left + width - 1, one short of the real edge; the other 0.5 is for
    // rounding.
    EXPECT_LE(cx + body.maxX(), visible.right() + 1.5);
    EXPECT_NEAR(cy, 400, 0.5);
    // Shifted right by exactly what the body needed.
    EXPECT_NEAR(cx, 5 + (visible.left() - (5 + body.minX())), 0.5);
    screenshot("left-edge-click.png");
    rig.panel.close(false);
}

TEST(MenuPanelWindow, AClickElsewhereClosesTheMenuAndReachesTheWindowBeneath) {
    KEST_REQUIRE_PANEL_DISPLAY();
    struct Case {
        const char* name;
        bool onTarget; // else on the bare root, seen only by the raw-input watch
    };
    for (const Case c : {Case{"test window", true}, Case{"root", false}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Target target;
        settle(200ms);
        rig.present(Mode::click);
        ASSERT_TRUE(rig.panel.window());
        // Inside the menu's window a click closes nothing.
        const QRect frame = rig.panel.window()->geometry();
        // A right click in the middle of the top edge, 3 pixels down: within the window's
        // rectangle, which is what counts here.
        run("xdotool mousemove " + std::to_string(frame.center().x()) + " " + std::to_string(frame.top() + 3) +
            " click 3");
        settle(300ms);
        EXPECT_TRUE(rig.panel.window());
        EXPECT_EQ(rig.cancels, 0);

        // 1150,160 lies in the target, which covers 1100 to 1260 across and 120 to 220 down;
        // 1300,800 lies outside it, over the root.
        run(c.onTarget ? "xdotool mousemove 1150 160 click 1" : "xdotool mousemove 1300 800 click 1");
        EXPECT_TRUE(KestTest::pumpUntil([&] { return !rig.panel.window(); }, 3s));
        settle(200ms);
        EXPECT_EQ(rig.cancels, 1);
        EXPECT_EQ(rig.closes, 0);
        // One press and no more: the click that closed the menu was not swallowed on its way, and
        // nothing sent it twice.
        if (c.onTarget) EXPECT_EQ(target.presses, 1);
    }
}

TEST(MenuPanelWindow, AltAloneClosesOnlyOnceReleasedAndNotWithSuper) {
    KEST_REQUIRE_PANEL_DISPLAY();
    struct Case {
        const char* name;
        // Sent after the Rig has connected but before the menu opens, so the key is already down
        // when the menu appears.
        std::string beforePresent;
        std::string afterPresent;
        bool closes;
    };
    // An Alt that was down at opening does not count: its release leaves the menu open, and a full
    // press and release is needed after it. Alt pressed while Super or Shift is held belongs to a
    // chord and closes nothing.
    const std::vector<Case> cases = {
        {"alone", "", "xdotool key Alt_L", true},
        {"right Alt", "", "xdotool key Alt_R", true},
        {"held while opening", "xdotool keydown Alt_L", "xdotool keyup Alt_L", false},
        {"held, released, pressed", "xdotool keydown Alt_L", "xdotool keyup Alt_L; xdotool key Alt_L", true},
        {"with Super", "", "xdotool keydown Super_L; xdotool key Alt_L; xdotool keyup Super_L", false},
        {"with Shift", "", "xdotool keydown Shift_L; xdotool key Alt_L; xdotool keyup Shift_L", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (!c.beforePresent.empty()) run(c.beforePresent);
        rig.present(Mode::click);
        run(c.afterPresent);
        settle(500ms);
        EXPECT_EQ(!rig.panel.window(), c.closes);
        EXPECT_EQ(rig.cancels, c.closes ? 1 : 0);
        // Half the rows leave the menu open, so it is closed here before the Rig goes.
        rig.panel.close(false);
    }
}

TEST(MenuPanelWindow, ADragMenuClosesAfterTheReleaseCheckUnlessTheButtonIsHeld) {
    KEST_REQUIRE_PANEL_DISPLAY();
    Rig rig;
    // The button goes down before the menu opens, as in a real drag, and stays down on the X
    // server after xdotool exits, until the mouseup below.
    run("xdotool mousemove 700 450 mousedown 1");
    rig.present(Mode::drag);
    settle(500ms);
    EXPECT_TRUE(rig.panel.window()) << "closed while the button was down";
    EXPECT_FALSE(rig.panel.releaseCheckPending());
    run("xdotool mouseup 1");
    // The release is seen in two stages: first a check is pending with the window still there,
    // then the window goes. Letting go ends as a cancel, not as a close.
    EXPECT_TRUE(KestTest::pumpUntil([&] { return rig.panel.releaseCheckPending(); }, 2s));
    EXPECT_TRUE(rig.panel.window());
    EXPECT_TRUE(KestTest::pumpUntil([&] { return !rig.panel.window(); }, 2s));
    EXPECT_EQ(rig.cancels, 1);
    EXPECT_EQ(rig.closes, 0);
}

TEST(MenuPanelWindow, PresentOverAnOpenMenuReplacesItQuietly) {
    KEST_REQUIRE_PANEL_DISPLAY();
    Rig rig;
    rig.present(Mode::click);
    // A QPointer turns null when its widget is destroyed, so the test can ask about the old window
    // without touching freed memory.
    QPointer<QWidget> first = rig.panel.window();
    rig.present(Mode::click, {300, 300});
    settle(200ms);
    // The old window goes through deleteLater, which the loop only runs at its top level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_TRUE(rig.panel.window());
    EXPECT_EQ(rig.closes, 0);
    EXPECT_EQ(rig.cancels, 0);
    rig.panel.close(true);
    // The second call finds no menu to close, so onClose is still told only once.
    rig.panel.close(true);
    EXPECT_EQ(rig.closes, 1);
}

} // namespace
