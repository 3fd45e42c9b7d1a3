// test-label: menupanel-x11
// The cursor menu's panel on a virtual display (Tests/QtSupport/x11-session.sh), in this process:
// where the window lands, what closes it, and what reaches the windows beneath. xdotool plays
// the user. Screenshots go to build/test-artefacts/menupanel/.
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuPlacement.hpp"
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/Integration/MenuDropIntake.hpp"
#include "Kestrand/Menu/Panel/MenuPanel.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "QtSupport/DragSource.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace KestCore;
using namespace KestCore::MenuKit;
using Kestrand::MenuPanel;
using Mode = MenuPanel::Mode;

void run(const std::string& command) {
    // Records a failure and lets the test continue. For a command put in the background with `&`,
    // the status says nothing about how that part ends.
    if (KestTest::runShell(command).status != 0) ADD_FAILURE() << "failed: " << command;
}

// Captures the whole root window, not just the menu. A pixel's place in the picture is therefore
// its global screen position, which `shownAt` depends on.
void screenshot(const std::string& name) {
    run("import -window root '" + KestTest::artefact("menupanel", name).string() + "'");
}

// Lets the event loop run for a while: timers and X events come in through it.
void settle(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // With a zero or negative time the loop body does not run at all, so a caller may pass what is
    // left of a deadline that has already gone by.
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
}

// A plain window that counts the presses its one child gets.
class Target final : public QWidget {
public:
    // The default place spans x 1100 to 1259 and y 120 to 219, clear of a menu at 700, 450. The
    // clicks at 1150, 160 land in it.
    explicit Target(QRect where = {1100, 120, 160, 100}) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(where);
        pad_ = new Pad(this);
        pad_->setGeometry(rect());
        setStyleSheet("background: #3a7");
        show();
    }
    int presses() const { return pad_->presses; }

private:
    // Covers the whole window, so a counted press has gone through normal delivery to the widget
    // under the pointer. The handler does not call the base class, which would pass the press on
    // to the parent.
    struct Pad final : QWidget {
        using QWidget::QWidget;
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    Pad* pad_;
};

// Takes global coordinates. The click has been sent when this returns, but its events are handled
// only once the loop turns, so callers pump afterwards.
void clickAt(QPoint p) { run("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1"); }

// A panel on the live X11 session with its callbacks recorded. `x11` is declared before `panel`,
// which holds its address, and is thus destroyed after it.
struct Rig {
    Kestrand::X11Session x11{true};
    MenuPanel panel{&x11, Kestrand::SessionKind::x11};
    // Two different endings: an outside click or a released drag raises a cancel, a choice
    // answered with `close` raises a close. Tests check both counters, so that one ending is not
    // reported as the other or twice.
    int cancels = 0, closes = 0;
    std::vector<std::string> chosen;

    Rig() {
        // The probe is shared by the whole process and refers to this rig, so the destructor has
        // to take it out; otherwise it would be left pointing at a dead object.
        Kestrand::PaneDrawing::setCompositorProbe([this] { return x11.compositorRunning(); });
        panel.onCancel = [this] { ++cancels; };
        panel.onClose = [this] { ++closes; };
        // The default owner notes the slice and lets the menu close. Tests that need another
        // answer replace this callback after building the rig.
        panel.onChoose = [this](const MenuSlice& slice, const MenuPanel::Files&) {
            chosen.push_back(slice.id);
            return MenuChoiceOutcome::close;
        };
    }

    ~Rig() { Kestrand::PaneDrawing::setCompositorProbe(nullptr); }

    // The index of the scene's slice labelled so; the count when none is.
    std::size_t slice(const std::string& label) const {
        // Reads the open menu's scene, so `present` must have run. Callers compare the result with
        // the size before using it as an index.
        const auto& slices = panel.view()->state().scene().slices;
        std::size_t index = 0;
        while (index < slices.size() && slices[index].label != label) ++index;
        return index;
    }

    // Turns a point of the menu's own model, whose origin 0, 0 is the ring centre, into a screen
    // position: first into the view, then by the window's corner. Rounds to whole pixels and needs
    // an open menu.
    QPoint global(Point modelPoint) const {
        const Point p = panel.view()->state().toView(modelPoint);
        return panel.window()->geometry().topLeft() + QPoint(int(std::lround(p.x)), int(std::lround(p.y)));
    }

    // A failed assertion in here leaves only this helper, not the test, which is why tests look at
    // the window again before using it.
    void present(Mode mode, QPoint at = {700, 450}) {
        const auto& sample = MenuSamples::image();
        panel.present(CursorLayout::radial, sample.faces, MenuLook{}, {"/tmp/a b.png"}, at, mode);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return panel.window() && panel.window()->isVisible(); }));
        settle(300ms);
    }
};

