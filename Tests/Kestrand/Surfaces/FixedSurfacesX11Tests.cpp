// test-label: surfaces-x11
// The fixed surfaces on a 1440 × 900 virtual display under openbox: in the running application
// (KEST_PROGRAM) with all four enabled in its defaults, measured with xdotool; and in this
// process over a real desk whose conversion is held until the test lets it go, with the
// planner's clock moved by hand. Screenshots under build/test-artefacts/surfaces-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Surfaces/FixedPanels.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Recipes/Workflow.hpp"
#include "QtSupport/AppDesktop.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>

using namespace Kestrand;
using KestCore::FixedSurface;
namespace fs = std::filesystem;

namespace {

std::string sh(const std::string& command) { return KestTest::runShell(command).out; }

const char* allFour = R"({"interface.v1": {"layout": "Radial", "notchPrimary": true, "accent": "청록", "scale": 1,
  "opacity": 0.95, "animate": true, "edgeSide": "오른쪽", "byType": {}, "favorites": ["webp"],
  "enabled": ["Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"]}})";

// "WIDTHxHEIGHT at X,Y" of the first window of that exact name, visible or not; empty when none.
std::string geometry(const std::string& name, bool visibleOnly = false) {
    std::string ids = sh(std::string("xdotool search ") + (visibleOnly ? "--onlyvisible " : "") + "--name " +
                            KestTest::quoted("^" + name + "$") + " 2>/dev/null");
    std::string id = ids.substr(0, ids.find('\n'));
    if (id.empty()) return "";
    const std::string text = sh("xdotool getwindowgeometry " + id);
    std::smatch m;
    static const std::regex form(R"(Position: (-?\d+),(-?\d+)[^\n]*\n\s*Geometry: (\d+)x(\d+))");
    if (!std::regex_search(text, m, form)) return text;
    return m[3].str() + "x" + m[4].str() + " at " + m[1].str() + "," + m[2].str();
}

// The display's colour at that point, as "#RRGGBB".
std::string colourAt(int x, int y) {
    const std::string text = sh("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                " -depth 8 txt:- 2>/dev/null | tail -1");
    const auto hash = text.find('#');
    return hash == std::string::npos ? "" : text.substr(hash, 7);
}

// Whether the display shows anything but the bare black root there.
bool paintedAt(int x, int y) {
    const std::string colour = colourAt(x, y);
    return !colour.empty() && colour != "#000000";
}

// The island's progress pill is green where it is filled.
bool greenAt(int x, int y) {
    const std::string colour = colourAt(x, y);
    if (colour.size() != 7) return false;
    const int red = std::stoi(colour.substr(1, 2), nullptr, 16), green = std::stoi(colour.substr(3, 2), nullptr, 16);
    return green > 150 && red < 100;
}

void screenshot(const std::string& name) {
    sh("import -window root " + KestTest::quoted(KestTest::artefact("surfaces-x11", name).string()));
}

} // namespace

TEST(FixedSurfacesX11, TheApplicationPlacesAllFourAtTheEdgesAndTheSidebarOpensAtItsEdge) {
    KEST_REQUIRE_X11_DESKTOP();
    using namespace KestTest::AppDesktop;
    Desktop desktop;
    fs::create_directories(desktop.home.path() / ".local/share/Kestrand");
    std::ofstream(desktop.home.path() / ".local/share/Kestrand/defaults.json") << allFour;
    // Away from the sidebar's edge while the application starts.
    sh("xdotool mousemove 700 450");
    auto app = desktop.start();
    ASSERT_TRUE(KestTest::eventually([] { return !geometry("Drop Widget").empty(); })) << windows();

    struct Case {
        const char* name;
        const char* placed;
    };
    const Case placed[] = {
        {"Bottom Dock", "478x54 at 481,841"},
        {"Drop Widget", "89x51 at 1336,834"},
        {"Edge Sidebar", "31x60 at 1409,420"},
    };
    for (const Case& c : placed) {
        EXPECT_TRUE(KestTest::eventually([&] { return geometry(c.name, true) == c.placed; }))
            << c.name << ": " << geometry(c.name) << "\n" << windows();
    }
    // Nothing runs and nothing is dragged: the island is not shown.
    EXPECT_EQ(geometry("Dynamic Island", true), "");
    // The panels take no focus: the workspace window keeps it.
    const std::string focused = sh("xdotool getwindowfocus getwindowname 2>/dev/null");
    for (const Case& c : placed) EXPECT_EQ(focused.find(c.name), std::string::npos) << focused;
    screenshot("app-closed.png");

    sh("xdotool mousemove 1435 450");
    EXPECT_TRUE(KestTest::eventually([] { return geometry("Edge Sidebar", true) == "164x298 at 1276,301"; }))
        << geometry("Edge Sidebar");
    screenshot("app-sidebar-open.png");
    // Over the open sidebar, away from the edge strip, it stays open.
    sh("xdotool mousemove 1300 450");
    EXPECT_TRUE(KestTest::eventually([] { return geometry("Edge Sidebar", true) == "164x298 at 1276,301"; }));
    sh("xdotool mousemove 700 450");
    EXPECT_TRUE(KestTest::eventually([] { return geometry("Edge Sidebar", true) == "31x60 at 1409,420"; }))
        << geometry("Edge Sidebar");
    screenshot("app-sidebar-closed.png");
    EXPECT_EQ(app->stop(), 0);
}

