// test-label: drag-x11
// Files dragged by another program, seen by the drag watch on a 1440 × 900 virtual display with
// openbox (Tests/QtSupport/x11-session.sh): xdnd-source plays the file manager, xdotool the user.
// The watch ticks on the real clock; the surfaces are the application's own. Screenshots go to
// build/test-artefacts/drag-x11/. A stand-in file manager window is gesture-demo's (KEST_GESTURE_DEMO).
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/DragBoard.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Shell/DragObserver.hpp"
#include "Kestrand/Shell/DropReceipt.hpp"
#include "Kestrand/Surfaces/FixedPanels.hpp"
#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/Surfaces/TargetTile.hpp"
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/ViewKit/Shelf.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Integration/GestureDemoRun.hpp"
#include "QtSupport/AppDesktop.hpp"
#include "QtSupport/DragSource.hpp"
#include "QtSupport/DragWatchRig.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <xcb/xcb.h>
#include <fstream>
#include <regex>

using namespace Kestrand;
using namespace std::chrono_literals;
using KestCore::FixedSurface;
namespace fs = std::filesystem;

namespace {

std::string sh(const std::string& command) { return KestTest::runShell(command).out; }

void screenshot(const std::string& name) {
    sh("import -window root " + KestTest::quoted(KestTest::artefact("drag-x11", name).string()));
}

// The window's frame as the X server has it.
QRect serverFrame(QWidget* window) {
    const std::string said = sh("xwininfo -id " + std::to_string(window->winId()));
    int x = 0, y = 0, width = 0, height = 0;
    auto read = [&](const char* key, int& into) {
        const std::size_t at = said.find(key);
        if (at != std::string::npos) into = std::atoi(said.c_str() + at + std::strlen(key));
    };
    read("Absolute upper-left X:", x);
    read("Absolute upper-left Y:", y);
    read("Width:", width);
    read("Height:", height);
    return {x, y, width, height};
}

struct Rig : KestTest::DragWatchRig {
    std::vector<std::string> menus;
    std::vector<DragWatch::Files> cursors;

    explicit Rig(bool notchPrimary)
        : DragWatchRig(std::string(R"({"layout": "Radial", "notchPrimary": )") + (notchPrimary ? "true" : "false") +
                           R"(, "accent": "청록", "scale": 1, "opacity": 0.95, "animate": true, "edgeSide": "오른쪽", "byType": {},
  "favorites": ["webp", "image-jpg", "resize"], "enabled": ["Dynamic Island"]})",
                       [this](DragWatch::Parts& watching) {
                           watching.presentDragMenu = [this](const DragWatch::Files& files, QPoint at, QScreen*, bool) {
                               menus.push_back(std::to_string(files.size()) + " at " + std::to_string(at.x()) + "," +
                                               std::to_string(at.y()));
                           };
                           watching.presentCursor = [this](const DragWatch::Files& files) { cursors.push_back(files); };
                       }) {}
    std::vector<fs::path> pictures(int count) {
        std::vector<fs::path> files;
        for (int at = 0; at < count; ++at) {
            const fs::path file = temp / ("바다 " + std::to_string(at) + ".png");
            sh("convert -size 24x16 xc:'#3b82f6' " + KestTest::quoted(file.string()));
            files.push_back(file);
        }
        return files;
    }
    FixedView* island() {
        QWidget* panel = panels->panel(FixedSurface::island);
        return panel && panel->isVisible() ? panel->findChild<FixedView*>() : nullptr;
    }
    std::size_t islandTiles() {
        FixedView* view = island();
        if (!view) return 0;
        return std::size_t(std::count_if(view->tiles().begin(), view->tiles().end(),
                                         [](TargetTile* tile) { return tile->isVisible(); }));
    }
};

std::vector<std::string> paths(const std::vector<fs::path>& files) {
    std::vector<std::string> arguments;
    for (const fs::path& file : files) arguments.push_back(file.string());
    return arguments;
}

// Presses in the source's window, starts its drag with one move in it and leaves for the empty
// desktop. A Qt source gives its offer only to a request stamped with the time of its last
// position message, which every later move over a window that takes drops (its own, the
// workspace) renews: on a busy server those moves get later times than the drag's start, and the
// watch's read, stamped with that start, would be refused.
void startDrag() { sh("xdotool mousemove 100 100 mousedown 1 mousemove 140 140 mousemove 90 700"); }

} // namespace