TEST(MenuPanelWindow, NearTheLeftEdgeTheBodyStaysOnScreenAndTheRingCentreShiftsRight) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    ASSERT_TRUE(rig.x11.connected());
    run("xdotool mousemove 5 400");
    rig.present(Mode::click, {5, 400});
    auto* window = rig.panel.window();
    auto* view = rig.panel.view();
    ASSERT_TRUE(window && view);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // The bounds are relative to the ring centre. A negative inset enlarges them, here by 8 on
    // each side, so the margin around the body has to fit as well.
    const Rect body = bodyBounds(view->state()).inset(-8, -8);
    const Point centre = *view->state().ringCenter;
    const QPoint origin = window->geometry().topLeft();
    // `ringCenter` is in window coordinates, hence the added origin. As an example, with the
    // screen starting at 0 and a body reaching 150 to the left, the centre must move from 5 to 5 +
    // (0 - (5 - 150)) = 150.
    const double cx = origin.x() + centre.x, cy = origin.y() + centre.y;
    EXPECT_GE(cx + body.minX(), visible.left() - 0.5);
    // `QRect::right()` is the last pixel inside, one less than left plus width, so the tolerance
    // is one larger than on the left.
    EXPECT_LE(cx + body.maxX(), visible.right() + 1.5);
    // Only the horizontal position may give way; the body has room above and below.
    EXPECT_NEAR(cy, 400, 0.5);
    // Shifted right by exactly what the body needed.
    EXPECT_NEAR(cx, 5 + (visible.left() - (5 + body.minX())), 0.5);
    screenshot("left-edge-click.png");
    rig.panel.close(false);
}

TEST(MenuPanelWindow, APointOffEveryScreenPlacesTheBodyOnThePrimaryOne) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // Three ways to miss: off in both directions, off to the right alone, and off below with an x
    // that would fit.
    for (const QPoint at : {QPoint(-5000, -5000), QPoint(100000, 5), QPoint(720, 100000)}) {
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        // The menu of the previous round is still open, so the second and third points also go
        // through a replacement.
        rig.present(Mode::click, at);
        ASSERT_TRUE(rig.panel.window());
        const Rect body = bodyBounds(rig.panel.view()->state()).inset(-8, -8);
        // Already rounded to whole pixels, so the limits below are looser than in the left edge
        // test.
        const QPoint centre = rig.global({0, 0});
        EXPECT_GE(centre.x() + body.minX(), visible.left() - 1);
        EXPECT_LE(centre.x() + body.maxX(), visible.right() + 2);
        EXPECT_GE(centre.y() + body.minY(), visible.top() - 1);
        EXPECT_LE(centre.y() + body.maxY(), visible.bottom() + 2);
    }
    // Menus replaced in quick succession leave one window and no notice.
    for (int i = 0; i < 40; ++i)
        rig.panel.present(CursorLayout::fan, MenuSamples::pdf().faces, MenuLook{}, {}, {600 + i, 400}, Mode::click);
    settle(200ms);
    // Destroys the replaced windows now, so that the count below deals with what is really left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int shown = 0;
    // Goes through the top-level windows by accessible name, because the panel itself hands out
    // only its current window and could not show one left behind.
    for (QWidget* top : QApplication::topLevelWidgets())
        shown += top->isVisible() && top->accessibleName() == "파일 작업 메뉴";
    EXPECT_EQ(shown, 1);
    // Replacing a menu is not an ending, so neither callback may have run. Counts cannot be
    // negative, so a sum of zero proves both.
    EXPECT_EQ(rig.closes + rig.cancels, 0);
}

TEST(MenuPanelWindow, AClickElsewhereClosesTheMenuAndReachesTheWindowBeneath) {
    KEST_REQUIRE_X11_DESKTOP();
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
        // The right button, three pixels below the middle of the window's top edge: still within
        // the frame.
        run("xdotool mousemove " + std::to_string(frame.center().x()) + " " + std::to_string(frame.top() + 3) +
            " click 3");
        settle(300ms);
        EXPECT_TRUE(rig.panel.window());
        EXPECT_EQ(rig.cancels, 0);

        // 1150, 160 lies in the target; at 1300, 800 there is neither the target nor the menu.
        run(c.onTarget ? "xdotool mousemove 1150 160 click 1" : "xdotool mousemove 1300 800 click 1");
        EXPECT_TRUE(KestTest::pumpUntil([&] { return !rig.panel.window(); }, 3s));
        settle(200ms);
        // Exactly one, even where the click could be noticed both as raw input and as an event in
        // this process's own window.
        EXPECT_EQ(rig.cancels, 1);
        EXPECT_EQ(rig.closes, 0);
        // Closing the menu must not swallow the click: the target gets the same press.
        if (c.onTarget) EXPECT_EQ(target.presses(), 1);
    }
}

