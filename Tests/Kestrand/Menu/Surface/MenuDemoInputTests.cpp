// test-label: menuinput-x11
// Keys, wheel, secondary clicks, drops and the progress ring of the menu surface view: menu-demo
// (KEST_MENU_DEMO) driven by xdotool on a virtual display (Tests/QtSupport/x11-session.sh), and the view itself fed
// Qt events in this process. Screenshots go to build/test-artefacts/menuinput/.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"
#include "MenuDemoRun.hpp"
#include "QtSupport/EventPump.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace MenuDemoRun;
using namespace KestCore;
using namespace KestCore::MenuKit;
using Kestrand::MenuSurfaceView;
using Mode = MenuSurfaceView::State::Mode;

// --- menu-demo under xdotool.

TEST(MenuDemoInput, KeysFlipWalkWithWrapOpenAGroupAndEscapeInTwoSteps) {
    KEST_REQUIRE_DEMO_DISPLAY();
    Demo demo({"--mode", "click", "--job", "ok"});
    ASSERT_TRUE(demo.ready());
    auto& out = demo.out();

    demo.keys("Tab");
    ASSERT_TRUE(out.expect("flip back")) << out.transcript();
    // The line can be printed while the turn is still being drawn; the pause gives it time to
    // finish before the picture is taken.
    std::this_thread::sleep_for(500ms);
    demo.screenshot(artefact("menuinput", "click-back-face.png"));
    // Five entries on the back: nothing focused, Right takes the first; Left wraps to the last.
    demo.keys("Right Right Left Left Right");
    // Traced key by key: Right takes crop, Right rotate, Left crop, Left wraps to copy at the end,
    // and the last Right wraps forward to crop.
    for (const char* line : {"hover crop", "hover rotate", "hover crop", "hover copy", "hover crop"})
        EXPECT_TRUE(out.expect(line)) << line << "\n" << out.transcript();

    demo.keys("Tab");
    ASSERT_TRUE(out.expect("flip front")) << out.transcript();
    // The flip has dropped the focus, so the first Right takes the first entry and the fifth lands
    // on the fifth, the group.
    demo.keys("Right Right Right Right Right");
    ASSERT_TRUE(out.expect("hover more")) << out.transcript();
    demo.keys("Return");
    // The number is the entry's index counted from zero. Opening by key also moves the focus to
    // the group's first child, hence the hover line that follows.
    EXPECT_TRUE(out.expect("group-open 4")) << out.transcript();
    EXPECT_TRUE(out.expect("hover avif")) << out.transcript();
    std::this_thread::sleep_for(500ms);
    demo.screenshot(artefact("menuinput", "click-group-focused-child.png"));

    // With a group open, Escape closes only the group and gives the focus back to its entry. The
    // menu itself is cancelled by the second Escape.
    demo.keys("Escape");
    EXPECT_TRUE(out.expect("group-closed")) << out.transcript();
    EXPECT_TRUE(out.expect("hover more")) << out.transcript();
    // Listens for a while, since a cancel that came late would be missed by looking at the output
    // once.
    EXPECT_EQ(out.upcoming("cancel", 300ms), std::vector<std::string>{});
    demo.keys("Escape");
    EXPECT_TRUE(out.expect("cancel")) << out.transcript();
    // The menu closed itself from inside its own key handler: the program ends cleanly.
    int exit = -1;
    ASSERT_TRUE(out.endsWithin(10s, exit)) << out.transcript();
    EXPECT_EQ(exit, 0);
}

