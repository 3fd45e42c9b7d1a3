// test-label: menukit
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

constexpr double pi = std::numbers::pi;
using Sweep = RingArrangement::Sweep;

// The expected numbers below come from these defaults: hole radius 54, outer radius 150, gap 3 and
// a fan from 160 to 224. Changing a default moves them.
const RingMetrics defaults;

// Builds from weights, which puts no limit on the number of items. The children count matters only
// together with a valid open group.
RingArrangement ring(std::vector<double> weights, Sweep sweep = Sweep::full, std::optional<int> open = std::nullopt,
                     int children = 0) {
    return RingArrangement(weights, defaults, sweep, open, children);
}

// Builds equal items from a count, which is held to 0..12, unlike the weights above.
RingArrangement equal(int n, Sweep sweep = Sweep::full, std::optional<int> open = std::nullopt, int children = 0) {
    return RingArrangement::byCount(n, defaults, sweep, open, children);
}

// Angle 0 is straight up and angles grow clockwise, with y growing downward. Negative angles
// therefore lie left of the top.
Point at(double angle, double radius) { return MenuAngle::point(angle, radius); }

// Compares edges with a small tolerance, because joining boxes computes width and height again
// from the edges and exact equality could fail on rounding.
bool sameBox(const Rect& a, const Rect& b) {
    return std::fabs(a.minX() - b.minX()) < 1e-9 && std::fabs(a.minY() - b.minY()) < 1e-9 &&
           std::fabs(a.maxX() - b.maxX()) < 1e-9 && std::fabs(a.maxY() - b.maxY()) < 1e-9;
}

} // namespace

namespace KestCore::MenuKit {
// GoogleTest finds these printers by argument-dependent lookup, so they must live in the namespace
// of the printed types. In the anonymous namespace above they would not be picked up, and failures
// would show raw bytes.
void PrintTo(const MenuHit& h, std::ostream* os) {
    *os << "hit(" << static_cast<int>(h.kind) << ", " << h.index << ")";
}
void PrintTo(const GroupProbe& p, std::ostream* os) {
    *os << "probe(" << static_cast<int>(p.kind) << ", " << p.index << ", " << p.isGroup << ", " << p.depth << ")";
}
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "rect(" << r.minX() << ", " << r.minY() << ", " << r.width() << ", " << r.height() << ")";
}
} // namespace KestCore::MenuKit