TEST(MenuPanelWindow, AltAloneClosesOnlyOnceReleasedAndNotWithSuper) {
    KEST_REQUIRE_X11_DESKTOP();
    struct Case {
        const char* name;
        std::string beforePresent;
        std::string afterPresent;
        bool closes;
    };
    // Alt counts when it goes down and up again by itself while the menu is open. One held since
    // before the opening shows only its release, which does nothing; a full press after that
    // closes. Another modifier held during the press rules it out.
    const std::vector<Case> cases = {
        {"alone", "", "xdotool key Alt_L", true},
        {"right Alt", "", "xdotool key Alt_R", true},
        {"held while opening", "xdotool keydown Alt_L", "xdotool keyup Alt_L", false},
        {"held, released, pressed", "xdotool keydown Alt_L", "xdotool keyup Alt_L; xdotool key Alt_L", true},
        {"with Super", "", "xdotool keydown Super_L; xdotool key Alt_L; xdotool keyup Super_L", false},
        {"with Shift", "", "xdotool keydown Shift_L; xdotool key Alt_L; xdotool keyup Shift_L", false},
        {"AltGr", "", "xdotool key ISO_Level3_Shift", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (!c.beforePresent.empty()) run(c.beforePresent);
        rig.present(Mode::click);
        run(c.afterPresent);
        // A fixed wait, since the cases that keep the menu open have no event to wait for.
        settle(500ms);
        EXPECT_EQ(!rig.panel.window(), c.closes);
        EXPECT_EQ(rig.cancels, c.closes ? 1 : 0);
        rig.panel.close(false);
    }
}

TEST(MenuPanelWindow, ADragMenuClosesAfterTheReleaseCheckUnlessTheButtonIsHeld) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    // The button goes down before the menu opens, as it would in a drag that calls the menu up.
    run("xdotool mousemove 700 450 mousedown 1");
    rig.present(Mode::drag);
    settle(500ms);
    EXPECT_TRUE(rig.panel.window()) << "closed while the button was down";
    // While the button is held no check is even waiting, so the menu stays because of the button
    // and not because a delay is still running.
    EXPECT_FALSE(rig.panel.releaseCheckPending());
    run("xdotool mouseup 1");
    // The release starts the check but does not close the menu itself: the window is still there
    // while the check is pending, and goes only afterwards.
    EXPECT_TRUE(KestTest::pumpUntil([&] { return rig.panel.releaseCheckPending(); }, 2s));
    EXPECT_TRUE(rig.panel.window());
    EXPECT_TRUE(KestTest::pumpUntil([&] { return !rig.panel.window(); }, 2s));
    // A drag released without a drop counts as a cancel.
    EXPECT_EQ(rig.cancels, 1);
    EXPECT_EQ(rig.closes, 0);
}

TEST(MenuPanelWindow, PresentOverAnOpenMenuReplacesItQuietly) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    rig.present(Mode::click);
    // Turns null once the window is destroyed, which a plain pointer could not show.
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
    // The second call finds no menu open and must not report another close.
    rig.panel.close(true);
    EXPECT_EQ(rig.closes, 1);
}

// Drops a file on the menu's first entry, as the view does once Qt has delivered the drop.
MenuSurfaceState::DropResult dropOnFirstEntry(MenuPanel& panel) {
    auto& state = panel.view()->state();
    // The anchor is in model coordinates while `drop` expects view coordinates, hence `toView`.
    const Point at = state.toView(state.scene().arrangement->items().front().anchor);
    // Goes straight to the state without a source or X events, so the result is known on return.
    // The path differs from the one the receivers submit, which lets a test tell which file the
    // owner was given.
    return state.drop(at, MenuDrop{{"/tmp/dropped.png"}, nullptr});
}