TEST(MenuDemoInput, AChosenEntryShowsTheRingUntilTheJobsOutcome) {
    KEST_REQUIRE_DEMO_DISPLAY();
    struct Case {
        const char* job;
        const char* outcome;
    };
    // Each outcome needs its own run, because the program ends after the job in this mode.
    for (const Case c : {Case{"ok", "complete success"}, Case{"fail", "complete failure"}}) {
        SCOPED_TRACE(c.job);
        Demo demo({"--mode", "click", "--job", c.job});
        ASSERT_TRUE(demo.ready());
        auto& out = demo.out();
        demo.keys("Right");
        ASSERT_TRUE(out.expect("hover jpg")) << out.transcript();
        demo.keys("Return");
        ASSERT_TRUE(out.expect("choose jpg")) << out.transcript();
        // The picture has to fall between the choice and the job's outcome, while the ring is on
        // show.
        std::this_thread::sleep_for(600ms);
        demo.screenshot(artefact("menuinput", std::string("ring-") + c.job + ".png"));
        // The ring shows: keys do nothing meanwhile.
        demo.keys("Escape Tab");
        EXPECT_TRUE(out.expect(c.outcome)) << out.transcript();
        EXPECT_TRUE(out.expect("finished")) << out.transcript();
        // Compared as prefixes: "flip " covers both "flip back" and "flip front". The check comes
        // after "finished", so it covers the time the two keys were sent in.
        for (const char* never : {"cancel", "flip "}) {
            const auto& lines = out.lines();
            EXPECT_TRUE(
                std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(never, 0) == 0; }))
                << never << "\n"
                << out.transcript();
        }
        int exit = -1;
        ASSERT_TRUE(out.endsWithin(10s, exit)) << out.transcript();
        EXPECT_EQ(exit, 0);
    }
}

// The gallery's sample menu starts over after each try instead of closing.
TEST(MenuDemoInput, APreviewMenuTakesAnotherTryAfterItsJob) {
    KEST_REQUIRE_DEMO_DISPLAY();
    Demo demo({"--mode", "preview", "--job", "ok"});
    ASSERT_TRUE(demo.ready());
    auto& out = demo.out();
    // The second round proves the fresh start: had the focus stayed on jpg, Right would have moved
    // on to the next entry instead of reporting jpg again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        demo.keys("Right");
        ASSERT_TRUE(out.expect("hover jpg")) << out.transcript();
        demo.keys("Return");
        ASSERT_TRUE(out.expect("choose jpg")) << out.transcript();
        ASSERT_TRUE(out.expect("finished")) << out.transcript();
    }
    // In click mode the program ends after its job; here it has to be still running after two.
    EXPECT_TRUE(out.running());
}

TEST(MenuDemoInput, ALongJobIsHandedOff) {
    KEST_REQUIRE_DEMO_DISPLAY();
    Demo demo({"--mode", "click", "--job", "long"});
    ASSERT_TRUE(demo.ready());
    auto& out = demo.out();
    demo.keys("Right Return");
    ASSERT_TRUE(out.expect("choose jpg")) << out.transcript();
    // The instants are held on a fake clock elsewhere; here only that it happens, once.
    EXPECT_TRUE(out.expect("handoff", 30s)) << out.transcript();
    EXPECT_TRUE(out.expect("finished", 10s)) << out.transcript();
    const auto& lines = out.lines();
    // Counted after "finished", so a second handoff during the job would show up.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "handoff"), 1);
    // A job that was handed off does not report its success in the menu as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "complete success"), 0);
}

TEST(MenuDemoInput, AWheelNotchFlipsOnceAndANotchRightAfterDoesNot) {
    KEST_REQUIRE_DEMO_DISPLAY();
    Demo demo({"--mode", "click", "--print-points"});
    ASSERT_TRUE(demo.ready());
    auto& out = demo.out();
    ASSERT_TRUE(demo.moveTo("jpg"));
    ASSERT_TRUE(out.expect("hover jpg")) << out.transcript();
    // X11 reports the wheel as buttons: 4 is a notch up and 5 a notch down. The two notches here
    // are 80 ms apart.
    shell("xdotool click --repeat 2 --delay 80 4");
    // Collects the flips of a whole second, so a second one would appear in the list. That second
    // also separates these notches from the next one, which has to flip again.
    EXPECT_EQ(out.upcoming("flip ", 1s), std::vector<std::string>{"flip back"}) << out.transcript();
    shell("xdotool click 5");
    EXPECT_TRUE(out.expect("flip front")) << out.transcript();
}