TEST(DragWatchX11, TheBoardCountsEachDragAndReadsItsFilesOnce) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    Rig rig(false);
    DragBoard* board = rig.watch->board();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->watching()) << "XFixes on the virtual display";
    const std::uint64_t before = board->changeCount();
    const std::vector<fs::path> files = rig.pictures(2);
    KestTest::DragSource source(KEST_XDND_SOURCE, paths(files));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    startDrag();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return board->changeCount() == before + 1; })) << source.printed;
    const QMimeData* offer = nullptr;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return (offer = board->contents()) != nullptr; }));
    EXPECT_EQ(BrowserDrop::candidates(*offer), files);
    EXPECT_EQ(board->reads(), 1u);
    // The tick asks again while the drag goes on: the offer is kept for its count.
    for (int turn = 0; turn < 5; ++turn) EXPECT_EQ(board->contents(), offer);
    EXPECT_EQ(board->reads(), 1u);
    sh("xdotool mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.ended(); })) << source.printed;

    // A second drag is a new count and a new read.
    startDrag();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return board->changeCount() == before + 2; })) << source.printed;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return board->contents() != nullptr; }));
    EXPECT_EQ(board->reads(), 2u);
    sh("xdotool mouseup 1");
}

TEST(DragWatchX11, APlainDragOpensTheIslandWhileUnderWayAndOnlyOnce) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    Rig rig(true);
    const std::vector<fs::path> files = rig.pictures(2);
    KestTest::DragSource source(KEST_XDND_SOURCE, paths(files));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    // Let the watch see the idle board first.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.watch->observer().previousChange() == rig.watch->board()->changeCount(); }));
    startDrag();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.islandTiles() > 0; })) << source.printed;
    EXPECT_TRUE(rig.watch->observer().cursorShown());
    EXPECT_EQ(rig.panels->context().files(), files);
    EXPECT_FALSE(source.ended()) << "the drag is still under way";
    // Grown to its full width, with its tiles sprung in.
    QWidget* panel = rig.panels->panel(FixedSurface::island);
    const std::string first = rig.panels->context().actions().front().id();
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        FixedView* view = rig.island();
        return view && serverFrame(panel).width() == 548 && view->appeared(first) == 1 && !view->moving();
    })) << serverFrame(panel).width();
    screenshot("island-during-drag.png");

    // Let go over the desktop: the drag ends and the island with it.
    sh("xdotool mousemove 700 500 mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.ended(); })) << source.printed;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.panels->context().files().empty() && rig.islandTiles() == 0; }));
    EXPECT_FALSE(rig.watch->observer().cursorShown());
    EXPECT_TRUE(rig.desk->jobs().empty());

    // The next press, with the same board, opens nothing.
    const std::uint64_t board = rig.watch->board()->changeCount();
    const std::uint64_t reads = rig.watch->board()->reads();
    sh("xdotool mousemove 700 500 mousedown 1 mousemove 760 520");
    const std::uint64_t ticks = rig.watch->observer().ticks();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.watch->observer().ticks() >= ticks + 4; }));
    sh("xdotool mouseup 1");
    EXPECT_EQ(rig.watch->board()->changeCount(), board);
    EXPECT_EQ(rig.watch->board()->reads(), reads) << "nothing read for a press without a new drag";
    EXPECT_TRUE(rig.panels->context().files().empty());
    EXPECT_FALSE(rig.watch->observer().cursorShown());
}

