// test-label: editorring
// The editor ring without a view: where palette drops and dragged slices land, what each
// gesture reports, and how the gap opens and closes, on a clock stepped by hand and the
// fixed-width measurer.
#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "KestCore/MenuKit/Editor/EditorRingLogic.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "Support/EditorSlices.hpp"
#include "Support/FakeTextMeasurer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

using Logic = EditorRingLogic;
using Answer = Logic::SlotAnswer;

// Stands in for the window: a fixed square view, no real drawing or timers. Frames come only from
// Ring::frames, so nothing moves unless a test steps the clock.
class Host final : public MenuSurfaceHost {
public:
    // ReducedMotionJumps sets this after the logic has been built, so the logic has to ask for it
    // when it needs it and not keep the answer from construction.
    bool reduces = false;
    int redraws = 0;
    void requestRedraw() override { ++redraws; }
    void setToolTip(const std::string&) override {}
    void clearToolTip() override {}
    void startFrames() override {}
    void stopFrames() override {}
    void beep() override {}
    void layoutChanged() override {}
    // The middle of this view is (200, 200), the same point that Ring uses as the hub.
    Size viewSize() const override { return {400, 400}; }
    bool isDark() const override { return false; }
    bool systemReducesMotion() const override { return reduces; }
};

using KestTest::entries;
using KestTest::entry;
using KestTest::group;
using KestTest::idsOf;

// A ring of the face's slices in a 400-point view, the hub at (200, 200), on a hand clock.
struct Ring {
    // Declared before logic, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the host exists for as long as the logic does.
    Host host;
    // The only time the logic sees, in seconds. The start value is arbitrary, as the springs
    // depend on the steps between ticks.
    double now = 100;
    Logic logic;
    // What the callbacks reported, in order, as short texts that a test can compare in one go.
    std::vector<std::string> calls;

    // Wires every callback to a recorder that leaves the faces as they are. To the logic this
    // looks like an owner that refuses each change, so tests that need the change to happen
    // replace the callback. The lambdas hold this, so a Ring must not be copied or moved.
    explicit Ring(std::vector<MenuSlice> front, MenuLook look = {})
        : logic(MenuFaces(std::move(front), {}), std::move(look), std::make_shared<KestTest::FakeTextMeasurer>(),
                &host) {
        logic.ringCenter = Point{200, 200};
        logic.clock = [this] { return now; };
        // A drop on a group is written with the group's index at the end, a drop between slices
        // with a dash.
        logic.onInsert = [this](const std::string& id, int slot, std::optional<int> group) {
            calls.push_back("insert " + id + " " + std::to_string(slot) + " " +
                            (group ? std::to_string(*group) : std::string("-")));
        };
        logic.onMove = [this](int from, int to) {
            calls.push_back("move " + std::to_string(from) + " " + std::to_string(to));
        };
        logic.onRemove = [this](int index) { calls.push_back("remove " + std::to_string(index)); };
        logic.onRemoveChild = [this](int g, int c) {
            calls.push_back("removeChild " + std::to_string(g) + " " + std::to_string(c));
        };
        logic.onEdit = [this](const MenuSlice& slice) { calls.push_back("edit " + slice.id); };
    }

    double radius() const { return logic.radius(); }
    // The model point at fraction `frac` through slice i of n equal slices (slice 0 centred on
    // the top), `r` from the hub.
    static Point onRing(int n, int i, double frac, double r) {
        // With four slices the span is a quarter turn. Slice 1 at fraction 0.5 gives (1 - 0.5 +
        // 0.5) times that, 90 degrees from the top, and slice 0 at 0.5 gives exactly the top. The
        // subtracted half is what centres slice 0 there.
        const double span = 2 * std::numbers::pi / n;
        return MenuAngle::point((i - 0.5 + frac) * span, r);
    }
    // Gestures take points in the view, while onRing and slotAt work from the hub. Passing one for
    // the other would be off by 200 in both directions.
    Point view(Point model) const { return {model.x + 200, model.y + 200}; }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the tick, so each tick sees 1/120 of a second gone by.
            // Ticking first would make the first frame cover no time.
            now += 1.0 / 120;
            logic.tick();
        }
    }
    // 240 frames are two seconds, enough for the springs in these tests to come to rest.
    void settle() { frames(240); }
};