TEST(RingArrangementBuild, WeightsGiveSpansAndStarts) {
    struct Case {
        const char* name;
        std::vector<double> weights;
        Sweep sweep;
        std::vector<double> spans, starts;
    };
    // Each item gets its share of the sweep by weight, with negatives read as 0: {1, -2, 3} totals
    // 4, so the first takes 2π / 4 = π/2. A full ring centres its first item straight up, hence
    // the start at -π/4; a half ring starts at its left end, -π/2.
    const Case cases[] = {
        {"four full",
         {1, 1, 1, 1},
         Sweep::full,
         {pi / 2, pi / 2, pi / 2, pi / 2},
         {-pi / 4, pi / 4, 3 * pi / 4, 5 * pi / 4}},
        {"three upper half", {1, 1, 1}, Sweep::upperHalf, {pi / 3, pi / 3, pi / 3}, {-pi / 2, -pi / 6, pi / 6}},
        {"negative counts as zero", {1, -2, 3}, Sweep::full, {pi / 2, 0, 3 * pi / 2}, {-pi / 4, pi / 4, pi / 4}},
        {"all zero", {0, 0, 0}, Sweep::full, {0, 0, 0}, {0, 0, 0}},
        {"one item", {5}, Sweep::full, {2 * pi}, {-pi}},
        {"none", {}, Sweep::full, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingArrangement r = ring(c.weights, c.sweep);
        // These are asserts because the loop indexes the spans and starts by the expected size;
        // going on after a mismatch could read past their end.
        ASSERT_EQ(r.spans().size(), c.spans.size());
        ASSERT_EQ(r.items().size(), c.spans.size());
        for (size_t i = 0; i < c.spans.size(); ++i) {
            EXPECT_NEAR(r.spans()[i], c.spans[i], 1e-12) << i;
            EXPECT_NEAR(r.starts()[i], c.starts[i], 1e-12) << i;
        }
    }
}

TEST(RingArrangementBuild, ItemShapesCarryAnchorZoneAndFold) {
    RingArrangement r = equal(4);
    // Of four items, the second is centred on π/2, pointing right, so its expected direction is
    // simply (1, 0) and its anchor sits at the middle radius, 102.
    const MenuShape& right = r.items()[1];
    EXPECT_NEAR(right.anchor.x, (150 + 54) / 2.0, 1e-9);
    EXPECT_NEAR(right.anchor.y, 0, 1e-9);
    EXPECT_NEAR(right.outward.dx, 1, 1e-12);
    EXPECT_EQ(right.fold.origin, Point{});
    // The fold runs from the menu centre along the item's own outward direction.
    EXPECT_EQ(right.fold.direction, right.outward);
    EXPECT_NEAR(*right.midAngle, pi / 2, 1e-12);
    const LabelSector* zone = right.zone.asSector();
    // asSector gives null for a rectangular zone, so this must hold before the zone is read.
    ASSERT_NE(zone, nullptr);
    // Each side runs half a gap, 1.5, inside its ray. That takes the most angle at the hole,
    // asin(1.5 / 54) ≈ 0.0278, so a zone trimmed by this much on both sides stays inside the wedge
    // at every radius.
    double inset = std::asin(1.5 / 54);
    EXPECT_NEAR(zone->start, pi / 4 + inset, 1e-12);
    EXPECT_NEAR(zone->sweep, pi / 2 - 2 * inset, 1e-12);
    EXPECT_DOUBLE_EQ(zone->inner, 54);
    EXPECT_DOUBLE_EQ(zone->outer, 150);
}

TEST(RingArrangementBuild, EmptyAndWholeItems) {
    RingArrangement mixed = ring({1, -2, 3});
    // An item without span keeps its place in the list with an empty path and a zone of zero
    // sweep, so indices still match the weights.
    EXPECT_TRUE(mixed.items()[1].path.isEmpty());
    EXPECT_DOUBLE_EQ(mixed.items()[1].zone.asSector()->sweep, 0);

    RingArrangement one = ring({1});
    // A lone item is a whole ring with no neighbour to leave a gap to: its zone keeps the full 2π
    // with no inset, and its path is filled both at the top and at the seam straight down.
    EXPECT_EQ(*one.items()[0].zone.asSector(), (LabelSector{54, 150, -pi, 2 * pi}));
    EXPECT_TRUE(one.items()[0].path.contains(at(0, 100)));
    EXPECT_TRUE(one.items()[0].path.contains(at(pi, 100)));
    EXPECT_FALSE(one.items()[0].path.contains({0, 0}));

    // Built by count, at most twelve; none for a count under one.
    EXPECT_EQ(equal(20).count(), 12);
    // With no items there is no span to centre on, and the origin stays 0 instead of coming from a
    // division by the count.
    EXPECT_EQ(equal(-3).count(), 0);
    EXPECT_EQ(equal(-3).origin(), 0);
    // By weights there is no limit.
    EXPECT_EQ(ring(std::vector<double>(20, 1.0)).count(), 20);
}

TEST(RingArrangementFan, WidthCapAndLowerBound) {
    struct Case {
        const char* name;
        int count;
        Sweep sweep;
        int open, children;
        int shown;
        double childSweep, start;
    };
    // Six children may together take at most 0.82 of a turn, about 0.8587 each. Without the cap,
    // six children at π/3 would close the circle and the fan would have no ends.
    const double cap = 0.82 * 2 * pi / 6;
    const Case cases[] = {
        // (π/4 + ¼·(π/4 + π/4)) / 3 = π/8, above the bound 60/192
        {"eight items", 8, Sweep::full, 0, 6, 6, pi / 8, -3 * pi / 8},
        // π/3 each would make a whole turn: the cap shares 0.82 of it
        {"three items capped", 3, Sweep::full, 0, 6, 6, cap, -3 * cap},
        {"nine asked, six shown", 8, Sweep::full, 2, 9, 6, pi / 8, pi / 2 - 3 * pi / 8},
        // twelve items: (π/6 + ¼·π/3)/3 = π/12 ≈ 0.2618 is under the bound 0.3125
        {"twelve items use the bound", 12, Sweep::full, 0, 2, 2, 60.0 / 192, -60.0 / 192},
        // half ring first item: its own span stands in for the missing neighbour
        {"half ring end", 3, Sweep::upperHalf, 0, 1, 1, (pi / 3 + 0.25 * (pi / 3 + pi / 3)) / 3,
         -pi / 2 + pi / 6 - (pi / 3 + 0.25 * (pi / 3 + pi / 3)) / 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingArrangement r = equal(c.count, c.sweep, c.open, c.children);
        // The fan is optional and is read through the pointer below, so its absence has to end the
        // test here.
        ASSERT_TRUE(r.fan());
        EXPECT_EQ(r.openGroup(), c.open);
        EXPECT_EQ(r.fan()->count, c.shown);
        EXPECT_EQ(static_cast<int>(r.children().size()), c.shown);
        // The lower bound is an arc length of 60 at the fan's middle radius, (160 + 224) / 2 =
        // 192. It keeps children wide enough to hit when the ring has many narrow items.
        EXPECT_NEAR(r.fan()->childSweep, c.childSweep, 1e-12);
        // The fan is centred on its group: item 2 of 8 points at π/2, and six children of π/8
        // reach 3π/8 to each side, so the fan starts at π/8.
        EXPECT_NEAR(r.fan()->start, c.start, 1e-12);
        EXPECT_DOUBLE_EQ(r.fan()->inner, 160);
        EXPECT_DOUBLE_EQ(r.fan()->outer, 224);
    }
    EXPECT_NEAR(cap, 0.8587, 0.0001);
}

TEST(RingArrangementFan, NoFanWithoutAValidGroupAndChildren) {
    struct Case {
        const char* name;
        std::optional<int> open;
        int children;
    };
    const Case cases[] = {{"group past the items", 5, 6},
                          {"negative group", -1, 6},
                          {"no children", 1, 0},
                          {"no group", std::nullopt, 6}};
    for (const Case& c : cases) {
        RingArrangement r = equal(4, Sweep::full, c.open, c.children);
        EXPECT_FALSE(r.fan()) << c.name;
        // An index out of range or a group without children counts as nothing open. The open group
        // is cleared along with the fan, so callers never see one without the other.
        EXPECT_FALSE(r.openGroup()) << c.name;
        EXPECT_TRUE(r.children().empty()) << c.name;
    }
}

TEST(RingArrangementFan, ChildWedgesUseTheSmallerCorner) {
    RingArrangement r = equal(8, Sweep::full, 0, 6);
    for (const MenuShape& child : r.children()) {
        for (const auto& e : child.path.elements())
            if (e.kind == Path::Kind::arc && e.center.length() > 1e-9) {
                // Arcs centred on the menu centre are the inner and outer edges; the others round
                // the corners. Those use 8 here, the fan's own corner size.
                EXPECT_NEAR(e.radiusX, 8, 1e-9);
            }
        EXPECT_NEAR(child.anchor.length(), 192, 1e-9);
    }
    // The fan starts at -3π/8 and each child is π/8 wide, so the first child's middle lies π/16
    // further on, at -5π/16.
    EXPECT_NEAR(*r.children()[0].midAngle, -3 * pi / 8 + pi / 16, 1e-12);
}

TEST(RingArrangementIndex, HalfRingSnapsWithinLimitBeyondItsEnds) {
    RingArrangement r = equal(3, Sweep::upperHalf);
    struct Case {
        const char* name;
        double angle;
        std::optional<int> index;
    };
    // The open half below the ring belongs to no item, but a pointer slightly past an end still
    // counts as the end item. The pairs 0.139 and 0.141 pin the limit between them on both sides.
    const Case cases[] = {
        {"0.1 past the left end", -pi / 2 - 0.1, 0},
        {"0.139 past the left end", -pi / 2 - 0.139, 0},
        {"0.141 past the left end", -pi / 2 - 0.141, std::nullopt},
        {"0.1 past the right end", pi / 2 + 0.1, 2},
        {"0.139 past the right end", pi / 2 + 0.139, 2},
        {"0.141 past the right end", pi / 2 + 0.141, std::nullopt},
        {"straight down", pi, std::nullopt},
        {"straight up", 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(r.index(c.angle), c.index) << c.name;

    // Skips items without span at the ends too.
    RingArrangement ends = ring({0, 1, 1, 0}, Sweep::upperHalf);
    // Items 0 and 3 have no weight, so the snap has to pass over them to the nearest item that has
    // a span, 1 on the left and 2 on the right.
    EXPECT_EQ(ends.index(-pi / 2 - 0.1), 1);
    EXPECT_EQ(ends.index(pi / 2 + 0.1), 2);
}

TEST(RingArrangementIndex, ItemsWithoutSpanAreNeverFound) {
    RingArrangement mixed = ring({1, -2, 3});
    RingArrangement zero = ring({0, 0});
    // Half-degree steps cover the whole turn, including the angle where item 1 starts and ends at
    // once and could be matched by a test that counts both ends.
    for (int k = 0; k < 720; ++k) {
        double angle = k * pi / 360;
        EXPECT_NE(mixed.index(angle), 1) << angle;
        EXPECT_EQ(zero.index(angle), std::nullopt) << angle;
        // The radii stand for the hole, the ring and the space beyond it; none may yield an item
        // when all weights are zero.
        for (double radius : {40.0, 100.0, 200.0}) EXPECT_FALSE(zero.hit(at(angle, radius)).item());
    }
    // With no items there is no last or nearest item to fall back on, so the lookup must return
    // nothing.
    EXPECT_EQ(ring({}).index(0), std::nullopt);
}

TEST(RingArrangementHit, EdgesOfHoleRingAndFan) {
    // Item 0 is open with six children, so the fan covers -3π/8 to 3π/8. Probes near its middle
    // use 0.01 instead of 0, because angle 0 is the border between children 2 and 3.
    RingArrangement r = equal(8, Sweep::full, 0, 6);
    struct Case {
        const char* name;
        Point p;
        MenuHit hit;
    };
    // Both radii accept 18 of slack outside: 150 + 18 = 168 for items and 224 + 18 = 242 for
    // children. Between ring and fan the hit changes halfway, at (150 + 160) / 2 = 155. At π/2 the
    // fan has already ended, so radius 200 hits nothing.
    const Case cases[] = {
        {"exactly the hole radius", at(2, 54), MenuHit::hole()},
        {"just outside the hole", at(2, 54.001), MenuHit::itemAt(3)},
        {"exactly the slack", at(pi, 168), MenuHit::itemAt(4)},
        {"past the slack", at(pi, 168.001), MenuHit::outside()},
        {"child band starts halfway across the gap", at(0.01, 155), MenuHit::childAt(3)},
        {"before the child band", at(0.01, 154.9), MenuHit::itemAt(0)},
        {"child at the fan's outer slack", at(-3 * pi / 8 + 0.01, 242), MenuHit::childAt(0)},
        {"past the fan", at(0.01, 242.01), MenuHit::outside()},
        {"beside the fan", at(pi / 2, 200), MenuHit::outside()},
    };
    for (const Case& c : cases) EXPECT_EQ(r.hit(c.p), c.hit) << c.name;
}

TEST(RingArrangementProbe, CorridorKeepsTheGroupOpenTheHoleDoesNot) {
    RingArrangement r = equal(8, Sweep::full, 0, 6);
    std::vector<bool> flags(8, false);
    // Only item 1 is flagged as a group. Item 0 stays unflagged although it is open, to show that
    // being open is enough to report it as one.
    flags[1] = true;
    // The fan spans ±3π/8 round straight up, widened by min(0.35·π/8, 0.2) = 0.1374.
    struct Case {
        const char* name;
        Point p;
        GroupProbe probe;
    };
    // The widened range ends at 3π/8 + 0.1374 ≈ 1.32. π/4 + 0.1 ≈ 0.89 is inside it, so the
    // neighbour's outer half is a corridor for a slanted move to the fan, while its inner half
    // still selects the neighbour. π/2 ≈ 1.57 is outside and gets the ordinary answers.
    const Case cases[] = {
        {"hole", at(0, 40), GroupProbe::hole()},
        {"child", at(0.01, 200), GroupProbe::childAt(3)},
        {"open item inside the ring, flags say no", at(0, 120), GroupProbe::itemAt(0, true, 120)},
        {"open item between ring and slack", at(0, 152), GroupProbe::corridor()},
        {"neighbour's outer half within the fan", at(pi / 4 + 0.1, 110), GroupProbe::corridor()},
        {"neighbour's inner half within the fan", at(pi / 4 + 0.1, 90), GroupProbe::itemAt(1, true, 90)},
        {"neighbour outside the fan's range", at(pi / 2, 140), GroupProbe::itemAt(2, false, 140)},
        {"within the slack outside the fan's range", at(pi / 2, 160), GroupProbe::itemAt(2, false, 160)},
        {"past the slack outside the fan's range", at(pi / 2, 170), GroupProbe::outside()},
        {"past the fan but facing it", at(0, 300), GroupProbe::corridor()},
        {"far out on the other side", at(pi, 300), GroupProbe::outside()},
    };
    for (const Case& c : cases) EXPECT_EQ(r.probe(c.p, flags), c.probe) << c.name;
    // A short flag list reads as no groups.
    EXPECT_EQ(r.probe(at(pi / 2, 140), {}), GroupProbe::itemAt(2, false, 140));
}

TEST(RingArrangementBounds, HalfRingsAndEnvelopes) {
    RingArrangement full = equal(8);
    EXPECT_EQ(full.bounds(), Rect(-150, -150, 300, 300));

    // A half ring joins its wedges' boxes to the square of its hole.
    RingArrangement half = equal(3, Sweep::upperHalf);
    Rect box = half.bounds();
    EXPECT_NEAR(box.minY(), -150 + 0, 1e-6); // the middle wedge reaches straight up
    // The wedges of an upper half ring stay above the centre, so the lower edge at 54 can only
    // come from the hole's square.
    EXPECT_NEAR(box.maxY(), 54, 1e-9);
    // The gap and the rounded corner keep the wedge a little short of -150, so a bound is checked
    // here instead of an exact edge.
    EXPECT_LT(box.minX(), -140);

    struct Case {
        const char* name;
        int count;
        std::map<int, int> groups;
        Sweep sweep;
        Rect expected;
    };
    // The expected box for one open group is taken from the arrangement itself, which ties the
    // envelope to the bounds of the state it has to hold.
    const Rect withFan = equal(8, Sweep::full, 0, 6).bounds();
    const Case cases[] = {
        {"negative count, full", -3, {}, Sweep::full, Rect(-150, -150, 300, 300)},
        {"negative count, half", -3, {}, Sweep::upperHalf, Rect(-54, -54, 108, 108)},
        {"group zero open", 8, {{0, 6}}, Sweep::full, withFan},
        {"groups past the count or empty are left out", 8, {{0, 0}, {9, 6}}, Sweep::full, Rect(-150, -150, 300, 300)},
    };
    for (const Case& c : cases) {
        // The map goes from group index to child count. Entries that could not open, such as {0,
        // 0} or {9, 6} with eight items, add nothing, and a negative count falls back to the plain
        // ring or the hole's square.
        Rect got = RingArrangement::envelope(c.count, c.groups, defaults, c.sweep);
        EXPECT_TRUE(sameBox(got, c.expected)) << c.name << ": " << testing::PrintToString(got);
    }
    // Straight up falls between children 2 and 3, where the gap and rounded corners keep the fan
    // just short of 224, hence the allowance of 1.
    EXPECT_LT(withFan.minY(), -224 + 1);

    // Every state fits the envelope of all its groups.
    std::map<int, int> groups{{0, 6}, {3, 2}, {5, 6}};
    // Joining a box that already lies inside the envelope leaves it unchanged, which is how the
    // loop below checks that each open group fits.
    Rect envelope = RingArrangement::envelope(8, groups, defaults, Sweep::full);
    for (const auto& [index, children] : groups)
        EXPECT_TRUE(sameBox(envelope.united(equal(8, Sweep::full, index, children).bounds()), envelope)) << index;
}

TEST(RingMetricsJson, EveryKeyIsRequiredAndANumber) {
    RingMetrics custom = RingMetrics::sized(200, 0.5);
    EXPECT_DOUBLE_EQ(custom.innerRadius(), 100);
    EXPECT_DOUBLE_EQ(custom.gap, 3);
    Json encoded = custom.toJson();
    // The count pins the set of keys: a metric added to or dropped from the encoding has to be
    // changed here too.
    EXPECT_EQ(encoded.size(), 11u);
    EXPECT_EQ(RingMetrics::fromJson(encoded, "ring"), custom);
    EXPECT_DOUBLE_EQ(defaults.groupInner(), 160);
    EXPECT_DOUBLE_EQ(defaults.groupOuter(), 224);

    struct Case {
        const char* name;
        const char* key;
        Json value; // discarded Json: the key is removed
    };
    const Case cases[] = {
        {"popOut missing", "popOut", Json::value_t::discarded},
        {"maxGroupSweep missing", "maxGroupSweep", Json::value_t::discarded},
        {"gap as text", "gap", "3"},
        {"outerRadius null", "outerRadius", nullptr},
        {"holeRatio as bool", "holeRatio", true},
        {"groupSpread as array", "groupSpread", Json::array({1})},
    };
    for (const Case& c : cases) {
        // Each case spoils one key of an otherwise complete encoding, so the path in the error can
        // name no other key. Text and booleans must be refused, not converted: "3" is not 3 and
        // true is not 1.
        Json bad = defaults.toJson();
        if (c.value.is_discarded()) bad.erase(c.key);
        else bad[c.key] = c.value;
        // A try block is used because the error's path is checked as well as its type; reaching
        // the line after the decode means the bad value was accepted.
        try {
            RingMetrics::fromJson(bad, "ring");
            ADD_FAILURE() << c.name << " decoded";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path, std::string("ring.") + c.key) << c.name;
        }
    }
    EXPECT_THROW(RingMetrics::fromJson(Json::array(), "ring"), JsonError);
    // Parsing happens inside the expectation, so 200 nested arrays may be refused by the parser or
    // by the decoder, as long as the error is a JsonError.
    EXPECT_THROW(RingMetrics::fromJson(JsonText::parse(std::string(200, '[') + std::string(200, ']')), "ring"),
                 JsonError);
}