TEST(DragWatchX11, WithTheIslandOffOnlyARequestedDragOpensTheMenuAtThePointer) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    Rig rig(false);
    const std::vector<fs::path> files = rig.pictures(2);
    KestTest::DragSource source(KEST_XDND_SOURCE, paths(files));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.watch->observer().previousChange() == rig.watch->board()->changeCount(); }));
    startDrag();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.watch->board()->contents() != nullptr; })) << source.printed;
    const std::uint64_t ticks = rig.watch->observer().ticks();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.watch->observer().ticks() >= ticks + 3; }));
    EXPECT_TRUE(rig.panels->context().files().empty()) << "a plain drag opens nothing";
    EXPECT_TRUE(rig.menus.empty());

    // The drag gesture asks, as the gesture monitor does for Alt held: the menu at the pointer.
    rig.watch->observer().requestDrag(QPoint(300, 400), false);
    ASSERT_EQ(rig.menus.size(), 1u);
    EXPECT_EQ(rig.menus.front(), "2 at 300,400");
    EXPECT_EQ(rig.panels->context().files(), files);
    EXPECT_EQ(rig.watch->catcher(), nullptr) << "the board held files: no drop-catching panel";
    sh("xdotool mousemove 700 500 mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.ended(); })) << source.printed;
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !rig.watch->observer().pending(); }));
    EXPECT_TRUE(rig.panels->context().files().empty());
}

TEST(DragWatchX11, ARequestWithNothingDraggedShowsTheCatcherAtTheTopCentreUntilTheRelease) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xwininfo");
    Rig rig(true);
    // The drag gesture over the empty desktop: nothing dragged yet.
    sh("xdotool mousemove 700 500 mousedown 1 mousemove 740 500");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.x11.queryPointer() && (rig.x11.queryPointer()->buttonMask & 0x100); }));
    rig.watch->observer().requestDrag(QPoint(740, 500), false);
    Shelf* catcher = rig.watch->catcher();
    ASSERT_NE(catcher, nullptr);
    EXPECT_EQ(catcher->windowTitle(), "Kestrand · 파일 놓기");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return serverFrame(catcher) == QRect(643, 5, 154, 32); }))
        << serverFrame(catcher).x() << "," << serverFrame(catcher).y() << " " << serverFrame(catcher).width() << "×"
        << serverFrame(catcher).height();
    EXPECT_TRUE(rig.panels->context().files().empty());
    // Drawn: its capsule shows at its middle.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        return sh("import -window root -crop 1x1+720+21 -depth 8 txt:- 2>/dev/null").find("#000000") == std::string::npos;
    }));
    screenshot("catcher.png");
    sh("xdotool mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.watch->catcher() == nullptr; }));
    EXPECT_FALSE(rig.watch->observer().pending());
}

namespace {

// "WIDTHxHEIGHT at X,Y" of the first shown window of that exact name; empty when none.
std::string shownGeometry(const std::string& name) {
    const std::string ids = sh("xdotool search --onlyvisible --name " + KestTest::quoted("^" + name + "$") + " 2>/dev/null");
    const std::string id = ids.substr(0, ids.find('\n'));
    if (id.empty()) return "";
    const std::string text = sh("xdotool getwindowgeometry " + id);
    std::smatch m;
    static const std::regex form(R"(Position: (-?\d+),(-?\d+)[^\n]*\n\s*Geometry: (\d+)x(\d+))");
    if (!std::regex_search(text, m, form)) return text;
    return m[3].str() + "x" + m[4].str() + " at " + m[1].str() + "," + m[2].str();
}

// The running application with only the island enabled, its drags traced.
struct App {
    KestTest::AppDesktop::Desktop desktop;
    std::unique_ptr<KestTest::Background> program;

    explicit App(bool notchPrimary) {
        fs::create_directories(desktop.home.path() / ".local/share/Kestrand");
        std::ofstream(desktop.home.path() / ".local/share/Kestrand/defaults.json")
            << R"({"TraceDrag": true, "interface.v1": {"layout": "Radial", "notchPrimary": )"
            << (notchPrimary ? "true" : "false")
            << R"(, "accent": "청록", "scale": 1, "opacity": 0.95, "animate": true, "edgeSide": "오른쪽", "byType": {},
  "favorites": ["webp"], "enabled": ["Dynamic Island"]}})";
        sh("xdotool mousemove 700 450");
        program = desktop.start();
    }
    std::string trace() const {
        return KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(program->pid) + ".log"));
    }
    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }
    // The workspace window is up: the launch (and the watch's start) is done.
    bool ready() const {
        return KestTest::eventually([] { return !shownGeometry("Kestrand · 파일 작업실").empty(); });
    }
};

struct LetGo {
    ~LetGo() { sh("xdotool mouseup 1 2>/dev/null; xdotool keyup alt 2>/dev/null"); }
};

} // namespace

