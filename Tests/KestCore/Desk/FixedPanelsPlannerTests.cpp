// test-label: surfaces
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/Desk/FixedPanelsPlanner.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>

using namespace KestCore;
using Planner = FixedPanelsPlanner;
using std::chrono::milliseconds;

namespace {

// Checks which panels the planner wants, where it puts them and when they change, and how a
// DragContext holds a drag. A test sets screens, pointer, jobs or a drag on the Rig and calls
// pass, which asks the planner for steps and carries them out on simulated panels. Those panels go
// back in as input on the next pass, so results depend on the order of the passes. Time moves only
// when a test advances the manual clock. The last two tests use DragContext and dropActionsFor
// directly, without a planner.
const Recipe& recipe(std::string_view id) {
    RecipeSetup::install();
    const Recipe* found = Recipe::find(id);
    if (!found) throw std::runtime_error("no recipe " + std::string(id));
    return *found;
}

// The aggregate takes notch, visible area, full frame, the reverse of the parameters here. Without
// a visible area the whole frame counts as visible, as on a screen with no bars.
NotchPlacement screenOf(Rect frame, std::optional<Rect> visible = std::nullopt, std::optional<Rect> notch = {}) {
    return NotchPlacement{notch, visible.value_or(frame), frame};
}

// A notch of that width and height centred at the top of a 1,512-wide screen.
NotchPlacement notched(double width, double height) {
    // For 200 × 32 the notch spans x 656 to 856, and the visible area starts below it at y 32 with
    // a height of 950.
    Rect frame{0, 0, 1512, 982};
    return screenOf(frame, Rect{0, height, 1512, 982 - height}, Rect{756 - width / 2, 0, width, height});
}

// The planner with panels that do what its steps say.
struct Rig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared after the clock it is built from. Both share that one clock, so advancing it in a
    // test is what the planner sees.
    Planner planner{clock};
    InterfaceConfig config;
    std::vector<Job> jobs;
    std::vector<Planner::Screen> screens{{1, screenOf(Rect{0, 0, 1440, 900})}};
    std::optional<Planner::ScreenID> main = 1;
    // Far from either screen edge, so the sidebar stays closed unless a test moves the pointer.
    Point pointer{700, 500};
    // Indexed by the surface's enum value. An empty slot means no panel exists, which differs from
    // a panel that exists but is hidden.
    std::array<std::optional<Planner::Panel>, 4> panels;
    bool reduceMotion = false;

    Rig() {
        RecipeSetup::install();
        config.enabled = {"Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"};
        clock->advance(std::chrono::hours(1));
    }

    // Carries out the steps in a fixed order: removal and hiding first, then creation, then
    // position, visibility and opacity. The steps are returned as well, so a test can check both
    // what was asked for and what came of it.
    std::vector<Planner::Step> pass() {
        Planner::Inputs in{screens, main, pointer, &config, &jobs, panels, reduceMotion};
        std::vector<Planner::Step> steps = planner.update(in);
        for (const Planner::Step& s : steps) {
            std::optional<Planner::Panel>& panel = panels[static_cast<std::size_t>(s.surface)];
            if (s.remove) panel.reset();
            if (s.hide && panel) panel->visible = false;
            // Starts from a default panel, so nothing of an earlier one on this surface survives.
            if (s.create) panel = Planner::Panel{};
            // A surface that was removed, or never had a panel, has nothing left to place or show.
            if (!panel) continue;
            // Applied before the frame below, so a step with both ends at the final frame. The
            // growth in between is not simulated; tests read the opening rectangle from the step.
            if (s.opening) panel->frame = *s.opening, panel->visible = true;
            if (s.frame) panel->frame = *s.frame;
            if (s.show) panel->visible = true;
            if (s.opacity) panel->opacity = *s.opacity;
        }
        return steps;
    }
    const std::optional<Planner::Panel>& panel(FixedSurface s) const { return panels[static_cast<std::size_t>(s)]; }
    // Asks for both, since a hidden island keeps its panel.
    bool islandShown() const { return panel(FixedSurface::island) && panel(FixedSurface::island)->visible; }
    // Starts on the main screen with the current favourites, no saved profiles and no file group.
    void drag(std::vector<fs::path> files) { planner.start(std::move(files), main, config, {}, std::nullopt); }
};