TEST(EditorRingLogic, SlotsUnderAPoint) {
    struct Case {
        const char* what;
        // The slice and the fraction give the slot: the first half of slice i is slot i, and from
        // 0.5 on it is i + 1. The last slice at 0.9 therefore gives 4, the end of the ring.
        int i;       // slice of the four
        double frac; // through it
        // The cases pin two limits from both sides. A group accepts a drop at 4 past the radius
        // but not at 5, and the ring as a whole still answers at 39 but not at 41.
        double beyond; // distance from the hub, less R
        // True for a drag from the palette, false for a slice of the ring itself. Only palette
        // drags may enter a group, and only ring drags turn into a removal when far out.
        bool external;
        // Slot, group and removing, in that order. No case expects more than one of them.
        Answer expected;
    };
    // a, G (a group), c, d.
    const std::vector<Case> cases = {
        {"first half of a", 0, 0.25, -20, true, {0, std::nullopt, false}},
        {"second half of a", 0, 0.75, -20, true, {1, std::nullopt, false}},
        {"half exactly goes after", 2, 0.5, -20, true, {3, std::nullopt, false}},
        {"group middle", 1, 0.5, -20, true, {std::nullopt, 1, false}},
        {"group zone start", 1, 0.2801, 4, true, {std::nullopt, 1, false}},
        {"group zone end", 1, 0.7199, 4, true, {std::nullopt, 1, false}},
        {"before the group zone", 1, 0.27, -20, true, {1, std::nullopt, false}},
        {"after the group zone", 1, 0.73, -20, true, {2, std::nullopt, false}},
        {"group zone too far out", 1, 0.4, 5, true, {1, std::nullopt, false}},
        {"inside drags never enter groups", 1, 0.4, -20, false, {1, std::nullopt, false}},
        {"last slice's end is slot 4", 3, 0.9, -20, true, {4, std::nullopt, false}},
        {"palette drag far out: nothing", 0, 0.25, 41, true, {std::nullopt, std::nullopt, false}},
        {"inside drag far out: removing", 0, 0.25, 41, false, {std::nullopt, std::nullopt, true}},
        {"inside drag just within", 0, 0.25, 39, false, {0, std::nullopt, false}},
        {"the hole counts too", 0, 0.75, -1000, true, {1, std::nullopt, false}},
    };
    Ring ring({entry("a"), group("G", 2), entry("c"), entry("d")});
    const double r = ring.radius();
    for (const Case& c : cases) {
        // Keeps the point at least 1 from the hub. The -1000 case would otherwise come out on the
        // opposite side, and at 0 it would have no direction to choose a slice by.
        const double distance = std::max(1.0, r + c.beyond);
        EXPECT_EQ(ring.logic.slotAt(Ring::onRing(4, c.i, c.frac, distance), c.external), c.expected) << c.what;
    }
}