TEST(DragWatchX11, InTheApplicationAFileManagerDragOpensTheIslandUntilTheRelease) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder temp;
    std::vector<fs::path> files;
    for (int at = 0; at < 2; ++at) {
        files.push_back(temp / ("여름 " + std::to_string(at) + ".png"));
        sh("convert -size 24x16 xc:'#3b82f6' " + KestTest::quoted(files.back().string()));
    }
    App app(true);
    ASSERT_TRUE(app.ready()) << KestTest::AppDesktop::windows();
    EXPECT_EQ(shownGeometry("Dynamic Island"), "") << "nothing dragged, nothing running";
    LetGo letGo;
    KestTest::DragSource source(KEST_XDND_SOURCE, paths(files));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    startDrag();
    ASSERT_TRUE(KestTest::eventually([] { return shownGeometry("Dynamic Island") == "548x76 at 446,5"; }))
        << shownGeometry("Dynamic Island") << "\n" << app.trace();
    EXPECT_FALSE(source.ended()) << "open while the drag is under way";
    EXPECT_TRUE(app.traced("island plain drag files=2")) << app.trace();
    screenshot("app-island-during-drag.png");
    sh("xdotool mousemove 700 500 mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.ended(); })) << source.printed;
    EXPECT_TRUE(KestTest::eventually([] { return shownGeometry("Dynamic Island").empty(); })) << shownGeometry("Dynamic Island");
    EXPECT_EQ(app.program->stop(), 0);
}

TEST(DragWatchX11, InTheApplicationTheDragGestureWithNothingDraggedShowsTheCatcher) {
    KEST_REQUIRE_X11_DESKTOP();
    App app(true);
    ASSERT_TRUE(app.ready()) << KestTest::AppDesktop::windows();
    // The default drag gesture is taken over a file manager: a stand-in window of its class.
    GestureDemoRun::Demo files({"--no-monitor", "--window", "org.gnome.Nautilus", "400", "300", "600", "400"},
                               {"QT_QPA_PLATFORM=xcb", "HOME=" + app.desktop.home.path().string()},
                               app.desktop.home.path() / "files.err");
    ASSERT_TRUE(files.next("window ", 30s)) << KestTest::readText(app.desktop.home.path() / "files.err");
    ASSERT_TRUE(KestTest::eventually([] { return !shownGeometry("org.gnome.Nautilus").empty(); }))
        << KestTest::AppDesktop::windows();
    LetGo letGo;
    // The default drag gesture: Alt held, the button pressed, then a move at a human's pace.
    sh("xdotool mousemove 700 500 keydown alt mousedown 1");
    ASSERT_TRUE(KestTest::eventually([&] { return app.traced("tap down mods=4 finder=true"); })) << app.trace();
    sh("xdotool mousemove_relative 40 0");
    ASSERT_TRUE(KestTest::eventually([] { return shownGeometry("Kestrand · 파일 놓기") == "154x32 at 643,5"; }))
        << shownGeometry("Kestrand · 파일 놓기") << "\n" << app.trace();
    EXPECT_TRUE(app.traced("requested drag board=0 previous=0 resolver=false")) << app.trace();
    EXPECT_EQ(shownGeometry("Dynamic Island"), "");
    screenshot("app-catcher.png");
    sh("xdotool mouseup 1 keyup alt");
    EXPECT_TRUE(KestTest::eventually([] { return shownGeometry("Kestrand · 파일 놓기").empty(); }));
    EXPECT_EQ(app.program->stop(), 0);
}

namespace {

// Another client holding the drag selection on a connection of its own, answering requests for
// its offer as told: not at all, with a list of links too long to take, or with one file.
struct FakeSource {
    enum class Answer { never, oversized, oneFile };
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t window = 0;
    Answer answer;
    int requests = 0;