// Returns a reference into the given vector, so it is dead once that vector is assigned the next
// pass. A missing surface throws and fails the test instead of yielding an empty step.
const Planner::Step& stepOf(const std::vector<Planner::Step>& steps, FixedSurface surface) {
    auto found = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.surface == surface; });
    if (found == steps.end()) throw std::runtime_error("no step");
    return *found;
}

// A finished job has fraction 1 whatever is passed in, and gets an output file.
Job deskJob(std::string id, bool done, double fraction = 0.5) {
    Job job;
    job.id = std::move(id);
    job.inputs = {"/photos/a.png"};
    job.recipe = recipe("webp");
    job.label = done ? "완료" : "처리 중";
    job.fraction = done ? 1 : fraction;
    job.done = done;
    if (done) job.output = "/photos/a.webp";
    return job;
}

JobSnapshot queueJob(JobState state, std::string input = "/docs/b.pdf") {
    JobSnapshot s;
    s.title = "PDF로 변환";
    s.state = state;
    FileSnapshot file;
    file.input = std::move(input);
    // Any state that isFinished accepts marks the single file done, so the outcome is told by the
    // job's state and not by the file's.
    file.state = isFinished(state) ? FileState::done : FileState::running;
    s.files = {file};
    return s;
}

} // namespace