TEST(EditorRingLogic, PaletteHoverLimits) {
    struct Case {
        const char* what;
        std::vector<MenuSlice> front;
        // Together with the next two fields this places the pointer, in the same terms as the slot
        // table above.
        int i;         // slice under the pointer
        double frac;   // through it
        double beyond; // distance from the hub, less R
        // The answer expected from externalHover: whether a drop here would be taken. When it is
        // false, neither a slot nor a group may be shown.
        bool copy;
        std::optional<int> slot;
        std::optional<int> group;
    };
    std::vector<MenuSlice> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(entry("s" + std::to_string(i)));
    // Six children fill a group, so its middle refuses, but the slots to either side still work
    // because the ring itself has room.
    const std::vector<MenuSlice> fullGroup = {entry("a"), group("G", 6), entry("c"), entry("d")};
    const std::vector<MenuSlice> roomyGroup = {entry("a"), group("G", 5), entry("c"), entry("d")};
    const std::vector<Case> cases = {
        {"empty face: slot 0 anywhere", {}, 0, 0.3, -100, true, 0, std::nullopt},
        {"eleven slices: a slot", std::vector<MenuSlice>(twelve.begin(), twelve.end() - 1), 3, 0.3, -20, true, 3,
         std::nullopt},
        {"twelve slices: no operation", twelve, 3, 0.3, -20, false, std::nullopt, std::nullopt},
        {"a group of six: none", fullGroup, 1, 0.5, -20, false, std::nullopt, std::nullopt},
        {"a group of five: outlined", roomyGroup, 1, 0.5, -20, true, std::nullopt, 1},
        {"a group of six still takes slots beside it", fullGroup, 1, 0.1, -20, true, 1, std::nullopt},
        {"far out: none", roomyGroup, 0, 0.5, 60, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Ring ring(c.front);
        // An empty face counts as one slice, since onRing divides by the number of slices.
        const int n = std::max(1, static_cast<int>(c.front.size()));
        const Point at = Ring::onRing(n, c.i, c.frac, std::max(1.0, ring.radius() + c.beyond));
        EXPECT_EQ(ring.logic.externalHover(ring.view(at)), c.copy) << c.what;
        EXPECT_EQ(ring.logic.previewSlot(), c.slot) << c.what;
        EXPECT_EQ(ring.logic.previewGroup(), c.group) << c.what;
        // Holds for the far-out case too: a slice that comes from the palette has nothing in the
        // ring to remove.
        EXPECT_FALSE(ring.logic.removing()) << c.what;
    }
}

TEST(EditorRingLogic, DraggingTheLastSliceToTheFrontMovesIt) {
    MenuProfileDraft draft;
    draft.id = "p";
    draft.name = "P";
    draft.faces = MenuFaces(entries({"A", "B", "C", "D"}), {});
    // A real model instead of the recorder, so the test shows that the indices the ring reports
    // mean the same to the model's move.
    DonutEditorModel model({draft}, {}, MenuLook());
    Ring ring(model.currentSlices());
    ring.logic.onMove = [&](int from, int to) {
        ring.calls.push_back("move " + std::to_string(from) + " " + std::to_string(to));
        model.move(from, to);
        // Hands the new order back while release is still running, as an owner would. The ring has
        // to cope with its faces changing inside its own callback.
        ring.logic.assignFaces(model.currentFaces());
    };
    const double r = ring.radius();
    const Point d = Ring::onRing(4, 3, 0.5, r - 20);
    ring.logic.press(ring.view(d), false);
    // Three points are too few to start a drag, so a shaky click stays a click.
    ring.logic.drag(ring.view({d.x + 3, d.y})); // within the start distance: nothing yet
    EXPECT_FALSE(ring.logic.draggingID());
    // Over the first half of A among the three others.
    const Point target = Ring::onRing(3, 0, 0.2, r - 20);
    ring.logic.drag(ring.view(target));
    EXPECT_EQ(ring.logic.draggingID(), std::optional<std::string>("D"));
    // Slots are counted among the slices that are not being dragged, which is why the target was
    // placed on a ring of three. Fraction 0.2 is in the first half of A, so the slot is 0.
    EXPECT_EQ(ring.logic.previewSlot(), 0);
    // D stays in the list while it is dragged and the gap is an extra entry, so five are shown for
    // a while. The weights decide how wide each one is.
    EXPECT_EQ(idsOf(ring.logic.displaySlices()),
              (std::vector<std::string>{std::string(MenuSlice::placeholderID), "A", "B", "C", "D"}));
    ring.logic.release(ring.view(target));
    EXPECT_EQ(ring.calls, (std::vector<std::string>{"move 3 0"}));
    EXPECT_EQ(idsOf(model.currentSlices()), (std::vector<std::string>{"D", "A", "B", "C"}));
    EXPECT_EQ(idsOf(ring.logic.currentSlices()), (std::vector<std::string>{"D", "A", "B", "C"}));
    EXPECT_FALSE(ring.logic.previewSlot());
    EXPECT_FALSE(ring.logic.draggingID());
    ring.settle();
    // Once settled the gap has to be gone from the weights as well, or it would keep a share of
    // the ring, and all four slices must be back at full width.
    EXPECT_FALSE(ring.logic.weights().contains(std::string(MenuSlice::placeholderID)));
    for (double w : ring.logic.displayWeights(ring.logic.displaySlices())) EXPECT_DOUBLE_EQ(w, 1);
}

TEST(EditorRingLogic, ReleasesThatReportNothingOrRemove) {
    struct Case {
        const char* what;
        // Each number is one move along the slice's middle line. The press is at -20, so -18 is a
        // move of two points and starts nothing, while 60 and 45 lie beyond the removal limit.
        std::vector<double> path; // distances from the hub, less R, of the drag's moves on slice 1
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"a click on a slice", {}, {}},
        {"a drag within the start distance", {-18}, {}},
        {"dragged far out", {60}, {"remove 1"}},
        {"dragged out, then back inside: a move", {60, -20}, {"move 1 1"}},
        {"out, in and out again", {60, -20, 45}, {"remove 1"}},
    };
    for (const Case& c : cases) {
        Ring ring(entries({"a", "b", "c", "d"}));
        const double r = ring.radius();
        const Point start = Ring::onRing(4, 1, 0.5, r - 20);
        ring.logic.press(ring.view(start), false);
        // With an empty path the release happens where the press did, which makes it a click.
        Point last = start;
        for (double beyond : c.path) {
            last = Ring::onRing(4, 1, 0.5, r + beyond);
            ring.logic.drag(ring.view(last));
        }
        ring.logic.release(ring.view(last));
        // The last position alone decides. Coming back inside reports "move 1 1": slice 1's middle
        // is at 90 degrees, and among the three remaining slices of 120 degrees each that is a
        // quarter of the way into the second, slot 1. The move is reported even though the order
        // stays the same.
        EXPECT_EQ(ring.calls, c.calls) << c.what;
        EXPECT_FALSE(ring.logic.removing()) << c.what;
        EXPECT_FALSE(ring.logic.draggingID()) << c.what;
    }
}

