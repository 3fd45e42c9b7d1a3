// test-label: tiles
// A drop tile's outline and its hover, dwell and drop steps, on a timer the test fires itself.
#include "KestCore/Desk/TargetTileLogic.hpp"
#include "Support/TestSupport.hpp"

#include <string>
#include <vector>

using namespace KestCore;
using Operation = TargetTileLogic::Operation;

namespace {

// Takes a TargetTileLogic through hovering, dropping, clearing and pressing, with a timer that
// fires only when the test says so. FakeTimer writes what the logic asks of it into a State owned
// by the test, and Tile connects the logic's callbacks to counters and a list. elapse then stands
// in for the toolkit and fires the pending shot. The timer keeps a reference to its State, so the
// State has to outlive the logic. Outline checks need none of this and use TileOutline directly.
struct FakeTimer final : DwellTimer {
    struct State {
        bool running = false;
        double seconds = 0;
        // Counts over the timer's whole life, so a restart shows up even while a shot is already
        // pending.
        int starts = 0;
        std::function<void()> fire;
    };
    explicit FakeTimer(State& state) : state(state) {}
    void start(double seconds, std::function<void()> fire) override {
        // The new value is built from the old starts before it is assigned, so the count carries
        // on while the delay and the callback are replaced.
        state = {true, seconds, state.starts + 1, std::move(fire)};
    }
    // The callback stays stored; elapse looks at running first, so a stopped shot does not fire.
    void stop() override { state.running = false; }
    State& state;
};

// A tile of 80 × 50 with everything it tells recorded.
struct Tile {
    // Declared before logic because the timer inside logic refers to it: members are built in this
    // order and destroyed in reverse.
    FakeTimer::State timer;
    TargetTileLogic logic{std::make_unique<FakeTimer>(timer)};
    std::vector<bool> targeting;
    int executed = 0;
    int dwelt = 0;

    // The callbacks capture this, so a Tile has to stay where it was built. dwell is set only on
    // request, because its presence changes how the tile answers a hover and a drop.
    explicit Tile(bool hexagon = false, bool island = false, bool withDwell = false) {
        logic.hexagon = hexagon;
        logic.island = island;
        // Any non-empty list passes, so a test makes the files invalid by handing over an empty
        // one.
        logic.validate = [](const TargetTileLogic::Files& files) { return !files.empty(); };
        logic.execute = [this](const TargetTileLogic::Files&) { ++executed; };
        logic.targeting = [this](bool on) { targeting.push_back(on); };
        if (withDwell) logic.dwell = [this] { ++dwelt; };
    }
    // Fires the pending shot as the toolkit's timer would.
    void elapse() {
        if (!timer.running) return;
        // Cleared before the call, so that a timer started from inside the callback would stay
        // running.
        timer.running = false;
        timer.fire();
    }
};

constexpr double W = 80, H = 50;
const TargetTileLogic::Files onePng{"/tmp/a.png"};

} // namespace

// Measured from the inset corner, (5, 5) is outside radius 15: the arc's centre is (16, 16), about
// 15.6 away. With radius 11 the centre is (12, 12), about 9.9 away, so the point is inside. The
// hexagon's cut runs from (40, 1) to (1, 12.52); at x = 20 it passes near y = 6.9, so (20, 7.5) is
// inside.
TEST(TargetTileLogic, OutlinesTakeTheirOwnCornersAndTheInset) {
    enum Kind { rounded, hexagon, island };
    struct Case {
        Kind kind;
        TilePoint point;
        bool inside;
        const char* what;
    };
    // The inset rectangle is (1, 1)-(79, 49): h = 48, the hexagon's cut 11.52 deep.
    const Case cases[] = {
        {hexagon, {40, 25}, true, "centre"},
        {hexagon, {40, 1.5}, true, "just under the top point"},
        {hexagon, {3, 3}, false, "top-left cut corner"},
        {hexagon, {77, 47}, false, "bottom-right cut corner"},
        {hexagon, {1.5, 25}, true, "middle of the left side"},
        {hexagon, {20, 7.5}, true, "above the cut's diagonal"},
        {hexagon, {10, 4}, false, "beyond the cut's diagonal"},
        {rounded, {0.5, 25}, false, "bounds edge, outside the inset"},
        {rounded, {1, 25}, true, "on the inset edge"},
        {rounded, {79.5, 25}, false, "right of the inset"},
        {rounded, {2.5, 2.5}, false, "corner outside radius 11"},
        {rounded, {5, 5}, true, "inside radius 11"},
        {island, {5, 5}, false, "corner outside radius 15 that radius 11 would take"},
        {island, {6, 6}, true, "inside radius 15"},
        {island, {40, 1.2}, true, "top edge middle"},
    };
    for (const Case& c : cases) {
        // TileOutline::of takes island before hexagon, the reverse of the order in Tile's
        // constructor.
        auto outline = TileOutline::of(c.kind == island, c.kind == hexagon, W, H);
        EXPECT_EQ(outline.contains(c.point), c.inside) << c.what;
    }
    // Radii shrink with a low tile: half its inset height.
    EXPECT_DOUBLE_EQ(TileOutline::of(true, false, 100, 20).radius, 9);
    // A height of 20 less 1 on each side leaves 18, so half of it, 9, limits both the 15 and the
    // 11.
    EXPECT_DOUBLE_EQ(TileOutline::of(false, false, 100, 20).radius, 9);
    // Half the inset height is 29 here, so the full radius of 11 fits.
    EXPECT_DOUBLE_EQ(TileOutline::of(false, false, 100, 60).radius, 11);
    EXPECT_FALSE(TileOutline::of(false, true, 1.5, 1.5).contains({0.75, 0.75})) << "nothing inside a tile under 2";
}

