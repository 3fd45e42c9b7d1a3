// test-label: dragmenu-x11
// The drop resolver under a real drag on the virtual display (Tests/QtSupport/x11-session.sh):
// the tests' xdnd-source drags a browser link or plain text over it; and, with drag events
// made here, what a resolver gone before its queued call does. Screenshot in
// build/test-artefacts/dragmenu/.
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/Menu/Panel/DragResolver.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "QtSupport/DragSource.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>


#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kestrand::DragResolver;
namespace BrowserDrop = Kestrand::BrowserDrop;

// A non-zero exit marks the test as failed but lets it go on. For a command ending in `&` the
// shell returns at once, so what happens in the background part is not judged here.
void run(const std::string& command) {
    if (KestTest::runShell(command).status != 0) ADD_FAILURE() << "failed: " << command;
}

struct DragSource : KestTest::DragSource {
    explicit DragSource(const std::vector<std::string>& arguments) : KestTest::DragSource(KEST_XDND_SOURCE, arguments) {}
};

// Tests that need another `receive` or `alert` overwrite that field on the returned copy. The last
// field is left empty.
DragResolver::Intake browserIntake() {
    return {BrowserDrop::types(), BrowserDrop::candidates,
            [](const QMimeData& data, const std::function<void(DragResolver::Files)>& submit) {
                return BrowserDrop::receive(data, submit);
            },
            {}};
}

// The capsule in a window of its own, away from the source's corner.
struct Host {
    QWidget window;
    // Owned by `window` as its Qt child, so nothing here deletes it.
    DragResolver* resolver;
    // One element per callback call: the size tells how often a step ran, the content with which
    // files.
    std::vector<DragResolver::Files> resolved, dropped;