namespace {

// A desk run that waits for the test before it converts for real.
struct HeldRuns {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int started = 0;

    KestCore::Desk::Runner runner() {
        return [this](const std::vector<KestCore::Recipe>& steps, const std::vector<fs::path>& files,
                      const KestCore::RunOptions& options, const KestCore::CancelQuery& cancelled,
                      const KestCore::ProgressSink& progress) {
            {
                std::unique_lock guard(lock);
                ++started;
                changed.notify_all();
                changed.wait(guard, [&] { return released; });
            }
            return KestCore::Workflow::run(steps, files, options, cancelled, progress);
        };
    }
    void release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    int startedRuns() {
        std::lock_guard guard(lock);
        return started;
    }
};

} // namespace

TEST(FixedSurfacesX11, ADeskConversionShowsTheIslandUntilFourSecondsAfterItEnds) {
    KEST_REQUIRE_X11_DESKTOP();
    KestCore::RecipeSetup::install();
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    KestTest::TempFolder temp;
    std::ofstream(temp / "defaults.json")
        << R"({"interface.v1": {"layout": "Radial", "notchPrimary": true, "accent": "청록", "scale": 1,
  "opacity": 0.95, "animate": true, "edgeSide": "오른쪽", "byType": {}, "favorites": ["webp"], "enabled": []}})";
    const fs::path input = temp.write("목록.json", R"({"b": [1, 2], "a": "x"})");

    KestCore::InterfaceSettings settings(temp / "defaults.json", recipeCatalogue());
    HeldRuns held;
    // Whatever happens below, the held run is let go before the desk waits for it.
    struct Release {
        HeldRuns& held;
        ~Release() { held.release(); }
    };
    KestCore::Desk desk({KestCore::MainQueue::main(), temp / "defaults.json", held.runner(), {}});
    Release release{held};
    auto clock = std::make_shared<KestCore::ManualClock>();
    clock->advance(std::chrono::hours(1));
    FixedPanels::Parts parts;
    parts.desk = &desk;
    parts.settings = &settings;
    parts.clock = clock;
    FixedPanels panels(std::move(parts));

    panels.update();
    EXPECT_EQ(panels.panel(FixedSurface::island), nullptr) << "nothing to show yet";
    EXPECT_EQ(panels.panel(FixedSurface::bottom), nullptr) << "not enabled";

    desk.submit({input}, *KestCore::Recipe::find("json-format"), desk.options());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return held.startedRuns() == 1; }));
    panels.update();
    ASSERT_NE(panels.panel(FixedSurface::island), nullptr);
    EXPECT_TRUE(KestTest::pumpUntil([] { return geometry("Dynamic Island", true) == "252x76 at 594,5"; }))
        << geometry("Dynamic Island");
    ASSERT_TRUE(panels.context().activity());
    EXPECT_FALSE(panels.context().activity()->finished);
    EXPECT_TRUE(KestTest::pumpUntil([] { return paintedAt(720, 40); })) << "the island never painted";
    screenshot("island-running.png");

    // Idle ticks touch nothing.
    const FixedPanels::Counts before = panels.counts();
    for (int tick = 0; tick < 5; ++tick) panels.update();
    EXPECT_EQ(panels.counts().frames, before.frames);
    EXPECT_EQ(panels.counts().contents, before.contents);
    EXPECT_EQ(panels.counts().opacities, before.opacities);
    EXPECT_EQ(panels.counts().shown, before.shown);

    held.release();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !desk.jobs().empty() && desk.jobs().back().done; }));
    ASSERT_TRUE(desk.jobs().back().output) << desk.status();
    panels.update();
    ASSERT_TRUE(panels.context().activity());
    EXPECT_TRUE(panels.context().activity()->finished);
    EXPECT_EQ(geometry("Dynamic Island", true), "252x76 at 594,5");
    // The finished job's full bar reaches the right end of the track.
    EXPECT_TRUE(KestTest::pumpUntil([] { return greenAt(594 + 252 - 24, 5 + 76 - 19); }))
        << colourAt(594 + 252 - 24, 5 + 76 - 19);
    screenshot("island-finished.png");

    clock->advance(std::chrono::milliseconds(3900));
    panels.update();
    EXPECT_TRUE(panels.panel(FixedSurface::island)->isVisible()) << "3.9 s after the end";
    clock->advance(std::chrono::milliseconds(100));
    panels.update();
    EXPECT_FALSE(panels.panel(FixedSurface::island)->isVisible()) << "4 s after the end";
    EXPECT_TRUE(KestTest::pumpUntil([] { return geometry("Dynamic Island", true).empty(); }));
    EXPECT_TRUE(KestTest::pumpUntil([] { return !paintedAt(720, 40); }));
    screenshot("island-gone.png");

    // A drag opens the island wide, growing from a small bar at the top.
    panels.start({input}, nullptr);
    panels.update();
    EXPECT_TRUE(KestTest::pumpUntil([] { return geometry("Dynamic Island", true) == "548x76 at 446,5"; }))
        << geometry("Dynamic Island");
    EXPECT_FALSE(panels.context().actions().empty());
    EXPECT_TRUE(KestTest::pumpUntil([] { return paintedAt(460, 40) && paintedAt(980, 40); }));
    screenshot("island-drag.png");
    panels.context().end();
    panels.update();
    EXPECT_FALSE(panels.panel(FixedSurface::island)->isVisible()) << "no drag, no job";
}