TEST(EditorRingLogic, RemovingHidesTheDraggedSliceWithoutAGap) {
    Ring ring(entries({"a", "b", "c"}));
    const double r = ring.radius();
    ring.logic.press(ring.view(Ring::onRing(3, 2, 0.5, r - 20)), false);
    // One jump from inside the ring to 80 past it, which starts the drag and crosses the removal
    // limit in the same step.
    ring.logic.drag(ring.view(Ring::onRing(3, 2, 0.5, r + 80)));
    EXPECT_TRUE(ring.logic.removing());
    EXPECT_FALSE(ring.logic.previewSlot());
    // The list stays whole and gains no gap. Only the weight of "c" shrinks, to 0 once settled, so
    // the others close up while the slice can still come back.
    EXPECT_EQ(idsOf(ring.logic.displaySlices()), (std::vector<std::string>{"a", "b", "c"}));
    ring.settle();
    EXPECT_DOUBLE_EQ(ring.logic.weights().at("c").value, 0);
    // The button has not been released, so the dragged slice must still have a position to be
    // drawn at.
    EXPECT_TRUE(ring.logic.dragPoint());
}

TEST(EditorRingLogic, ChildDrags) {
    struct Case {
        const char* what;
        // The child limit lies between these two cases: 10 past the outer edge still counts as
        // inside, and 31 removes the child.
        double beyond; // past the child ring's outer radius
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"released inside stays", 10, {}},
        {"released past the child ring", 31, {"removeChild 1 0"}},
    };
    for (const Case& c : cases) {
        Ring ring({entry("a"), group("G", 3), entry("c")});
        const double r = ring.radius();
        // A click opens the group.
        const Point g = Ring::onRing(3, 1, 0.5, r - 20);
        ring.logic.press(ring.view(g), false);
        ring.logic.release(ring.view(g));
        // A press and release on a group opens it. The rest of the case needs the children on
        // screen, so it stops here if that failed.
        ASSERT_EQ(ring.logic.tracker.open(), 1) << c.what;
        // The scene holds its arrangement through a base type, and only the ring kind has a fan.
        // Both the cast and the fan are checked before the fan is used.
        const auto* arrangement = dynamic_cast<const RingArrangement*>(ring.logic.scene().arrangement.get());
        ASSERT_TRUE(arrangement && arrangement->fan()) << c.what;
        const auto& fan = *arrangement->fan();
        // The middle of the first child: where it starts plus half its sweep. The press goes
        // halfway between the inner and outer edges, well clear of the neighbours.
        const double childMid = fan.childStart(0) + fan.childSweep / 2;
        const Point child = MenuAngle::point(childMid, (fan.inner + fan.outer) / 2);
        ring.logic.press(ring.view(child), false);
        const Point out = MenuAngle::point(childMid, fan.outer + c.beyond);
        ring.logic.drag(ring.view(out));
        // The pair is the group's index in the ring, then the child's index in the group. It is
        // set in both cases, so the first one tests a real drag that ends in nothing.
        EXPECT_EQ(ring.logic.draggingChild(), (std::optional<std::pair<int, int>>{{1, 0}})) << c.what;
        ring.logic.release(ring.view(out));
        EXPECT_EQ(ring.calls, c.calls) << c.what;
        EXPECT_FALSE(ring.logic.draggingChild()) << c.what;
    }
}