    explicit Host(DragResolver::Intake intake) {
        // Without a window manager's say the window stays at the geometry below, which the fixed
        // pointer coordinates of `dragOver` rely on.
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        // Covers x 600 to 799 and y 300 to 347, so a pointer at y 324 runs along its middle.
        window.setGeometry(600, 300, 200, 48);
        resolver = new DragResolver([this](DragResolver::Files f) { resolved.push_back(std::move(f)); },
                                    [this](DragResolver::Files f) { dropped.push_back(std::move(f)); },
                                    std::move(intake), &window);
        resolver->setGeometry(window.rect());
        window.show();
        // A drag that set out before the window is on the screen could pass the place without
        // meeting it.
        EXPECT_TRUE(KestTest::pumpUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
    }
};

// Runs what is queued on the event loop now.
void turnLoop() {
    // Several rounds, so that an event posted while another is being handled gets its turn as
    // well.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Presses in the source, then ten moves over the capsule, then lets go over `release` (x y).
void dragOver(const std::string& release) {
    // The moves go to x 640, 650 and so on up to 730, a tenth of a second apart. The capsule thus
    // sees about a second of positions, which gives a resolver that reacts to more than the first
    // one the chance to show it.
    std::string moves;
    for (int i = 0; i < 10; ++i) moves += "xdotool mousemove " + std::to_string(640 + i * 10) + " 324; sleep 0.1; ";
    // Runs in the background because this process must turn its event loop to answer the drag
    // while the pointer moves. The call returns before the drag has begun, so callers wait for the
    // source's words. The short moves after the press take the pointer far enough for the source
    // to start dragging.
    run("(xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140; sleep 0.3; " + moves +
        "xdotool mousemove " + release + "; sleep 0.3; xdotool mouseup 1) >/dev/null 2>&1 &");
}

TEST(DragResolverX11, ALinkResolvesOnceAndPlainTextNever) {
    KEST_REQUIRE_X11_DESKTOP();
    struct Case {
        const char* name;
        std::vector<std::string> source;
        // Expected number of calls, 0 or 1; also used as a condition below.
        std::size_t resolves;
    };
    const Case cases[] = {
        {"a browser link", {"--link", "https://example.invalid/a.png"}, 1},
        {"plain text", {"--text", "just words"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragSource source(c.source);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
        Host host(browserIntake());
        // The point lies outside the capsule's window, so both cases end as "drag none", though
        // the link was resolved on the way across.
        dragOver("1300 800");
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("drag none"); }, 15s)) << source.printed;
        // The source's word comes from another process; calls still queued in this one have to run
        // before they are counted.
        turnLoop();
        // An assertion that stops the test, because the first element is read below.
        ASSERT_EQ(host.resolved.size(), c.resolves);
        EXPECT_EQ(host.resolver->resolved(), c.resolves == 1);
        if (c.resolves) EXPECT_EQ(host.resolved[0], DragResolver::Files{"/a.png"});
        EXPECT_TRUE(host.dropped.empty());
        if (c.resolves) {
            const QImage shot = host.window.grab().toImage();
            shot.save(QString::fromStdString(KestTest::artefact("dragmenu", "resolver.png").string()));
        }
    }
}

// A failing drop's alert, and the link question, come once the source knows its drag ended:
// shown inside the drop handler they would hold the source.
TEST(DragResolverX11, QuestionsAndAlertsWaitUntilTheDragHasEnded) {
    KEST_REQUIRE_X11_DESKTOP();
    // Stays installed for both cases and is taken out again at the end of the test.
    KestCore::MainQueue::install(std::make_shared<Kestrand::QtMainQueue>(qApp));
    enum class Receive { throws, asks };
    for (const Receive receive : {Receive::throws, Receive::asks}) {
        SCOPED_TRACE(receive == Receive::throws ? "throws" : "asks");
        KestTest::TempFolder downloads;
        DragSource source({"--link", "https://example.invalid/a.png"});
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
        // One entry per alert or question, true when the source reported its end within five
        // seconds. Comparing with a single true therefore checks both that just one came and that
        // it came after the drag.
        std::vector<bool> endedFirst;
        // Waits for the source's word: a handler still running would keep it from coming.
        const auto sourceEnded = [&] { return KestTest::pumpUntil([&] { return source.ended(); }, 5s); };
        DragResolver::Intake intake = browserIntake();
        intake.alert = [&](const QString&) { endedFirst.push_back(sourceEnded()); };
        BrowserDrop::Desk desk;
        desk.downloads = downloads.path();
        desk.confirm = [&](const QString&) {
            endedFirst.push_back(sourceEnded());
            // The link is declined, so no file is handed on and `dropped` stays empty.
            return false;
        };
        if (receive == Receive::throws)
            intake.receive = [](const QMimeData&, const std::function<void(DragResolver::Files)>&) -> bool {
                throw KestCore::UserError("refused");
            };
        else
            intake.receive = [&](const QMimeData& data, const std::function<void(DragResolver::Files)>& submit) {
                return BrowserDrop::receiveQueued(data, submit, desk);
            };
        // The intake is copied, but its lambdas still refer to `source`, `endedFirst` and `desk`.
        // These are declared before the host and so outlive it.
        Host host(intake);
        // Released at 700, 324, inside the capsule, so this drag ends in a drop.
        dragOver("700 324");
        ASSERT_TRUE(KestTest::pumpUntil([&] { return !endedFirst.empty(); }, 15s)) << source.printed;
        EXPECT_EQ(endedFirst, std::vector<bool>{true}) << source.printed;
        // The drop was taken before the question was put, so the source hears "copy" even though
        // the answer is no.
        if (receive == Receive::asks) EXPECT_TRUE(source.said("drag copy")) << source.printed;
        EXPECT_TRUE(host.dropped.empty());
    }
    KestCore::MainQueue::install(nullptr);
}

TEST(DragResolverX11, AResolverGoneBeforeItsQueuedCallCallsNothing) {
    KEST_REQUIRE_X11_DESKTOP();
    KestTest::TempFolder runtime;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied, since `setenv` may invalidate what `getenv` returned. An empty optional means the
    // variable was not set, which the restore below treats differently from an empty value.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // Switched on after the folder is set, and the variable is put back only once the log has been
    // read.
    KestCore::InteractionLog::switchOn(true);
    QMimeData data;
    data.setData("text/uri-list", "https://example.invalid/a.png\r\n");
    data.setData("text/x-moz-url", "x");
    int resolves = 0;
    auto resolver = std::make_unique<DragResolver>([&](DragResolver::Files) { ++resolves; }, nullptr, browserIntake());
    resolver->show();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // `sendEvent` delivers at once without turning the event loop, so whatever the handler queues
    // is still waiting when the resolver is destroyed below.
    QApplication::sendEvent(resolver.get(), &enter);
    for (int i = 0; i < 3; ++i) {
        QDragMoveEvent move(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(resolver.get(), &move);
        EXPECT_TRUE(move.isAccepted());
    }
    // Already true although the callback has not run yet: the state changes in the handler, the
    // call follows from the loop.
    EXPECT_TRUE(resolver->resolved());
    // The enter is traced with the drag's types.
    const std::string log = KestTest::readText(KestCore::InteractionLog::file());
    KestCore::InteractionLog::switchOn(false);
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_NE(log.find(" resolver entered text/uri-list,text/x-moz-url\n"), std::string::npos) << log;
    // Has to come before the loop turns. The other way round the queued call would find its
    // resolver alive and count one.
    resolver.reset();
    turnLoop();
    EXPECT_EQ(resolves, 0);
    // Kept: the one call comes from the loop, not from inside the handler.
    DragResolver kept([&](DragResolver::Files) { ++resolves; }, nullptr, browserIntake());
    kept.show();
    QDragEnterEvent enterKept(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&kept, &enterKept);
    QDragMoveEvent move(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&kept, &move);
    EXPECT_EQ(resolves, 0);
    turnLoop();
    EXPECT_EQ(resolves, 1);
}

// Files of a drop that arrive after the resolver closed still reach the owner's step; a
// resolver made without one takes a drop without failing.
TEST(DragResolverX11, DroppedFilesOutliveTheResolver) {
    KEST_REQUIRE_X11_DESKTOP();
    QMimeData data;
    data.setData("text/uri-list", "file:///tmp/a%20b.png\r\n");
    std::function<void(DragResolver::Files)> later;
    DragResolver::Intake intake = browserIntake();
    intake.receive = [&](const QMimeData&, const std::function<void(DragResolver::Files)>& submit) {
        // Keeps the callback beyond the drop handler and the resolver's life, as a slow download
        // would.
        later = submit;
        return true;
    };
    std::vector<DragResolver::Files> dropped;
    struct Case {
        const char* name;
        bool withStep;
    };
    for (const Case& c : {Case{"with a dropped step", true}, Case{"without one", false}}) {
        SCOPED_TRACE(c.name);
        // Cleared so that the check for `later` below proves this round's drop reached `receive`,
        // not the previous one's.
        later = nullptr;
        auto resolver = std::make_unique<DragResolver>(
            nullptr, c.withStep ? std::function<void(DragResolver::Files)>([&](DragResolver::Files f) { dropped.push_back(f); }) : nullptr,
            intake);
        resolver->show();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(resolver.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(resolver.get(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        resolver.reset();
        ASSERT_TRUE(later);
        // The resolver is already gone. With a step the files must arrive; without one the call
        // must not throw, as calling an empty `std::function` would.
        later({"/tmp/a b.png"});
    }
    // One entry from two rounds: the round without a step adds nothing.
    EXPECT_EQ(dropped, std::vector<DragResolver::Files>{{"/tmp/a b.png"}});
}

} // namespace