TEST(MenuPanelDrop, TheDropsOutcomeReachesTheViewThatTookIt) {
    KEST_REQUIRE_X11_DESKTOP();
    // `decline` and `fail` refuse within the drop itself, by false and by an exception. The others
    // take the drop and submit a file, an empty list, or nothing at all.
    enum class Receiver { decline, fail, files, noFiles, readFails };
    struct Case {
        const char* name;
        Receiver receiver;
        MenuChoiceOutcome answer;
        bool accepted;
        int chooses;
        bool open;                   // afterwards
        // Empty both for a ring whose job still runs and for rows where no ring is expected; false
        // means the ring ended as failed.
        std::optional<bool> success; // of the ring, when one shows
        int closes;
    };
    // For a taken drop the owner's answer decides: `close` ends the menu, `progress` keeps it open
    // with the outcome unset, `ignore` marks a ring as failed. A read without usable files ends
    // like `ignore` but without asking the owner. A refused drop leaves the menu open at first.
    const std::vector<Case> cases = {
        {"declined at once", Receiver::decline, MenuChoiceOutcome::close, false, 0, true, std::nullopt, 0},
        {"reading throws", Receiver::fail, MenuChoiceOutcome::close, false, 0, true, std::nullopt, 0},
        {"files, owner closes", Receiver::files, MenuChoiceOutcome::close, true, 1, false, std::nullopt, 1},
        {"files, owner runs a job", Receiver::files, MenuChoiceOutcome::progress, true, 1, true, std::nullopt, 0},
        {"files, owner ignores", Receiver::files, MenuChoiceOutcome::ignore, true, 1, true, false, 0},
        {"nothing usable later", Receiver::noFiles, MenuChoiceOutcome::close, true, 0, true, false, 0},
        {"reading fails later", Receiver::readFails, MenuChoiceOutcome::close, true, 0, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        int chooses = 0;
        std::vector<std::string> got;
        rig.panel.onChoose = [&](const MenuSlice&, const MenuPanel::Files& files) {
            ++chooses;
            got = files;
            return c.answer;
        };
        rig.panel.dropReceiver = [&](const MenuDrop&, MenuPanel::Submit submit) -> bool {
            switch (c.receiver) {
            case Receiver::decline: return false;
            // The panel has to turn the exception into a refusal; the row expects the same result
            // as `decline`.
            case Receiver::fail: throw std::runtime_error("unreadable");
            // Submits before returning true, so the panel must cope with files that arrive while
            // it is still waiting for the receiver's answer.
            case Receiver::files: submit(MenuPanel::Files{"/tmp/from source.png"}); return true;
            case Receiver::noFiles: submit(MenuPanel::Files{}); return true;
            case Receiver::readFails: submit(std::nullopt); return true;
            }
            return false;
        };
        // The button stays down as in a real drag, so no release check runs before the drop.
        run("xdotool mousemove 700 450 mousedown 1");
        rig.present(Mode::drag);
        ASSERT_TRUE(rig.panel.view());
        const auto result = dropOnFirstEntry(rig.panel);
        EXPECT_EQ(result.accepted, c.accepted);
        EXPECT_EQ(rig.panel.chosen(), c.accepted);
        // Lets the loop run before anything is counted, so that work the drop has queued is
        // included.
        settle(100ms);
        EXPECT_EQ(chooses, c.chooses);
        if (c.chooses) EXPECT_EQ(got, MenuPanel::Files{"/tmp/from source.png"});
        EXPECT_EQ(bool(rig.panel.window()), c.open);
        EXPECT_EQ(rig.closes, c.closes);
        if (c.open && rig.panel.view()->state().progress)
            EXPECT_EQ(rig.panel.view()->state().progress->timeline.success, c.success);
        // A taken drop has cancelled the release check for good; a refused one leaves it to run.
        run("xdotool mouseup 1");
        settle(500ms);
        // For the refused rows the menu was open a moment ago and the release has now closed it,
        // with one cancel. A taken drop whose menu stayed open must survive the same release.
        EXPECT_EQ(bool(rig.panel.window()), c.open && c.accepted);
        EXPECT_EQ(rig.cancels, c.accepted ? 0 : 1);
        rig.panel.close(false);
    }
}

TEST(MenuPanelDrop, FilesArrivingAfterTheMenuWasReplacedLeaveTheNewMenuAlone) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    MenuPanel::Submit later;
    rig.panel.dropReceiver = [&](const MenuDrop&, MenuPanel::Submit submit) {
        // Holds back the first menu's answer: the drop is accepted while its files are still to
        // come.
        later = std::move(submit);
        return true;
    };
    int chooses = 0;
    rig.panel.onChoose = [&](const MenuSlice&, const MenuPanel::Files&) {
        ++chooses;
        return MenuChoiceOutcome::close;
    };
    run("xdotool mousemove 700 450 mousedown 1");
    rig.present(Mode::drag);
    ASSERT_TRUE(dropOnFirstEntry(rig.panel).accepted);
    // Replaces the menu that took the drop, so the stored callback now belongs to a menu that is
    // gone.
    rig.present(Mode::drag, {400, 400});
    QPointer<QWidget> second = rig.panel.window();
    // The owner answers `close`, which belongs to the old menu; applied to the panel as it stands,
    // it would shut the new one.
    later(MenuPanel::Files{"/tmp/late.png"});
    settle(200ms);
    // The checks follow without another turn of the loop, so the new menu's own release check has
    // no chance to close it first.
    run("xdotool mouseup 1");
    // The job still starts; the new menu is not closed by its answer.
    EXPECT_EQ(chooses, 1);
    EXPECT_TRUE(second);
    EXPECT_EQ(rig.panel.window(), second.data());
    EXPECT_EQ(rig.closes, 0);
    rig.panel.close(false);
}

TEST(MenuPanelWindow, WhileTheRingShowsClicksPassThroughButNearTheFinishedRing) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    int opened = 0;
    rig.panel.onOpenResult = [&] { ++opened; };
    // Answers `progress`, so the chosen entry leaves the menu open with a job ring in place of the
    // entries.
    rig.panel.onChoose = [&](const MenuSlice& slice, const MenuPanel::Files&) {
        rig.chosen.push_back(slice.id);
        return MenuChoiceOutcome::progress;
    };
    // Beneath the menu, well right of its centre: under an entry until the ring replaces them.
    Target target(QRect(700 + 110, 450 - 20, 60, 40));
    settle(200ms);
    // Parks the pointer away from both the menu and the target, so that nothing is hovered when
    // the menu opens.
    run("xdotool mousemove 1400 880");
    rig.present(Mode::click, {700, 450});
    // A reference to the live state, so later reads follow the job. It is valid only while this
    // menu stays open.
    auto& state = rig.panel.view()->state();
    clickAt(rig.global(state.scene().arrangement->items().front().anchor));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return state.progress.has_value(); }, 3s));
    settle(200ms);
    const QPoint ring = rig.global(state.progress->center);
    // The target starts 110 to the right of the menu's centre, so a reach below 100 leaves a gap
    // in which the two cannot be confused.
    ASSERT_LT(state.progressRadius() + 6, 100) << "the target must lie beyond the ring's reach";
    screenshot("progress-running.png");

    // The middle of the target, 140 to the right of the menu's centre. An entry was there before,
    // so the window must have stopped taking input at this place.
    clickAt({840, 450});
    EXPECT_TRUE(KestTest::pumpUntil([&] { return target.presses() == 1; }, 3s));
    EXPECT_TRUE(rig.panel.window()) << "a click beside a running job closed its menu";
    EXPECT_EQ(rig.cancels, 0);

    state.complete(true);
    // Completion alone is not enough: the click on the ring counts only from the moment the result
    // is clickable.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return state.resultIsClickable(); }, 3s));
    settle(100ms);
    // The finished ring takes clicks again, but only near itself; the same point as before must
    // still reach the target.
    clickAt({840, 450});
    EXPECT_TRUE(KestTest::pumpUntil([&] { return target.presses() == 2; }, 3s));
    clickAt(ring);
    EXPECT_TRUE(KestTest::pumpUntil([&] { return opened == 1; }, 3s));
    // The click on the ring was kept by the menu and did not fall through to anything beneath.
    EXPECT_EQ(target.presses(), 2);
    EXPECT_EQ(rig.cancels, 0);
}