TEST(EditorRingLogic, AGroupClickTogglesItOpen) {
    Ring ring({entry("a"), group("G", 2)});
    const Point g = ring.view(Ring::onRing(2, 1, 0.5, ring.radius() - 20));
    ring.logic.press(g, false);
    ring.logic.release(g);
    EXPECT_EQ(ring.logic.tracker.open(), 1);
    EXPECT_EQ(ring.logic.scene().children.size(), 2u);
    ring.logic.press(g, false);
    ring.logic.release(g);
    // The second click on the same point closes the group, and its children leave the scene with
    // it.
    EXPECT_FALSE(ring.logic.tracker.open());
    EXPECT_TRUE(ring.logic.scene().children.empty());
    // Opening and closing is a matter of display only, so the owner is not told.
    EXPECT_TRUE(ring.calls.empty());
}

TEST(EditorRingLogic, EditingGestures) {
    Ring ring(entries({"a", "b", "c"}));
    const double r = ring.radius();
    const Point b = ring.view(Ring::onRing(3, 1, 0.5, r - 20));
    // With true as its second argument a press asks for an edit. The release that follows must not
    // add another, as the full list at the end shows.
    ring.logic.press(b, true);
    ring.logic.release(b);
    ring.logic.secondaryClick(ring.view(Ring::onRing(3, 2, 0.5, r - 20)));
    // The badge of the hovered slice sits at R + 4 on its middle angle.
    ring.logic.hover(b);
    const auto badge = ring.logic.badgeCenter();
    ASSERT_TRUE(badge);
    const Point expected = Ring::onRing(3, 1, 0.5, r + 4);
    EXPECT_NEAR(badge->x, expected.x, 1e-9);
    EXPECT_NEAR(badge->y, expected.y, 1e-9);
    // Nine across and nine down is about 12.7 from the badge's centre, which still counts as on
    // it. The centre is measured from the hub, so it needs the same shift into the view.
    const Point onBadge = ring.view({badge->x + 9, badge->y + 9});
    ring.logic.press(onBadge, false);
    ring.logic.drag(ring.view({badge->x + 60, badge->y})); // a badge press never drags
    EXPECT_FALSE(ring.logic.draggingID());
    // The edit is reported although the pointer wandered off in between, since both the press and
    // the release were on the badge.
    ring.logic.release(onBadge);
    EXPECT_EQ(ring.calls, (std::vector<std::string>{"edit b", "edit c", "edit b"}));
}