TEST(MenuDemoInput, ASecondaryClickAsksToEditTheEntryUnderThePointer) {
    KEST_REQUIRE_DEMO_DISPLAY();
    Demo demo({"--mode", "click", "--print-points"});
    ASSERT_TRUE(demo.ready());
    auto& out = demo.out();
    ASSERT_TRUE(demo.moveTo("webp"));
    ASSERT_TRUE(out.expect("hover webp")) << out.transcript();
    // Button 3 is the secondary button in X11.
    shell("xdotool click 3");
    EXPECT_TRUE(out.expect("edit webp")) << out.transcript();
    // The hub is no entry.
    demo.moveToPoint(260, 260);
    shell("xdotool click 3");
    EXPECT_EQ(out.upcoming("edit ", 500ms), std::vector<std::string>{}) << out.transcript();
}

TEST(MenuDemoInput, ASettledMenuCostsNoProcessorTime) {
    KEST_REQUIRE_DEMO_DISPLAY();
    Demo demo({"--mode", "click", "--print-points"});
    ASSERT_TRUE(demo.ready());
    auto& out = demo.out();
    // Hovering sets the springs moving first, so the measurement covers a menu that came to rest
    // and not one that never moved.
    ASSERT_TRUE(demo.moveTo("resize"));
    ASSERT_TRUE(out.expect("hover resize")) << out.transcript();
    // Springs settle well within a second.
    std::this_thread::sleep_for(1500ms);
    const long before = cpuTicks(demo.pid());
    std::this_thread::sleep_for(2s);
    const long after = cpuTicks(demo.pid());
    // A negative reading would make the difference below meaningless, so it is ruled out first.
    ASSERT_GE(before, 0);
    // A clock tick is 10 ms: at most 2 % of a core over those two seconds.
    EXPECT_LE(after - before, 4) << "ticks used while idle";
}

// --- The view in this process.

struct ViewFixture {
    // The view is the child of a plain widget, so a test can close the owner and see what becomes
    // of the view. It fills the owner from its corner, so both share the same coordinates.
    explicit ViewFixture(Mode mode, MenuLook look = {}) {
        owner = new QWidget;
        owner->resize(520, 520);
        const auto& sample = MenuSamples::image();
        view = new MenuSurfaceView(CursorLayout::radial, sample.faces, look, sample.summary, mode, owner);
        view->setGeometry(0, 0, 520, 520);
        owner->show();
    }
    // Does nothing when a test has already let the owner delete itself, as the pointer is null by
    // then. Otherwise deleting the owner takes the view with it.
    ~ViewFixture() { delete owner.data(); }