// The colour the screenshot shows at a point.
QColor shownAt(const std::string& file, QPoint p) {
    return QImage(QString::fromStdString(KestTest::artefact("menupanel", file).string())).pixelColor(p);
}

TEST(MenuPanelWindow, TheWindowsCornersShowTheDesktopWithAndWithoutACompositor) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xsetroot");
    KEST_REQUIRE_PROGRAM("xcompmgr");
    // One flat colour for the whole root, so that any other colour at a corner shows up in a
    // comparison of pixels.
    const QColor desktop("#4070b0");
    run("xsetroot -solid '" + desktop.name().toStdString() + "'");
    struct Case {
        const char* name;
        bool compositor;
    };
    for (const Case c : {Case{"no-compositor", false}, Case{"xcompmgr", true}}) {
        SCOPED_TRACE(c.name);
        // Declared before the rig, so the rig with its panel goes first at the end of the round.
        std::unique_ptr<KestTest::Background> compositor;
        Rig rig;
        if (c.compositor) {
            compositor = std::make_unique<KestTest::Background>(std::vector<std::string>{"xcompmgr"});
            // Waits until the panel's own session has noticed the compositor, since the menu is
            // opened right after and the window's mask depends on it.
            ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.x11.compositorRunning(); }));
        }
        run("xdotool mousemove 1400 880");
        rig.present(Mode::click, {700, 450});
        settle(500ms);
        // The mask is the fallback only; a compositor blends the clear window itself.
        EXPECT_EQ(rig.panel.window()->mask().isEmpty(), c.compositor);
        const std::string file = std::string("corners-") + c.name + ".png";
        screenshot(file);
        const QRect frame = rig.panel.window()->geometry();
        // xcompmgr paints the root in its own grey when no background image is set.
        const QColor shownDesktop = shownAt(file, {5, 5});
        if (!c.compositor) EXPECT_EQ(shownDesktop.name(), desktop.name());
        // Each corner is moved three pixels inwards in both directions; the top right one, for
        // example, goes 3 left and 3 down. The pixels tested lie inside the window but outside the
        // body it paints.
        for (const QPoint corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
            const QPoint inside =
                corner + QPoint(corner.x() == frame.left() ? 3 : -3, corner.y() == frame.top() ? 3 : -3);
            // Compared with the desktop pixel from the same picture, not with the colour set
            // above, because under xcompmgr the two may differ.
            EXPECT_EQ(shownAt(file, inside).name(), shownDesktop.name()) << inside.x() << "," << inside.y();
        }
        rig.panel.close(false);
    }
}

// Without a compositor the window is cut to what it paints. A hovered entry pops outward past
// its resting outline, and a disabled one draws its warning outline there: the cut follows the
// frame on show, with nothing black around it.
TEST(MenuPanelWindow, WithoutACompositorTheHoveredEntryShowsWhole) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xsetroot");
    const QColor desktop("#4070b0");
    run("xsetroot -solid '" + desktop.name().toStdString() + "'");
    Rig rig;
    // With a compositor running the window would not be cut, and the test would prove nothing.
    ASSERT_FALSE(rig.x11.compositorRunning());
    run("xdotool mousemove 1400 880");
    rig.present(Mode::click, {700, 450});
    const auto& state = rig.panel.view()->state();
    const auto& slices = state.scene().slices;
    std::size_t entry = 0;
    while (entry < slices.size() && slices[entry].label != "배경 제거") ++entry;
    ASSERT_LT(entry, slices.size());
    // The warning outline looked for below is drawn on disabled entries, so the sample's entry has
    // to be one.
    ASSERT_FALSE(slices[entry].enabled);
    // A copy, because the scene is rebuilt as the pointer moves and a reference into it could go
    // stale.
    const MenuShape shape = state.scene().arrangement->items()[entry];
    // The angle is optional, and `shown` dereferences it below.
    ASSERT_TRUE(shape.midAngle);
    const QPoint at = rig.global(shape.anchor);
    run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()));
    // First wait until the view knows what is hovered; the pause after it gives the entry time to
    // pop out.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return state.hit() == MenuHit::itemAt(int(entry)); }));
    settle(600ms);
    const std::string file = "hovered-disabled-no-compositor.png";
    screenshot(file);

    // Along the entry's middle, from its resting rim outward.
    const double rim = state.ringMetrics().outerRadius;
    // Reads the screenshot at a given distance from the ring centre along the entry's middle
    // angle.
    const auto shown = [&](double radius) {
        const QPoint p = rig.global(KestCore::MenuKit::MenuAngle::point(*shape.midAngle, radius));
        return shownAt(file, p);
    };
    const auto near = [](const QColor& a, const QColor& b) {
        // Adds up the differences of the three channels. Against the warning colour, 215, 150, 80
        // gives 18 + 10 + 12 = 40 and matches, while the desktop's 64, 112, 176 gives 169 + 48 +
        // 108 = 325 and does not.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    const QColor warning(233, 160, 68);
    EXPECT_NE(shown(rim + 2).name(), desktop.name()) << "the popped pane is cut at its resting rim";
    bool outlined = false;
    // Half-pixel steps, so that rounding does not skip a thin line; a single match is enough.
    for (double r = rim; r < rim + 14; r += 0.5) outlined = outlined || near(shown(r), warning);
    EXPECT_TRUE(outlined) << "no warning outline past the resting rim";
    // Past the popped pane the desktop shows, not a black band.
    for (double r = rim + 14; r < rim + 20; r += 1) {
        const QColor c = shown(r);
        EXPECT_EQ(c.name(), desktop.name()) << "at radius " << r;
    }
    rig.panel.close(false);
}