TEST(EditorRingLogic, ANewSliceContinuesFromTheGap) {
    Ring ring(entries({"a", "b", "c"}));
    const double r = ring.radius();
    ASSERT_TRUE(ring.logic.externalHover(ring.view(Ring::onRing(3, 1, 0.8, r - 20))));
    // Fraction 0.8 is in the second half of slice 1, so the gap opens after it, at slot 2.
    EXPECT_EQ(ring.logic.previewSlot(), 2);
    const std::string gap(MenuSlice::placeholderID);
    EXPECT_DOUBLE_EQ(ring.logic.weights().at(gap).value, 0);
    ring.frames(6);
    // Copied, because the gap's own entry is gone after the drop. Six frames are 0.05 seconds, so
    // the gap is caught half-way, and the bounds below make sure of it: at 0 or 1 the later
    // comparison would prove little.
    const Spring opening = ring.logic.weights().at(gap);
    ASSERT_GT(opening.value, 0.05);
    ASSERT_LT(opening.value, 0.95);
    // Plays an owner that accepts: it puts a slice with a new id at the slot and assigns the faces
    // before returning.
    ring.logic.onInsert = [&](const std::string& id, int slot, std::optional<int>) {
        auto front = ring.logic.currentSlices();
        front.insert(front.begin() + slot, entry(id + "-000001"));
        ring.logic.assignFaces(MenuFaces(front, {}));
    };
    ASSERT_TRUE(ring.logic.externalDrop("x", ring.view(Ring::onRing(3, 1, 0.8, r - 20))));
    EXPECT_EQ(idsOf(ring.logic.currentSlices()), (std::vector<std::string>{"a", "b", "x-000001", "c"}));
    EXPECT_FALSE(ring.logic.previewSlot());
    EXPECT_FALSE(ring.logic.weights().contains(gap));
    // The new slice takes over the gap's width and speed. Starting at 0 or 1 instead would make
    // the ring jump at the moment of the drop.
    EXPECT_DOUBLE_EQ(ring.logic.weights().at("x-000001").value, opening.value);
    EXPECT_DOUBLE_EQ(ring.logic.weights().at("x-000001").velocity, opening.velocity);
    // The gap has already become the slice, so settling the drop must not disturb it. It still
    // grows to full width.
    ring.logic.dropSettled();
    ring.settle();
    EXPECT_DOUBLE_EQ(ring.logic.weights().at("x-000001").value, 1);
}

TEST(EditorRingLogic, DropsTheOwnerRefusesCloseTheGap) {
    struct Case {
        const char* what;
        std::vector<MenuSlice> front;
        Point at;
    };
    // The points in the table are needed before any ring exists, so the radius comes from the
    // default metrics.
    const double r = RingMetrics().outerRadius;
    const std::vector<Case> cases = {
        {"a slot", entries({"a", "b"}), Ring::onRing(2, 0, 0.8, r - 20)},
        {"a group", {entry("a"), group("G", 2)}, Ring::onRing(2, 1, 0.5, r - 20)},
    };
    for (const Case& c : cases) {
        Ring ring(c.front);
        // True says only that the drop was passed on to the owner. The recorder then changes
        // nothing, which is how a refusal looks from here.
        ASSERT_TRUE(ring.logic.externalDrop("x", ring.view(c.at))) << c.what;
        ring.frames(3);
        // Nothing replaced the gap, so this is the call that gives up the preview. Without it the
        // ring would wait with the gap open.
        ring.logic.dropSettled();
        EXPECT_FALSE(ring.logic.previewSlot()) << c.what;
        EXPECT_FALSE(ring.logic.previewGroup()) << c.what;
        ring.settle();
        EXPECT_FALSE(ring.logic.weights().contains(std::string(MenuSlice::placeholderID))) << c.what;
        EXPECT_EQ(idsOf(ring.logic.displaySlices()), idsOf(c.front)) << c.what;
        ASSERT_EQ(ring.calls.size(), 1u) << c.what;
    }
    // A drop outside every slot goes nowhere.
    Ring ring(entries({"a"}));
    // Straight above the hub and 100 past the radius, more than the 40 or so within which the ring
    // still answers.
    EXPECT_FALSE(ring.logic.externalDrop("x", ring.view({0, -(ring.radius() + 100)})));
    EXPECT_TRUE(ring.calls.empty());
}