// A hover counts only if the point is inside the outline and validate accepts the files. It then
// reports targeting once and answers copy, or generic on a dwell tile. A refused hover reports
// nothing at all, not even false.
TEST(TargetTileLogic, HoverAndDropFollowOutlineFilesAndDwell) {
    struct Case {
        TilePoint point;
        bool filesValid;
        bool dwell;
        bool over;
        std::vector<bool> targeting;
        Operation operation;
        bool dropTaken;
        const char* what;
    };
    const Case cases[] = {
        {{40, 25}, true, false, true, {true}, Operation::copy, true, "inside, valid"},
        {{40, 25}, false, false, false, {}, Operation::none, false, "inside, refused files"},
        {{3, 3}, true, false, false, {}, Operation::none, false, "cut corner"},
        {{40, 25}, true, true, true, {true}, Operation::generic, false, "dwell tile never takes a drop"},
        {{3, 3}, true, true, false, {}, Operation::none, false, "dwell tile, cut corner"},
    };
    for (const Case& c : cases) {
        Tile tile(true, false, c.dwell);
        const TargetTileLogic::Files files = c.filesValid ? onePng : TargetTileLogic::Files{};
        EXPECT_EQ(tile.logic.hover(c.point, W, H, files), c.operation) << c.what;
        EXPECT_EQ(tile.logic.over(), c.over) << c.what;
        EXPECT_EQ(tile.targeting, c.targeting) << c.what;
        EXPECT_EQ(tile.logic.drop(c.point, W, H, files), c.dropTaken) << c.what;
        EXPECT_EQ(tile.executed, c.dropTaken ? 1 : 0) << c.what;
        EXPECT_FALSE(tile.logic.over()) << c.what << ": a drop ends hovering";
        EXPECT_FALSE(tile.timer.running) << c.what;
        // The drop adds a single false, and only where the hover had reported true before it.
        if (c.over) {
            EXPECT_EQ(tile.targeting, (std::vector<bool>{true, false})) << c.what;
        }
        // The timer never elapses in this test, so a dwell counted here would mean the drop had
        // triggered it.
        EXPECT_EQ(tile.dwelt, 0) << c.what;
    }
}

TEST(TargetTileLogic, DwellFiresOncePerHoverAndLeavingCancelsIt) {
    Tile tile(true, false, true);
    for (int step = 0; step < 5; ++step) tile.logic.hover({40, 25}, W, H, onePng);
    EXPECT_EQ(tile.timer.starts, 1) << "later hover steps do not restart the timer";
    EXPECT_DOUBLE_EQ(tile.timer.seconds, 0.55);
    tile.elapse();
    EXPECT_EQ(tile.dwelt, 1);
    // The hover goes on after the shot, and elapse does nothing unless a shot is pending, so the
    // unchanged count shows that no new one was armed.
    tile.logic.hover({41, 26}, W, H, onePng);
    tile.elapse();
    EXPECT_EQ(tile.dwelt, 1) << "one shot per hover period";
    EXPECT_EQ(tile.targeting, (std::vector<bool>{true}));

    // Into the cut corner and back: a new hover period with a new shot.
    tile.logic.hover({3, 3}, W, H, onePng);
    EXPECT_EQ(tile.targeting, (std::vector<bool>{true, false}));
    tile.logic.hover({40, 25}, W, H, onePng);
    tile.elapse();
    EXPECT_EQ(tile.dwelt, 2);

    // Leaving before the delay cancels it.
    tile.logic.clear();
    // clear ended the last hover period, so this step arms a new shot, which the next step with
    // its empty file list has to cancel.
    tile.logic.hover({40, 25}, W, H, onePng);
    tile.logic.hover({40, 25}, W, H, {});
    EXPECT_FALSE(tile.timer.running) << "files that turn invalid end the hover";
    tile.elapse();
    EXPECT_EQ(tile.dwelt, 2);

    // The hover is over at this point, so the next one starts the timer anew and uses the changed
    // delay.
    tile.logic.dwellDelay = 1.25;
    tile.logic.hover({40, 25}, W, H, onePng);
    EXPECT_DOUBLE_EQ(tile.timer.seconds, 1.25);
}

// Only the first clear finds a hover to end. The other two must stay silent, or targeting would
// hold more than one false.
TEST(TargetTileLogic, ClearTellsTargetingFalseOnceAndStopsTheTimer) {
    Tile tile(false, true, true);
    tile.logic.hover({40, 25}, W, H, onePng);
    ASSERT_TRUE(tile.timer.running);
    tile.logic.clear(); // the view is hidden while hovered
    tile.logic.clear();
    tile.logic.clear();
    EXPECT_EQ(tile.targeting, (std::vector<bool>{true, false}));
    EXPECT_FALSE(tile.timer.running);
    EXPECT_FALSE(tile.logic.over());
}

// No callback is set on this tile, so its defaults have to answer: the centre point with a file is
// still refused, and press returns false until clicked exists.
TEST(TargetTileLogic, AFreshTileRefusesEverythingAndPressNeedsClicked) {
    FakeTimer::State timer;
    TargetTileLogic logic(std::make_unique<FakeTimer>(timer));
    EXPECT_EQ(logic.hover({40, 25}, W, H, onePng), Operation::none) << "validate starts as always false";
    EXPECT_FALSE(logic.drop({40, 25}, W, H, onePng));
    EXPECT_DOUBLE_EQ(logic.dwellDelay, 0.55);
    EXPECT_FALSE(logic.press());
    int clicks = 0;
    logic.clicked = [&] { ++clicks; };
    EXPECT_TRUE(logic.press());
    EXPECT_EQ(clicks, 1);
}