TEST(MenuPanelWindow, TheReleaseCheckWaitsItsDelayAndForADragStillInsideAtMostTheLimit) {
    KEST_REQUIRE_X11_DESKTOP();
    // `leaves` enters the view and goes out again later; `stays` enters and is given no leave
    // event.
    enum class Drag { none, leaves, stays };
    struct Case {
        const char* name;
        Drag drag;
        std::chrono::milliseconds openAt;   // still open then, after the release
        std::chrono::milliseconds closedBy; // and closed by then
    };
    // Follows from a delay of 600 ms and a limit of 1200 ms. Without a drag the menu closes at
    // about 600, between 400 and 1000. A drag inside keeps it open past 600: leaving at 800 lets
    // it close before 1100, staying holds it until the limit at about 1200, before 1800.
    const std::vector<Case> cases = {
        {"no drag", Drag::none, 400ms, 1000ms},
        {"drag leaves", Drag::leaves, 800ms, 1100ms},
        {"drag stays", Drag::stays, 900ms, 1800ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.panel.releaseDelay = 600ms;
        rig.panel.releasePostponeLimit = 1200ms;
        run("xdotool mousemove 700 450 mousedown 1");
        rig.present(Mode::drag);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
        auto* view = rig.panel.view();
        if (c.drag != Drag::none) {
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            // Tells the view that a drag is inside it without any source taking part, so the test
            // alone decides when it leaves.
            QApplication::sendEvent(view, &enter);
        }
        run("xdotool mouseup 1");
        const auto released = std::chrono::steady_clock::now();
        // Waits only for what is left of `openAt`, so that the time already spent since the
        // release does not add to it.
        settle(c.openAt -
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released));
        EXPECT_TRUE(rig.panel.window()) << "closed too early";
        if (c.drag == Drag::leaves) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(view, &leave);
        }
        EXPECT_TRUE(KestTest::pumpUntil([&] { return !rig.panel.window(); }, 3s));
        EXPECT_LT(std::chrono::steady_clock::now() - released, c.closedBy);
        EXPECT_EQ(rig.cancels, 1);
    }
}

TEST(MenuPanelWindow, WithoutGlobalInputADragMenuOpensAsAClickMenuInTheMiddleOfTheScreen) {
    KEST_REQUIRE_X11_DESKTOP();
    // The X connection works; what rules out global input is the session kind given to the panel.
    Kestrand::X11Session x11(true);
    for (const auto session : {Kestrand::SessionKind::wayland, Kestrand::SessionKind::xwayland}) {
        SCOPED_TRACE(Kestrand::sessionKindName(session));
        MenuPanel panel(&x11, session);
        int cancels = 0;
        panel.onCancel = [&] { ++cancels; };
        EXPECT_FALSE(panel.globalInput());
        // Asks for a drag menu at 5, 5. Both wishes are overridden, as the checks for the mode and
        // the place show.
        panel.present(CursorLayout::radial, MenuSamples::image().faces, MenuLook{}, {}, {5, 5}, Mode::drag);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return panel.window() && panel.window()->isVisible(); }));
        EXPECT_EQ(panel.mode(), Mode::click);
        // Here the window must remain under the window manager, unlike the windows that bypass it
        // elsewhere in these tests.
        EXPECT_FALSE(panel.window()->windowFlags() & Qt::X11BypassWindowManagerHint);
        const QPoint centre = panel.window()->geometry().topLeft() + QPoint(int(panel.view()->state().ringCenter->x),
                                                                            int(panel.view()->state().ringCenter->y));
        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Leaves room for the cut-off fractions of the centre and for the middle of an even-sized
        // screen.
        EXPECT_LE((centre - middle).manhattanLength(), 2);
        // Escape still ends it, through the view.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent to the view itself, so the result does not hang on which window has the keyboard
        // focus.
        QApplication::sendEvent(panel.view(), &escape);
        settle(100ms);
        EXPECT_FALSE(panel.window());
        EXPECT_EQ(cancels, 1);

        // With no raw input watched, a click in another of our windows is still seen.
        Target target;
        settle(200ms);
        panel.present(CursorLayout::radial, MenuSamples::image().faces, MenuLook{}, {}, {5, 5}, Mode::click);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return panel.window() && panel.window()->isVisible(); }));
        clickAt({1150, 160});
        EXPECT_TRUE(KestTest::pumpUntil([&] { return !panel.window(); }, 3s));
        EXPECT_EQ(cancels, 2);
        // As with global input, the click both ends the menu and arrives in the window it was made
        // on.
        EXPECT_EQ(target.presses(), 1);
    }
}