    explicit FakeSource(Answer how) : answer(how) {
        if (xcb_connection_has_error(connection)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection, window, atom("XdndSelection"), XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    ~FakeSource() { xcb_disconnect(connection); }
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return found;
    }
    // Answers what has been asked so far.
    void serve() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(*event);
                ++requests;
                if (answer != Answer::never) reply(request);
            }
            std::free(event);
        }
        xcb_flush(connection);
    }
    void reply(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_ATOM_NONE;
        if (request.target == atom("text/uri-list")) {
            std::string links = "file:///tmp/%EB%B0%94%EB%8B%A4.png\r\n";
            // Past the cap, but every line a file: any part taken would name files.
            if (answer == Answer::oversized)
                while (links.size() < 5 * 1024 * 1024) links += "file:///tmp/%EB%B0%94%EB%8B%A4.png\r\n";
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target,
                                8, std::uint32_t(links.size()), links.data());
            notify.property = request.property;
        }
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    }
};

} // namespace

TEST(DragWatchX11, AnOfferThatNeverComesOrIsTooLongReadsAsNothing) {
    KEST_REQUIRE_X11_DESKTOP();
    struct Case {
        const char* name;
        FakeSource::Answer answer;
        std::vector<fs::path> files;
    };
    const Case cases[] = {
        {"a source that never answers", FakeSource::Answer::never, {}},
        {"a list of links longer than 4 MiB", FakeSource::Answer::oversized, {}},
        {"one file", FakeSource::Answer::oneFile, {"/tmp/바다.png"}},
    };
    X11Session x11(true);
    DragBoard board(x11);
    ASSERT_TRUE(board.watching());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = board.changeCount();
        FakeSource source(c.answer);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return board.changeCount() == before + 1; }));
        bool ended = false;
        board.onContents = [&] { ended = true; };
        EXPECT_EQ(board.contents(), nullptr) << "read without blocking";
        ASSERT_TRUE(KestTest::pumpUntil([&] {
            source.serve();
            return ended;
        }));
        EXPECT_GT(source.requests, 0);
        EXPECT_EQ(xcb_connection_has_error(source.connection), 0) << "the source's answer reached the server";
        const QMimeData* offer = board.contents();
        ASSERT_NE(offer, nullptr);
        EXPECT_EQ(BrowserDrop::candidates(*offer), c.files);
        board.onContents = nullptr;
    }
}

// A Qt source gives its offer only to a request with no time while its drag is over no window
// that takes drops, else only to one stamped with the time of its last position message. Moves
// 50 ms apart over the source's own window (which takes drops) give each message a later time
// than the drag's start; the read comes after them.
TEST(DragWatchX11, TheBoardReadsAQtSourceAfterItsDragMovedOnOverWindowsThatTakeDrops) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    struct Case {
        const char* name;
        std::vector<std::string> moves; // by, after the press in the source, each 50 ms after the last
    };
    const Case cases[] = {
        {"still over the source", {"10 10", "10 10", "10 10", "10 10"}},
        {"over the source, then the empty desktop", {"10 10", "10 10", "10 10", "-40 570"}},
    };
    KestTest::TempFolder temp;
    std::vector<fs::path> files;
    for (const char* name : {"바다 0.png", "바다 1.png"}) {
        files.push_back(temp / name);
        sh("convert -size 24x16 xc:'#3b82f6' " + KestTest::quoted(files.back().string()));
    }
    X11Session x11(true);
    DragBoard board(x11);
    ASSERT_TRUE(board.watching()) << "XFixes on the virtual display";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::DragSource source(KEST_XDND_SOURCE, paths(files));
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
        const std::uint64_t before = board.changeCount();
        std::vector<std::string> user = {"xdotool", "mousemove", "100", "100", "mousedown", "1"};
        for (const std::string& move : c.moves) {
            const std::size_t space = move.find(' ');
            user.insert(user.end(), {"sleep", "0.05", "mousemove_relative", "--", move.substr(0, space), move.substr(space + 1)});
        }
        // Played beside the event loop, so that the board hears the input as it comes; moves by
        // (as a mouse's), not to: a jump of the pointer is no input event.
        KestTest::Background playing(user);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return !playing.running(); }));
        ASSERT_TRUE(KestTest::pumpUntil([&] { return board.changeCount() == before + 1; })) << source.printed;
        const QMimeData* offer = nullptr;
        ASSERT_TRUE(KestTest::pumpUntil([&] { return (offer = board.contents()) != nullptr; }));
        EXPECT_EQ(BrowserDrop::candidates(*offer), files);
        sh("xdotool mouseup 1");
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.ended(); })) << source.printed;
    }
}