TEST(EditorRingLogic, ReducedMotionJumps) {
    struct Case {
        const char* what;
        // Empty leaves the choice to the desktop. Any value set here wins over it, in both
        // directions.
        std::optional<bool> lookSays;
        bool desktopSays;
        bool jumps;
    };
    const std::vector<Case> cases = {
        {"animated", std::nullopt, false, false},
        {"the desktop reduces motion", std::nullopt, true, true},
        {"the look reduces motion", true, false, true},
        {"the look overrules the desktop", false, true, false},
    };
    for (const Case& c : cases) {
        MenuLook look;
        look.reduceMotion = c.lookSays;
        Ring ring(entries({"a", "b"}), look);
        ring.host.reduces = c.desktopSays;
        ring.logic.externalHover(ring.view(Ring::onRing(2, 0, 0.8, ring.radius() - 20)));
        const std::string gap(MenuSlice::placeholderID);
        // Read before the first frame: a jump has the gap fully open at once, an animation still
        // has it at 0.
        EXPECT_DOUBLE_EQ(ring.logic.weights().at(gap).value, c.jumps ? 1 : 0) << c.what;
        ring.frames(6);
        ring.logic.dragExited();
        EXPECT_FALSE(ring.logic.previewSlot()) << c.what;
        // After leaving, an animated gap stays in the weights while it closes. With reduced motion
        // it is gone immediately, so no frames are run before this check.
        EXPECT_EQ(ring.logic.weights().contains(gap), !c.jumps) << c.what;
    }
}

TEST(EditorRingLogic, PaletteDragTexts) {
    struct Case {
        std::string text;
        // Empty when the text is not a palette drag. The prefix must stand at the very start, in
        // lower case and with its colon, and an id must follow it. The prefix is 15 bytes, so an
        // id of 241 makes 256 and is the longest accepted.
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"kestrand-slice:to-png", "to-png"},
        {"kestrand-slice:", std::nullopt},
        {"kestrand-slice", std::nullopt},
        {"kestrand-slice to-png", std::nullopt},
        {"KESTRAND-SLICE:to-png", std::nullopt},
        {" kestrand-slice:to-png", std::nullopt},
        {"file:///home/user/a.png", std::nullopt},
        {"", std::nullopt},
        {"kestrand-slice:" + std::string(241, 'x'), std::string(241, 'x')}, // 256 bytes in all
        {"kestrand-slice:" + std::string(242, 'x'), std::nullopt},
        {"kestrand-slice:../../etc/passwd", "../../etc/passwd"}, // data for the palette lookup only
    };
    for (const Case& c : cases) EXPECT_EQ(Logic::paletteID(c.text), c.id) << c.text;
}

TEST(EditorRingLogic, SameFacesChangeNothingAndTheLabelsStayCached) {
    Ring ring(entries({"a", "b", "c"}));
    const auto generation = ring.logic.sceneGeneration();
    // Built anew with equal contents, so the ring has to compare values. The unchanged generation
    // shows that no new scene was made.
    ring.logic.assignFaces(MenuFaces(entries({"a", "b", "c"}), {}));
    EXPECT_EQ(ring.logic.sceneGeneration(), generation);
    EXPECT_TRUE(ring.logic.displaysPlaceholderOnly() == false);
    Ring empty({});
    EXPECT_TRUE(empty.logic.displaysPlaceholderOnly());
    // Hovering adds the gap to the list, but there is still no real slice, so the face goes on
    // counting as placeholder only.
    empty.logic.externalHover(empty.view({0, -40}));
    EXPECT_EQ(idsOf(empty.logic.displaySlices()), (std::vector<std::string>{std::string(MenuSlice::placeholderID)}));
    EXPECT_TRUE(empty.logic.displaysPlaceholderOnly());
}

} // namespace