// xdnd-source in the background.
struct DragSource : KestTest::DragSource {
    explicit DragSource(const std::vector<std::string>& arguments) : KestTest::DragSource(KEST_XDND_SOURCE, arguments) {}
};

TEST(MenuPanelDrag, FilesDraggedFromAnotherProgramDropOnAnEntryOrEndOverNothing) {
    KEST_REQUIRE_X11_DESKTOP();
    enum class Over { entry, hub, nothing };
    struct Case {
        const char* name;
        Over over;
        // Null where the drag ends off the entries.
        const char* label; // of the entry
        bool copy;         // what the source is told at the end
    };
    // Names with a space, with Korean letters and with a leading dash: they must come through the
    // drag unchanged, which the comparison with `got` checks.
    const std::vector<std::string> files = {"/tmp/kest panel/사진 1.png", "/tmp/-leading dash.png"};
    // The source keeps the answer to the last position: a "copy" over an entry that then
    // refuses the drop would leave it believing the files were taken.
    const Case cases[] = {
        {"on JPG", Over::entry, "JPG로 변환", true},
        {"on a group", Over::entry, "다른 형식", false},
        {"on a disabled entry", Over::entry, "배경 제거", false},
        {"on the hub", Over::hub, nullptr, false},
        {"over nothing", Over::nothing, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragSource source(files);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
        Rig rig;
        std::vector<std::string> got;
        rig.panel.onChoose = [&](const MenuSlice& slice, const MenuPanel::Files& dropped) {
            rig.chosen.push_back(slice.id);
            got = dropped;
            return MenuChoiceOutcome::close;
        };
        // Starts the drag in the source before the menu is shown, so the menu opens under a drag
        // already running.
        run("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
        settle(300ms);
        rig.present(Mode::drag, {700, 450});
        ASSERT_TRUE(rig.panel.window());
        // Copies: the scene is rebuilt as the pointer moves.
        const auto items = rig.panel.view()->state().scene().arrangement->items();
        const auto slices = rig.panel.view()->state().scene().slices;
        // Without a label index 0 is used, so that the check below holds; the hub and the empty
        // spot do not use the entry.
        const std::size_t entry = c.label ? rig.slice(c.label) : 0;
        ASSERT_LT(entry, items.size());
        const QPoint to = c.over == Over::entry ? rig.global(items[entry].anchor)
                          : c.over == Over::hub ? rig.global({0, 0})
                                                : QPoint(1300, 800);
        const std::string x = std::to_string(to.x()), y = std::to_string(to.y());
        // In the background: this process has to answer the drag's messages meanwhile.
        run("(xdotool mousemove " + x + " " + y + "; sleep 0.3; xdotool mousemove " + std::to_string(to.x() + 3) + " " +
            y + "; sleep 0.3; xdotool mouseup 1) >/dev/null 2>&1 &");
        // What the source must hear follows the last position: a group, a disabled entry and the
        // hub refuse, just as the empty spot does.
        const std::string ended = c.copy ? "drag copy" : "drag none";
        EXPECT_TRUE(KestTest::pumpUntil([&] { return source.said(ended); }, 5s)) << source.printed;
        if (c.copy) {
            ASSERT_TRUE(KestTest::pumpUntil([&] { return !rig.chosen.empty(); }, 5s)) << source.printed;
            EXPECT_EQ(rig.chosen, std::vector<std::string>{slices[entry].id});
            EXPECT_EQ(got, files);
            // The owner's answer `close` ends the menu, so a taken drop gives one close and no
            // cancel.
            EXPECT_TRUE(KestTest::pumpUntil([&] { return rig.closes == 1; }, 5s));
            EXPECT_EQ(rig.cancels, 0);
        } else {
            // Refused drops end the menu as a cancel, never as a choice.
            EXPECT_TRUE(KestTest::pumpUntil([&] { return rig.cancels == 1; }, 5s)) << source.printed;
            EXPECT_TRUE(rig.chosen.empty());
            EXPECT_EQ(rig.closes, 0);
        }
        // Rules out that the source was told the opposite as well, before or after the expected
        // word.
        EXPECT_FALSE(source.said(c.copy ? "drag none" : "drag copy")) << source.printed;
        std::string shot(c.name);
        // Turns the case's name into a file name: "on a group" becomes `drag-on-a-group.png`.
        std::replace(shot.begin(), shot.end(), ' ', '-');
        screenshot("drag-" + shot + ".png");
    }
}

// What a browser drags reaches the entries through the application's intake: a link is asked
// about only once the source knows its drag ended; plain text is refused on every entry.
TEST(MenuPanelDrag, BrowserLinksAreAskedAboutAfterTheDropAndPlainTextIsRefused) {
    KEST_REQUIRE_X11_DESKTOP();
    // Installed for both cases and removed at the end, so no later test finds this queue still in
    // place.
    KestCore::MainQueue::install(std::make_shared<Kestrand::QtMainQueue>(qApp));
    struct Case {
        const char* name;
        std::vector<std::string> source;
        bool copy;
    };
    const Case cases[] = {
        {"plain text", {"--text", "just words"}, false},
        {"a browser link", {"--link", "https://example.invalid/a.png"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragSource source(c.source);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
        Rig rig;
        KestTest::TempFolder downloads;
        std::vector<std::string> asked;
        std::vector<bool> endedFirst;
        // Decides during the drag whether an entry may take the data at all; the receiver below
        // deals with a drop that was let through.
        rig.panel.dropFilter = Kestrand::MenuDropIntake::accepts;
        // The receiver is given a function that makes the desk, not a finished one. The function
        // refers to locals of this round, which live until the round ends.
        rig.panel.dropReceiver = Kestrand::MenuDropIntake::receiver([&] {
            Kestrand::BrowserDrop::Desk desk;
            desk.downloads = downloads.path();
            desk.confirm = [&](const QString& host) {
                // The question is given the link's host, not its whole address, as the comparison
                // with `example.invalid` shows.
                asked.push_back(host.toStdString());
                // A question inside the drop handler would keep the source from ending.
                endedFirst.push_back(KestTest::pumpUntil([&] { return source.ended(); }, 5s));
                return false;
            };
            return desk;
        });
        run("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
        settle(300ms);
        rig.present(Mode::drag, {700, 450});
        ASSERT_TRUE(rig.panel.window());
        const auto items = rig.panel.view()->state().scene().arrangement->items();
        // The same entry for both cases, one that takes files, so a refusal can only be due to
        // what is dragged.
        const std::size_t entry = rig.slice("JPG로 변환");
        ASSERT_LT(entry, items.size());
        const QPoint to = rig.global(items[entry].anchor);
        const std::string x = std::to_string(to.x()), y = std::to_string(to.y());
        run("(xdotool mousemove " + x + " " + y + "; sleep 0.3; xdotool mousemove " + std::to_string(to.x() + 3) + " " +
            y + "; sleep 0.3; xdotool mouseup 1) >/dev/null 2>&1 &");
        // The link counts as copied although the question will be declined, because the drop is
        // accepted before anyone is asked.
        EXPECT_TRUE(KestTest::pumpUntil([&] { return source.said(c.copy ? "drag copy" : "drag none"); }, 10s))
            << source.printed;
        if (c.copy) {
            ASSERT_TRUE(KestTest::pumpUntil([&] { return !asked.empty(); }, 10s));
            EXPECT_EQ(asked, std::vector<std::string>{"example.invalid"});
            EXPECT_EQ(endedFirst, std::vector<bool>{true});
            // Declined: nothing is chosen and nothing was fetched.
            EXPECT_TRUE(rig.chosen.empty());
            EXPECT_FALSE(std::filesystem::exists(downloads / "Kestrand Imports"));
        } else {
            // Refused on the entry, the plain text ends the menu like any drag released without a
            // drop, and the user is asked nothing.
            EXPECT_TRUE(KestTest::pumpUntil([&] { return rig.cancels == 1; }, 5s)) << source.printed;
            EXPECT_TRUE(asked.empty());
        }
        rig.panel.close(false);
    }
    KestCore::MainQueue::install(nullptr);
}

} // namespace

TEST(MenuPanelWindow, AnOpenMenuIsIdleInItsOwnModeUntilAJobRingShows) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    EXPECT_FALSE(rig.panel.idleIn(Mode::click)) << "nothing open";
    for (Mode mode : {Mode::click, Mode::drag}) {
        SCOPED_TRACE(MenuPanel::modeName(mode));
        // A drag menu stays while the button is held.
        if (mode == Mode::drag) run("xdotool mousemove 1300 800 mousedown 1");
        rig.present(mode);
        ASSERT_NE(rig.panel.view(), nullptr);
        // The mode must match as well: an idle click menu is not idle as a drag menu, nor the
        // other way round.
        const Mode other = mode == Mode::click ? Mode::drag : Mode::click;
        EXPECT_TRUE(rig.panel.idleIn(mode));
        EXPECT_FALSE(rig.panel.idleIn(other));
        // A running job's ring: the menu is busy, a click gesture opens it anew.
        rig.panel.view()->state().progress = KestCore::MenuKit::MenuSurfaceState::Progress{};
        EXPECT_FALSE(rig.panel.idleIn(mode));
        rig.panel.close(false);
        // Closing takes the idle state away with the menu, in the mode it was opened in too.
        EXPECT_FALSE(rig.panel.idleIn(mode));
        // Lets go only after the menu is closed, so its release check plays no part here.
        if (mode == Mode::drag) run("xdotool mouseup 1");
    }
}