// Surfaces are enabled by exact name: \"Bottom dock\" with a small d enables nothing. The island
// also appears when notchPrimary is true, even if its name is not in the set. Losing a panel is a
// removal, so enabling the surface later has to create it and build its content again.
TEST(FixedPanelsPlanner, EnabledSurfacesGetPanelsAndDisabledOnesLoseThem) {
    struct Case {
        const char* what;
        std::optional<bool> notchPrimary;
        std::set<std::string> enabled;
        std::array<bool, 4> present; // island, edge, bottom, widget
    };
    const Case cases[] = {
        {"notch primary alone brings the island", true, {}, {true, false, false, false}},
        {"absent notch primary counts as false", std::nullopt, {"Bottom Dock"}, {false, false, true, false}},
        {"island off", false, {"Edge Sidebar", "Drop Widget"}, {false, true, false, true}},
        {"all four", false, {"Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"}, {true, true, true, true}},
        {"an unknown name enables nothing", false, {"Bottom dock"}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // An island with nothing to show gets no panel, so without this job its removal could not
        // be observed.
        rig.jobs = {deskJob("A", false)}; // something for the island to show
        rig.pass();                       // every surface had a panel before
        rig.config.notchPrimary = c.notchPrimary;
        rig.config.enabled = c.enabled;
        auto steps = rig.pass();
        // A step comes back for each of the four surfaces, disabled ones included, in the order of
        // Planner::surfaces.
        ASSERT_EQ(steps.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(steps[i].surface, Planner::surfaces[i]);
            EXPECT_EQ(rig.panels[i].has_value(), c.present[i]) << i;
            EXPECT_EQ(steps[i].remove, !c.present[i]) << i;
        }
        // Enabled again: made anew and built anew.
        rig.config.enabled = {"Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"};
        steps = rig.pass();
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(steps[i].create && steps[i].rebuild, !c.present[i]) << i;
    }
}

TEST(FixedPanelsPlanner, DockAndWidgetSitAboveTheVisibleBottom) {
    struct Case {
        Rect screen, visible;
        Rect dock, widget;
    };
    // On the 1440 × 900 screen the dock is at x (1440 - 478) / 2 = 481 and y 900 - 54 - 5 = 841;
    // the widget keeps 15 from the right and bottom, 1440 - 89 - 15 = 1336 and 900 - 51 - 15 =
    // 834. A 400-wide screen narrows the dock to 400 - 12 = 388. In the third case the visible
    // bottom is 28 + 1012 = 1040, so the dock's y is 981. In the last, 261.5 becomes 262.
    const Case cases[] = {
        {{0, 0, 400, 300}, {0, 0, 400, 300}, {6, 241, 388, 54}, {296, 234, 89, 51}},
        {{0, 0, 1440, 900}, {0, 0, 1440, 900}, {481, 841, 478, 54}, {1336, 834, 89, 51}},
        // A bar at the top and one at the bottom; a second screen to the right.
        {{1440, 0, 1920, 1080}, {1440, 28, 1920, 1012}, {2161, 981, 478, 54}, {3256, 974, 89, 51}},
        // An odd visible width puts the dock on a whole pixel.
        {{0, 0, 1001, 300}, {0, 0, 1001, 300}, {262, 241, 478, 54}, {897, 234, 89, 51}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.screens = {{1, screenOf(c.screen, c.visible)}};
        rig.pass();
        EXPECT_EQ(rig.panel(FixedSurface::bottom)->frame, c.dock) << c.screen.width();
        EXPECT_EQ(rig.panel(FixedSurface::widget)->frame, c.widget) << c.screen.width();
        EXPECT_TRUE(rig.panel(FixedSurface::bottom)->visible);
        EXPECT_DOUBLE_EQ(rig.panel(FixedSurface::widget)->opacity, 0.95);
    }
}

// Two different areas decide. A closed sidebar opens when the pointer is less than 30 from the
// edge line and less than 75 from the vertical centre; an open one also stays open within 8 of its
// panel. The second area is the larger inwards, so a pointer just past the trigger does not make
// the sidebar flicker.
TEST(FixedPanelsPlanner, TheSidebarOpensAtItsEdgeAndStaysOpenWhileThePointerIsOverIt) {
    // Right edge line at 1436, vertical centre 450 on a 1440 × 900 screen.
    const Rect closedRight{1409, 420, 31, 60}, openRight{1276, 301, 164, 298};
    const Rect closedLeft{0, 420, 31, 60}, openLeft{0, 301, 164, 298};
    struct Case {
        const char* what;
        std::string side;
        bool openedFirst;
        Point pointer;
        Rect frame;
        bool expanded;
    };
    // Both margins exclude their limit: 1436 - 1407 = 29 opens and 1406, at 30, does not. The open
    // panel starts at 1276, so 1269 is 7 away and holds it while 1267 is 9 away and lets go. Its
    // bottom is 301 + 298 = 599, and y 607, exactly 8 below, is already outside.
    const Case cases[] = {
        {"29 from the line, 74 from the centre", "오른쪽", false, {1407, 524}, openRight, true},
        {"29 from the line, outside the line", "오른쪽", false, {1465, 376}, openRight, true},
        {"30 from the line", "오른쪽", false, {1406, 450}, closedRight, false},
        {"75 from the centre", "오른쪽", false, {1435, 525}, closedRight, false},
        {"30 from the line but over the open panel", "오른쪽", true, {1406, 450}, openRight, true},
        {"within 8 of the open panel's left side", "오른쪽", true, {1269, 590}, openRight, true},
        {"9 off the open panel", "오른쪽", true, {1267, 450}, closedRight, false},
        {"below the open panel's margin", "오른쪽", true, {1300, 607}, closedRight, false},
        {"left side", "왼쪽", false, {20, 450}, openLeft, true},
        {"left side, far away", "왼쪽", false, {700, 450}, closedLeft, false},
        {"any other text is the right side", "left", false, {1430, 450}, openRight, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.config.edgeSide = c.side;
        // Staying open depends on the panel left by the previous pass, so these cases need a first
        // pass with the pointer at the edge.
        if (c.openedFirst) {
            rig.pointer = {1435, 450};
            rig.pass();
            ASSERT_EQ(rig.panel(FixedSurface::edge)->frame, openRight);
        }
        rig.pointer = c.pointer;
        auto steps = rig.pass();
        EXPECT_EQ(rig.panel(FixedSurface::edge)->frame, c.frame);
        EXPECT_EQ(stepOf(steps, FixedSurface::edge).expanded, c.expanded);
    }
}

// The content size and the panel frame are separate results. With just a job to show, the panel
// shrinks to 252 wide while the content keeps its full 548.
TEST(FixedPanelsPlanner, TheIslandSizeFollowsTheDragTheRowsAndTheNotch) {
    struct Case {
        const char* what;
        NotchPlacement screen;
        bool drag, more;
        Rect frame;
        Size content;
        double inset;
    };
    // Has a 28-high bar at the top, yet the island's y stays 5: it is measured from the screen's
    // top and not from the visible area.
    const NotchPlacement plain = screenOf(Rect{0, 0, 1440, 900}, Rect{0, 28, 1440, 872});
    // A drag with no notch sits at (1440 - 548) / 2 = 446. A notch adds 20 to the width and its
    // own height to the panel, 548 + 20 = 568 and 76 + 32 = 108, and the second row adds 60. For a
    // job alone the width is 252, or 272 under the 200-wide notch; the 251-wide one needs 296,
    // which is 45 more than the notch.
    const Case cases[] = {
        {"drag, no notch", plain, true, false, {446, 5, 548, 76}, {548, 76}, 0},
        {"drag with the second row", plain, true, true, {446, 5, 548, 136}, {548, 136}, 0},
        {"drag, 32-high notch", notched(200, 32), true, false, {472, 0, 568, 108}, {568, 108}, 32},
        {"drag, notch, second row", notched(200, 32), true, true, {472, 0, 568, 168}, {568, 168}, 32},
        {"job only, no notch", plain, false, false, {594, 5, 252, 76}, {548, 76}, 0},
        {"job only, 200-wide notch", notched(200, 32), false, false, {620, 0, 272, 108}, {568, 108}, 32},
        {"job only, 251-wide notch", notched(251, 32), false, false, {608, 0, 296, 108}, {568, 108}, 32},
        {"the second row needs a drag", plain, false, true, {594, 5, 252, 76}, {548, 76}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.screens = {{1, c.screen}};
        rig.jobs = {deskJob("A", false)};
        if (c.drag) {
            rig.drag({"/photos/a.png"});
            // A second row starts at the ninth action, so with fewer the taller cases could not
            // occur.
            ASSERT_GT(rig.planner.context().actions().size(), 8u);
        }
        // Set after the drag has begun, because starting a drag clears this flag.
        rig.planner.context().setIslandExpandedMore(c.more);
        auto steps = rig.pass();
        const Planner::Step& island = stepOf(steps, FixedSurface::island);
        EXPECT_EQ(rig.panel(FixedSurface::island)->frame, c.frame);
        EXPECT_EQ(island.islandSize, c.content);
        EXPECT_DOUBLE_EQ(island.notchInset, c.inset);
        EXPECT_EQ(island.expanded, c.drag);
        EXPECT_EQ(island.opacity, std::optional<double>()); // a fresh panel is already opaque
    }
}

TEST(FixedPanelsPlanner, AnchoredRectStaysOnTheScreen) {
    struct Case {
        const char* what;
        NotchPlacement screen;
        Size size;
        Rect rect;
    };
    // A notch near the left edge has its centre at 60, and 60 - 284 is below zero, so the panel
    // stops at 0. Near the right edge, 1405 - 284 = 1121 is pulled back to 1440 - 568 = 872. The
    // side bar moves the panel from 150 to 200, the start of the visible area. A width of 10 - 12
    // would be negative and becomes 1. Under a notch the 12-point margin is not taken, so a
    // 500-wide screen is filled.
    const Case cases[] = {
        {"centred, 5 below the top", screenOf(Rect{0, 0, 1440, 900}), {548, 76}, {446, 5, 548, 76}},
        {"narrow: the visible width less 12", screenOf(Rect{0, 0, 400, 300}), {548, 76}, {6, 5, 388, 76}},
        {"narrower than 12: one point", screenOf(Rect{0, 0, 10, 300}), {548, 76}, {4, 5, 1, 76}},
        {"a side bar pushes it right", screenOf(Rect{0, 0, 600, 400}, Rect{200, 0, 400, 400}), {300, 40},
         {200, 5, 300, 40}},
        {"second screen", screenOf(Rect{1440, 100, 1920, 1080}), {252, 76}, {2274, 105, 252, 76}},
        {"notch near the left edge", screenOf(Rect{0, 0, 1440, 900}, {}, Rect{10, 0, 100, 30}), {568, 108},
         {0, 0, 568, 108}},
        {"notch near the right edge", screenOf(Rect{0, 0, 1440, 900}, {}, Rect{1380, 0, 50, 30}), {568, 108},
         {872, 0, 568, 108}},
        {"notch on a screen narrower than the panel", screenOf(Rect{0, 0, 500, 900}, {}, Rect{200, 0, 100, 30}),
         {568, 108}, {0, 0, 500, 108}},
        {"odd centre rounds down", screenOf(Rect{0, 0, 1441, 900}), {252, 76}, {594, 5, 252, 76}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.screen.anchoredRect(c.size.width, c.size.height), c.rect) << c.what;
}

// The four seconds are counted from the pass that first sees the job finished, and the limit
// itself no longer counts as shown: 3990 ms is still visible, 4000 ms is not.
TEST(FixedPanelsPlanner, AFinishedDeskJobShowsFourSecondsThenTheIslandGoesAway) {
    Rig rig;
    rig.pass();
    EXPECT_FALSE(rig.panel(FixedSurface::island)) << "nothing to show: no panel is made";

    rig.jobs = {deskJob("A", false, 0.25)};
    rig.pass();
    ASSERT_TRUE(rig.islandShown());
    EXPECT_DOUBLE_EQ(rig.planner.context().activity()->progress, 0.25);

    rig.jobs = {deskJob("A", true)};
    rig.clock->advance(milliseconds(120));
    rig.pass();
    ASSERT_TRUE(rig.islandShown());
    ASSERT_TRUE(rig.planner.context().activity()->finished);
    rig.clock->advance(milliseconds(3990));
    rig.pass();
    EXPECT_TRUE(rig.islandShown()) << "3.99 s after it ended";
    rig.clock->advance(milliseconds(10));
    auto steps = rig.pass();
    // Hidden, not removed, unlike a disabled surface. The next job can then show the same panel
    // without building it again.
    EXPECT_TRUE(stepOf(steps, FixedSurface::island).hide) << "4 s after it ended";
    EXPECT_FALSE(rig.islandShown());
    EXPECT_TRUE(rig.panel(FixedSurface::island)) << "the hidden panel is kept";
    EXPECT_FALSE(rig.planner.context().activity());

    // The same finished job seen again does not start the four seconds again.
    rig.pass();
    EXPECT_FALSE(rig.islandShown());
    // A newer one does; its content is still the collapsed one, so it is not built again.
    rig.jobs.push_back(deskJob("B", true));
    steps = rig.pass();
    EXPECT_TRUE(rig.islandShown());
    EXPECT_FALSE(stepOf(steps, FixedSurface::island).rebuild);
}

TEST(FixedPanelsPlanner, TheIslandShowsRunningDeskWorkFirstThenTheQueueThenTheLastResult) {
    const JobSnapshot running = queueJob(JobState::running);
    const JobSnapshot finished = queueJob(JobState::completed, "/docs/done.pdf");
    struct Case {
        const char* what;
        std::vector<Job> desk;
        bool queueRunning;
        bool queueFinished;
        std::optional<IslandActivity> shown;
    };
    const Case cases[] = {
        {"running desk job over the queue", {deskJob("A", true), deskJob("B", false, 0.5)}, true, true,
         IslandActivity::of(deskJob("B", false, 0.5))},
        {"the newest unfinished desk job", {deskJob("A", false, 0.1), deskJob("B", false, 0.7), deskJob("C", true)},
         false, false, IslandActivity::of(deskJob("B", false, 0.7))},
        {"queue over a recent result", {deskJob("A", true)}, true, false, IslandActivity::of(running)},
        {"a finished queue job", {}, false, true, IslandActivity::of(finished)},
        {"nothing", {}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.jobs = c.desk;
        // The first argument is the job that changed, the second the one running now, or null.
        // Reporting a finished job along with a running one sets up both sources in a single call.
        if (c.queueFinished) rig.planner.queueUpdated(finished, c.queueRunning ? &running : nullptr);
        else if (c.queueRunning) rig.planner.queueUpdated(running, &running);
        rig.pass();
        EXPECT_EQ(rig.planner.context().activity(), c.shown);
        EXPECT_EQ(rig.islandShown(), c.shown.has_value());
    }
}

// Queue results are timed from queueUpdated and not from the next pass: no pass runs between the
// second result at 3 s and the check at 6 s, and the island still disappears at 7 s. A failed job
// is shown for the same length of time, with its warning flag set.
TEST(FixedPanelsPlanner, AFinishedQueueJobRestartsTheFourSeconds) {
    Rig rig;
    rig.planner.queueUpdated(queueJob(JobState::failed), nullptr);
    rig.pass();
    ASSERT_TRUE(rig.islandShown());
    EXPECT_TRUE(rig.planner.context().activity()->warning);
    rig.clock->advance(milliseconds(3000));
    rig.planner.queueUpdated(queueJob(JobState::completed, "/docs/c.pdf"), nullptr);
    rig.clock->advance(milliseconds(3000));
    rig.pass();
    EXPECT_TRUE(rig.islandShown()) << "6 s after the first, 3 s after the second";
    rig.clock->advance(milliseconds(1000));
    rig.pass();
    EXPECT_FALSE(rig.islandShown());
}

// Once the first pass has settled the panels, later passes still return steps, but empty ones.
// This keeps a regular timer from moving or redrawing windows for nothing.
TEST(FixedPanelsPlanner, AnIdlePassChangesNothing) {
    Rig rig;
    rig.jobs = {deskJob("A", false)};
    rig.pointer = {1435, 450}; // sidebar open
    rig.pass();
    for (int tick = 0; tick < 3; ++tick) {
        rig.clock->advance(milliseconds(120));
        for (const Planner::Step& s : rig.pass()) EXPECT_FALSE(s.changes()) << static_cast<int>(s.surface);
    }
    // Opacity changes only the three that follow it.
    rig.config.opacity = 0.5;
    // The island stays opaque and ignores the setting. For the dock the change carries the opacity
    // alone, with no new frame.
    auto steps = rig.pass();
    EXPECT_EQ(stepOf(steps, FixedSurface::island).opacity, std::optional<double>());
    EXPECT_EQ(stepOf(steps, FixedSurface::bottom).opacity, std::optional(0.5));
    EXPECT_FALSE(stepOf(steps, FixedSurface::bottom).frame);
}

// The opening bar is centred like the island itself: (1440 - 154) / 2 = 643, 5 below the top.
// Under the 200-wide notch it is 200 + 20 = 220 wide at (1512 - 220) / 2 = 646, flush with the
// top. Either animation switch being off leaves the bar out, and the panel appears at its final
// size.
TEST(FixedPanelsPlanner, TheIslandOpensFromASmallBarAndRebuildsOnlyBetweenStates) {
    struct Case {
        const char* what;
        bool animate, reduceMotion;
        NotchPlacement screen;
        std::optional<Rect> opening;
    };
    const Case cases[] = {
        {"animated", true, false, screenOf(Rect{0, 0, 1440, 900}), Rect{643, 5, 154, 32}},
        {"animated under a notch", true, false, notched(200, 32), Rect{646, 0, 220, 32}},
        {"animation off", false, false, screenOf(Rect{0, 0, 1440, 900}), std::nullopt},
        {"reduced motion", true, true, screenOf(Rect{0, 0, 1440, 900}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.screens = {{1, c.screen}};
        rig.config.animate = c.animate;
        rig.reduceMotion = c.reduceMotion;
        rig.drag({"/photos/a.png"});
        auto steps = rig.pass();
        // Refers into steps, so it may be used only until steps is assigned again below; later
        // checks look the step up anew.
        const Planner::Step& island = stepOf(steps, FixedSurface::island);
        EXPECT_TRUE(island.create && island.rebuild);
        EXPECT_EQ(island.opening, c.opening);
        EXPECT_EQ(island.animate, c.opening.has_value()) << "grows from the bar, else jumps";
        EXPECT_EQ(island.show, !c.opening) << "an opening bar is already shown";

        // The second row changes the frame only.
        rig.planner.context().setIslandExpandedMore(true);
        steps = rig.pass();
        EXPECT_FALSE(stepOf(steps, FixedSurface::island).rebuild);
        EXPECT_TRUE(stepOf(steps, FixedSurface::island).frame);
        EXPECT_EQ(stepOf(steps, FixedSurface::island).animate, c.animate && !c.reduceMotion);

        // The drag ends with a job running: collapsed content, one rebuild, placed without animation
        // (its centre stays, but its width changes by far more than a point... and the top stays).
        rig.planner.context().end();
        // Gives the island something to show after the drag. Without a job it would have no
        // collapsed content to switch to.
        rig.jobs = {deskJob("A", false)};
        steps = rig.pass();
        EXPECT_TRUE(stepOf(steps, FixedSurface::island).rebuild);
        EXPECT_FALSE(stepOf(steps, FixedSurface::island).expanded);
        // Nothing changed since the last pass, so the rebuild must not be asked for a second time.
        steps = rig.pass();
        EXPECT_FALSE(stepOf(steps, FixedSurface::island).rebuild);
    }
}

// During a drag the island goes to the screen under the pointer, while the dock stays where the
// drag began.
TEST(FixedPanelsPlanner, TheIslandFollowsThePointersScreenDuringADrag) {
    Rig rig;
    rig.screens = {{1, screenOf(Rect{0, 0, 1440, 900})}, {2, notched(200, 32)}};
    // Frame, visible area and notch all move right by 1440 together, since the placement is
    // computed from all three. The island's expected x is then 472 + 1440 = 1912.
    rig.screens[1].placement.screenFrame.origin = {1440, 0};
    rig.screens[1].placement.visibleFrame.origin.x = 1440;
    rig.screens[1].placement.notch->origin.x += 1440;
    rig.drag({"/photos/a.png"});
    rig.pointer = {2000, 400};
    auto steps = rig.pass();
    EXPECT_EQ(rig.panel(FixedSurface::island)->frame, (Rect{1912, 0, 568, 108}));
    EXPECT_DOUBLE_EQ(stepOf(steps, FixedSurface::island).notchInset, 32);
    // The dock stays on the screen of the drag's start.
    EXPECT_EQ(rig.panel(FixedSurface::bottom)->frame, (Rect{481, 841, 478, 54}));
    // Back on the plain screen: a new inset builds the content again.
    rig.pointer = {700, 400};
    steps = rig.pass();
    // The notch inset drops from 32 to 0, and the content is laid out around that inset.
    EXPECT_TRUE(stepOf(steps, FixedSurface::island).rebuild);
    EXPECT_EQ(rig.panel(FixedSurface::island)->frame, (Rect{446, 5, 548, 76}));
}

// The drag begins on screen 2, where the dock's x is 1440 + (800 - 478) / 2 = 1601. Once that
// screen is gone, both panels move to the main one. With no main screen the planner returns no
// steps at all, instead of its usual four, and the panels stay as they are.
TEST(FixedPanelsPlanner, AGoneScreenFallsBackToTheMainOneAndNoScreenDoesNothing) {
    Rig rig;
    rig.screens = {{1, screenOf(Rect{0, 0, 1440, 900})}, {2, screenOf(Rect{1440, 0, 800, 600})}};
    rig.planner.start({"/photos/a.png"}, 2, rig.config, {}, std::nullopt);
    rig.pointer = {1800, 300};
    rig.pass();
    EXPECT_EQ(rig.panel(FixedSurface::bottom)->frame, (Rect{1601, 541, 478, 54}));
    EXPECT_EQ(rig.panel(FixedSurface::island)->frame.minX(), 1566);

    rig.screens.pop_back(); // unplugged mid-drag
    rig.pointer = {700, 300};
    auto steps = rig.pass();
    EXPECT_FALSE(stepOf(steps, FixedSurface::island).animate) << "a move to another screen jumps";
    EXPECT_EQ(rig.panel(FixedSurface::bottom)->frame, (Rect{481, 841, 478, 54}));
    EXPECT_EQ(rig.panel(FixedSurface::island)->frame, (Rect{446, 5, 548, 76}));

    // A copy to compare with, showing that the passes without a main screen left frames and
    // visibility untouched.
    const auto before = rig.panels;
    rig.screens.clear();
    rig.main.reset();
    EXPECT_TRUE(rig.pass().empty());
    // Having a screen is not enough: the fallback goes by the main id, and that is still unset.
    rig.screens = {{1, screenOf(Rect{0, 0, 1440, 900})}}; // a screen, but none is the main one
    EXPECT_TRUE(rig.pass().empty());
    EXPECT_EQ(rig.panels, before);
}

// Starting a drag builds its action list from the favourites and from the pins of the group named
// in the last argument, with pinned recipes in front. Leftovers of an earlier drag are cleared.
TEST(FixedPanelsPlanner, ADragStartTakesFavouritesAndTheFirstFilesGroupPins) {
    Rig rig;
    rig.config.favorites = {"pack-zip"};
    rig.config.pinnedByGroup = std::map<std::string, std::vector<std::string>>{{"사진", {"gray"}}};
    // Set beforehand so that the checks below can tell a cleared value from one that was never
    // set.
    rig.planner.context().setTargetID("webp");
    rig.planner.context().setIslandExpandedMore(true);
    rig.planner.start({"/photos/a.png", "/photos/b.jpg"}, 1, rig.config, {}, "사진");
    const auto& actions = rig.planner.context().actions();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front().recipe.id, "gray");
    EXPECT_EQ(actions, dropActionsFor({"/photos/a.png", "/photos/b.jpg"}, {"pack-zip"}, {}, {"gray"}));
    EXPECT_FALSE(rig.planner.context().targetID());
    EXPECT_FALSE(rig.planner.context().islandExpandedMore());
    // A group without pins prefers nothing.
    rig.planner.start({"/photos/a.png"}, 1, rig.config, {}, "문서");
    // The pins under the other group must not leak in, so the expected list is built with none.
    EXPECT_EQ(rig.planner.context().actions(), dropActionsFor({"/photos/a.png"}, {"pack-zip"}, {}, {}));
}

// Ending without a running drag is a no-op, so a stray end leaves the target and the second-row
// flag alone and notifies no one. Ending a real drag clears files, actions, target and flag
// together.
TEST(DragContext, EndClearsADragAndLeavesEverythingAloneWithoutOne) {
    RecipeSetup::install();
    DragContext context;
    int heard = 0;
    context.subscribe([&] { ++heard; });
    context.setTargetID("webp");
    context.setIslandExpandedMore(true);
    // The two setters above have already notified the subscriber; from here on the count belongs
    // to end.
    heard = 0;
    context.end();
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(context.targetID(), std::optional<std::string>("webp"));
    EXPECT_TRUE(context.islandExpandedMore());

    IslandActivity activity{"변환 중", "a.png", 0.5, false, false};
    context.setActivity(activity);
    context.start({"/photos/a.png"}, {}, {}, {});
    EXPECT_FALSE(context.actions().empty());
    context.setTargetID("webp");
    heard = 0;
    context.end();
    // Four values change but subscribers hear it once, so they do not see a half-cleared drag.
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(context.files().empty());
    EXPECT_TRUE(context.actions().empty());
    EXPECT_FALSE(context.targetID());
    EXPECT_FALSE(context.islandExpandedMore());
    EXPECT_EQ(context.activity(), std::optional(activity)) << "the drag does not own the activity";
    // Equal values tell no one.
    heard = 0;
    context.setActivity(activity);
    // The target was already cleared by end, so this sets the value it has.
    context.setTargetID(std::nullopt);
    EXPECT_EQ(heard, 0);
}

// A saved chain is offered if its action resolves, its steps are absent or begin with that action,
// and it accepts every dragged file. Of the fixed profiles, the first passes with no steps at all
// and the third because its steps begin with resize.
TEST(DragContext, OnlySavedChainsThatCanTakeEveryFileAreOffered) {
    RecipeSetup::install();
    // Looks for a recipe that cannot run on this machine, to prove that a chain built on it is
    // held back. Whether one exists depends on the machine, so it may stay null.
    const Recipe* unavailable = nullptr;
    for (const Recipe& r : Recipe::catalog())
        if (!r.available() && r.inputs.empty() == false) {
            unavailable = &r;
            break;
        }
    auto profile = [](std::string id, std::string action, std::optional<std::vector<std::string>> steps) {
        Profile p;
        p.id = std::move(id);
        p.name = "내 설정";
        p.action = std::move(action);
        p.steps = std::move(steps);
        return p;
    };
    using Steps = std::vector<std::string>;
    std::vector<Profile> profiles = {
        profile("11111111-1111-4111-8111-111111111111", "webp", std::nullopt),
        profile("22222222-2222-4222-8222-222222222222", "resize", Steps{"webp", "resize"}), // first differs
        profile("33333333-3333-4333-8333-333333333333", "resize", Steps{"resize", "webp"}),
        profile("44444444-4444-4444-8444-444444444444", "resize", Steps{}),                 // empty chain
        profile("55555555-5555-4555-8555-555555555555", "no-such-action", std::nullopt),    // does not resolve
        profile("66666666-6666-4666-8666-666666666666", "pdf-merge", std::nullopt),         // refuses a PNG
    };
    if (unavailable) profiles.push_back(profile("77777777-7777-4777-8777-777777777777", unavailable->id, std::nullopt));
    // The capital extension on the second file checks that matching ignores case.
    const std::vector<fs::path> files{"/photos/a.png", "/photos/b.PNG"};
    const std::vector<DropAction> actions = dropActionsFor(files, {}, profiles, {});
    std::vector<std::string> offered;
    for (const DropAction& a : actions)
        if (a.profile) offered.push_back(a.profile->id);
    // Offered chains keep the order in which they were saved.
    EXPECT_EQ(offered, (Steps{"11111111-1111-4111-8111-111111111111", "33333333-3333-4333-8333-333333333333"}));
    // An ASSERT, because the lines below index two actions and step two past the beginning.
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(actions[0].recipe.id, "webp");
    EXPECT_EQ(actions[1].recipe.id, "resize");
    // Then the quick actions, unchanged and without a profile.
    std::vector<DropAction> quick(actions.begin() + 2, actions.end());
    EXPECT_EQ(quick, dropActionsFor(files, {}, {}, {}));
    for (const DropAction& a : quick) EXPECT_FALSE(a.profile);
    // Placed last, so that everything above has already been checked. The skip makes the uncovered
    // case visible instead of letting it pass unnoticed.
    if (!unavailable) GTEST_SKIP() << "every recipe can run here: the unavailable-chain case was not checked";
}