    MenuSurfaceView::State& state() { return view->state(); }
    // Gives the entry's middle in view coordinates. Slices and arrangement items run in parallel,
    // so the index found in one is used in the other. It searches the slices of the face on show,
    // not a group's children; an unknown id records a failure and gives (0, 0).
    QPointF anchor(const std::string& id) {
        const auto& scene = state().scene();
        for (size_t i = 0; i < scene.slices.size(); ++i)
            if (scene.slices[i].id == id) {
                const Point at = state().toView(scene.arrangement->items()[i].anchor);
                return {at.x, at.y};
            }
        ADD_FAILURE() << "no entry " << id;
        return {};
    }
    QPointF hub() {
        const Point at = state().toView({0, 0});
        return {at.x, at.y};
    }
    // sendEvent delivers before it returns and needs no keyboard focus, so a test can check the
    // effect on the next line.
    void key(int qtKey) {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
    }
    void move(QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    QPointer<QWidget> owner;
    // Turns null when the view is deleted, which is how the lifetime test tells a deleted view
    // from a hidden one.
    QPointer<MenuSurfaceView> view;
};

// An owner that closes itself, view and all, from inside the view's callbacks: the view is
// hidden and silent at once, and deleted only when the event loop turns.
TEST(MenuSurfaceViewLifetime, ClosingFromInsideItsOwnHandlersDeletesTheViewLater) {
    struct Case {
        const char* name;
        // True when the callback runs inside the act itself. A finished close comes later, so its
        // checks have to wait for the event loop.
        bool closesAtOnce;
        std::function<void(ViewFixture&)> act;
    };
    const Case cases[] = {
        {"Escape", true, [](ViewFixture& f) { f.key(Qt::Key_Escape); }},
        {"a finished close", false,
         [](ViewFixture& f) {
             // Answering close ends the menu through onFinished, not through onCancel.
             f.state().onChoose = [](const MenuSlice&, const std::optional<MenuDrop>&) {
                 return MenuChoiceOutcome::close;
             };
             // Right gives the focus to the first entry, which Return then chooses.
             f.key(Qt::Key_Right);
             f.key(Qt::Key_Return);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f(Mode::click);
        int closes = 0;
        bool aliveInside = false;
        std::string said;
        // The callback keeps using what it captured after the close.
        const auto close = [&, tag = std::string(200, 'k')] {
            ++closes;
            // Dismissing comes first, so the view has dropped its callbacks before hiding and
            // deletion begin.
            f.view->dismiss();
            f.owner->hide();
            f.owner->deleteLater();
            // Read after deleteLater, which only queues the deletion: the view has to outlive the
            // handler it is running.
            aliveInside = !f.view.isNull();
            // The text has 200 characters, too long to be kept inside the string object, so
            // reading it back shows that the callback's captures outlived the close.
            said = tag;
        };
        f.state().onCancel = close;
        // Both endings share one callback, so a count of one also means that the other ending did
        // not fire too.
        f.state().onFinished = close;
        c.act(f);
        if (c.closesAtOnce) {
            EXPECT_EQ(closes, 1);
            EXPECT_FALSE(f.view.isNull()) << "deleted inside its own key handler";
        }
        // Stops as soon as either happens. For Escape the count is already 1, so the view may
        // still exist below.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return closes > 0 || f.view.isNull(); }, std::chrono::seconds(5)));
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(aliveInside);
        EXPECT_EQ(said, std::string(200, 'k'));
        // The turning loop may have deleted the view already; the checks inside apply only while
        // it is there.
        if (f.view) {
            EXPECT_FALSE(f.view->isVisible());
            EXPECT_FALSE(f.view->framesRunning());
            // Dropped from the state: a second Escape reaches no owner.
            f.key(Qt::Key_Escape);
            EXPECT_EQ(closes, 1);
        }
        // Both have to go: the queued deletion of the owner takes its child along.
        EXPECT_TRUE(KestTest::pumpUntil([&] { return f.view.isNull() && f.owner.isNull(); }));
    }
}

// Qt moves the focus on with Tab before any key handler sees it; Tab is the default flip key.
TEST(MenuSurfaceViewKeys, TabAndShiftTabFlipEvenBesideAnotherFocusableWidget) {
    ViewFixture f(Mode::click);
    // A second widget that takes the focus gives Tab somewhere else to go, which is the situation
    // under test.
    auto* field = new QLineEdit(f.owner);
    field->setGeometry(0, 0, 80, 24);
    std::vector<MenuFace> flips;
    f.state().onFlip = [&](MenuFace face) { flips.push_back(face); };
    f.view->setFocus();
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Tab);
    // Shift+Tab is the same key to the menu.
    QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(f.view, &backtab);
    EXPECT_EQ(flips, (std::vector{MenuFace::back, MenuFace::front, MenuFace::back}));
}

TEST(MenuSurfaceViewWheel, NotchesPixelsAndMomentumFlipAsTheWheelRuleSays) {
    ViewFixture f(Mode::click);
    // Captured by reference, so each row sets the menu's time without any waiting.
    double now = 1;
    f.state().clock = [&] { return now; };
    int flips = 0;
    f.state().onFlip = [&](MenuFace) { ++flips; };
    struct Case {
        double at;
        QPoint pixels;
        QPoint angle;
        Qt::ScrollPhase phase;
        // A running total over the rows so far, not the flips of this row alone.
        int flipsAfter;
    };
    // The rows share one menu and build on each other, so their order and times matter. Qt counts
    // 120 angle units to a notch: 120 flips, the same again 0.2 s later does not, and 50 alone
    // does not. The 50 at 3.0 flips because that event also carries pixels.
    const Case cases[] = {
        {1.0, {}, {0, 120}, Qt::NoScrollPhase, 1},
        {1.2, {}, {0, 120}, Qt::NoScrollPhase, 1},    // too soon after the last
        {2.0, {}, {0, 50}, Qt::NoScrollPhase, 1},     // part of a notch
        {3.0, {0, 2}, {0, 50}, Qt::NoScrollPhase, 2}, // pixels, when there are some, count
        {4.0, {}, {0, 120}, Qt::ScrollMomentum, 2},   // the swipe's coasting
        {5.0, {}, {-120, 0}, Qt::NoScrollPhase, 3},   // sideways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        now = c.at;
        const QPointF at = f.hub();
        QWheelEvent wheel(at, f.view->mapToGlobal(at), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier, c.phase, false);
        // Cleared first, so the acceptance checked below can only come from the handling of the
        // event.
        wheel.setAccepted(false);
        QApplication::sendEvent(f.view, &wheel);
        EXPECT_EQ(flips, c.flipsAfter);
        // With the wheel flip on, the menu takes every scroll.
        EXPECT_TRUE(wheel.isAccepted());
    }

    MenuLook still;
    still.wheelFlip = false;
    ViewFixture g(Mode::click, still);
    const QPointF at = g.anchor("jpg");
    QWheelEvent wheel(at, g.view->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(g.view, &wheel);
    // Left unaccepted, the scroll stays free for a widget around the menu.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(g.state().face(), MenuFace::front);
}

TEST(MenuSurfaceViewDrop, EachPositionIsAnsweredAndOnlyAnEnabledEntryTakesTheDrop) {
    // The log has to be on before the drop, as its text is read at the end.
    KestCore::InteractionLog::switchOn(true);
    ViewFixture f(Mode::drag);
    std::vector<std::string> chosen;
    std::vector<std::string> paths;
    bool keptData = false;
    f.state().onChoose = [&](const MenuSlice& slice, const std::optional<MenuDrop>& drop) {
        chosen.push_back(slice.id);
        if (drop) {
            paths = drop->paths;
            // The drop carries the original mime data next to the paths; the callback looks at it
            // while the drop is being handled.
            const auto* data = static_cast<const QMimeData*>(drop->native.get());
            keptData = data && data->hasUrls();
        }
        return MenuChoiceOutcome::close;
    };
    int cancels = 0;
    f.state().onCancel = [&] { ++cancels; };

    // Mouse moves mean nothing while files are dragged.
    f.move(f.anchor("jpg"));
    EXPECT_EQ(f.state().hit(), MenuHit::outside());

    QMimeData data;
    // The names hold a space, Korean letters and a leading dash, and they have to arrive unchanged
    // and in this order.
    data.setUrls({QUrl::fromLocalFile("/예시/화면 1.png"), QUrl::fromLocalFile("/예시/-로고.png")});
    // Sends an enter when asked, then always a move. Enters are accepted everywhere, so the answer
    // for a position is taken from the move, and it counts as yes only if the action is copy too.
    const auto dragAt = [&](QPointF at, bool enter) {
        if (enter) {
            QDragEnterEvent event(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.view, &event);
            EXPECT_TRUE(event.isAccepted()) << "an enter is always taken";
        }
        QDragMoveEvent event(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view, &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    };
    const auto dropAt = [&](QPointF at) {
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view, &event);
        return event.isAccepted();
    };

    // Each drag begins with an enter, as Qt's own do.
    EXPECT_FALSE(dragAt(f.hub(), true));
    // Only what a drop would choose is answered "copy".
    EXPECT_FALSE(dragAt(f.anchor("more"), false));
    EXPECT_FALSE(dropAt(f.anchor("more"))) << "a group takes no drop";
    // The drop before this one ended its drag, so a new one has to begin with an enter.
    EXPECT_FALSE(dragAt(f.anchor("bg"), true));
    EXPECT_FALSE(dropAt(f.anchor("bg"))) << "a disabled entry takes no drop";
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(dragAt(f.anchor("webp"), true));
    EXPECT_TRUE(dropAt(f.anchor("webp")));
    EXPECT_EQ(chosen, std::vector<std::string>{"webp"});
    EXPECT_EQ(paths, (std::vector<std::string>{"/예시/화면 1.png", "/예시/-로고.png"}));
    EXPECT_TRUE(keptData);
    // A drop that is refused does not cancel the menu, and neither does one that is taken.
    EXPECT_EQ(cancels, 0);

    const std::string trace = KestTest::readText(KestCore::InteractionLog::file());
    // The entry at index 1 of the front is webp, the one that took the drop.
    EXPECT_NE(trace.find("menu performDrag result=" +
                         MenuSurfaceView::State::Activation::chosen(MenuSamples::image().faces.front[1]).printed()),
              std::string::npos)
        << trace;
    // Removed so that this test's lines do not turn up in a later reading of the log.
    std::filesystem::remove(KestCore::InteractionLog::file());
}

// A panel squeezed to nothing by its owner still paints and answers the pointer.
TEST(MenuSurfaceViewFrames, AViewOfNoSizeStillPaintsAndHits) {
    ViewFixture f(Mode::click);
    // Covers both sides zero, the smallest size that still paints, one side zero, and a small
    // square.
    for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(60, 0), QSize(40, 40)}) {
        // Packs both sides into one number: 60 by 0 reads 60000 and 40 by 40 reads 40040.
        SCOPED_TRACE(size.width() * 1000 + size.height());
        f.view->resize(size);
        // A grab has no pixels when either side is zero, so a null picture is expected for exactly
        // those sizes.
        EXPECT_EQ(f.view->grab().isNull(), size.isEmpty());
        f.move(QPointF(size.width() / 2.0, size.height() / 2.0));
        const Point model = f.state().toModel({size.width() / 2.0, size.height() / 2.0});
        // Mapping back from a view without area must not divide by a scale of zero, which would
        // give infinity or no number at all.
        EXPECT_TRUE(std::isfinite(model.x) && std::isfinite(model.y));
    }
}

TEST(MenuSurfaceViewFrames, TheFrameClockStopsOnceTheMenuHasSettled) {
    ViewFixture f(Mode::click);
    f.move(f.anchor("resize"));
    // Index 2 is the third entry of the front, resize.
    EXPECT_EQ(f.state().hit(), MenuHit::itemAt(2));
    EXPECT_TRUE(f.view->framesRunning());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !f.view->framesRunning(); }, std::chrono::seconds(5)));
    // Stopping once is not enough: the clock has to stay still while events go on being processed
    // for 300 ms.
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(f.view->framesRunning());
    }
    // Hidden, it stops at once even mid-animation.
    f.move(f.anchor("jpg"));
    EXPECT_TRUE(f.view->framesRunning());
    f.view->hide();
    // Checked with no event processing after hide(), so the stop has to happen within that call.
    EXPECT_FALSE(f.view->framesRunning());
}

} // namespace
