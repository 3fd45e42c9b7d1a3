// test-label: menutiles
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Geometry/TileArrangement.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

using Kind = TileArrangement::Kind;

TileArrangement tiles(Kind kind, int count, std::optional<int> open = std::nullopt, int children = 0, double scale = 1,
                      std::optional<int> columns = std::nullopt) {
    return TileArrangement(kind, count, scale, open, children, columns);
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

bool sameRect(const Rect& a, const Rect& b) {
    return near(a.minX(), b.minX()) && near(a.minY(), b.minY()) && near(a.maxX(), b.maxX()) && near(a.maxY(), b.maxY());
}

bool holds(const Rect& outer, const Rect& inner) {
    return outer.minX() <= inner.minX() + 1e-9 && outer.minY() <= inner.minY() + 1e-9 &&
           outer.maxX() >= inner.maxX() - 1e-9 && outer.maxY() >= inner.maxY() - 1e-9;
}

std::string text(const Rect& r) {
    return "(" + std::to_string(r.minX()) + ", " + std::to_string(r.minY()) + ", " + std::to_string(r.width()) + ", " +
           std::to_string(r.height()) + ")";
}

// A honeycomb cell's axial coordinates back from its centre, at scale 1.
struct Axial {
    int q, r;
    bool operator==(const Axial&) const = default;
};
Axial axial(const TileArrangement::Cell& cell) {
    const double d = 48 + 3.5;
    const double q = cell.rect.midX() / (1.5 * d);
    const double r = cell.rect.midY() / (std::sqrt(3.0) * d) - q / 2;
    return {int(std::lround(q)), int(std::lround(r))};
}
int ringOf(Axial a) { return (std::abs(a.q) + std::abs(a.r) + std::abs(a.q + a.r)) / 2; }
int distance(Axial a, Axial b) { return ringOf({a.q - b.q, a.r - b.r}); }

const Kind allKinds[] = {Kind::dock, Kind::honeycomb, Kind::grid, Kind::wings, Kind::stack, Kind::cross};

} // namespace

namespace KestCore::MenuKit {
void PrintTo(const MenuHit& h, std::ostream* os) { *os << "hit(" << int(h.kind) << ", " << h.index << ")"; }
void PrintTo(const GroupProbe& p, std::ostream* os) {
    *os << "probe(" << int(p.kind) << ", " << p.index << ", " << p.isGroup << ", " << p.depth << ")";
}
} // namespace KestCore::MenuKit

TEST(TilePlans, CardRowsAndColumnsLandWhereTheyShould) {
    struct Case {
        const char* name;
        TileArrangement::Plan plan;
        std::vector<std::pair<int, Rect>> items; // index → expected box
    };
    const Case cases[] = {
        // 8 cards of 86 span −365 … 365 at top 56; a ninth narrows every card to 76.
        {"dock 8",
         TileArrangement::dock(8, std::nullopt, 0, 1, 27),
         {{0, Rect(-365, 56, 86, 78)}, {7, Rect(279, 56, 86, 78)}}},
        {"dock 9",
         TileArrangement::dock(9, std::nullopt, 0, 1, 27),
         {{0, Rect(-366, 56, 76, 78)}, {8, Rect(290, 56, 76, 78)}}},
        {"dock at scale 2", TileArrangement::dock(1, std::nullopt, 0, 2, 54), {{0, Rect(-86, 112, 172, 156)}}},
        // Rows of 3 and 2 above the pointer, row 0's bottom at −49.
        {"grid 5",
         TileArrangement::grid(5, std::nullopt, 0, 1, 27, std::nullopt),
         {{0, Rect(-191, -123, 122, 74)}, {2, Rect(69, -123, 122, 74)}, {3, Rect(-126, -205, 122, 74)}}},
        {"grid 2", TileArrangement::grid(2, std::nullopt, 0, 1, 27, std::nullopt), {{1, Rect(4, -123, 122, 74)}}},
        // Seven columns asked, four given.
        {"grid 8 columns 7",
         TileArrangement::grid(8, std::nullopt, 0, 1, 27, 7),
         {{3, Rect(134, -123, 122, 74)}, {4, Rect(-256, -205, 122, 74)}}},
        {"stack 3",
         TileArrangement::stack(3, std::nullopt, 0, 1, 27),
         {{0, Rect(51, -73, 236, 46)}, {2, Rect(51, 27, 236, 46)}}},
        // Even indices right of the pointer, odd ones left, each column centred on its own count.
        {"wings 5",
         TileArrangement::wings(5, std::nullopt, 0, 1, 27),
         {{0, Rect(45, -84, 148, 52)},
          {2, Rect(45, -26, 148, 52)},
          {4, Rect(45, 32, 148, 52)},
          {1, Rect(-193, -55, 148, 52)},
          {3, Rect(-193, 3, 148, 52)}}},
        // Up, right, down, left, then outward: item 8 is the up arm's third card.
        {"cross 9",
         TileArrangement::cross(9, std::nullopt, 0, 1, 27),
         {{0, Rect(-63, -97, 126, 54)},
          {1, Rect(43, -27, 126, 54)},
          {3, Rect(-169, -27, 126, 54)},
          {8, Rect(-63, -217, 126, 54)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [index, expected] : c.items) {
            ASSERT_LT(index, int(c.plan.items.size()));
            EXPECT_TRUE(sameRect(c.plan.items[index].rect, expected))
                << index << ": " << text(c.plan.items[index].rect) << " != " << text(expected);
        }
    }
}

TEST(TilePlans, OpenGroupsPlaceChildrenAndPushLaterItems) {
    struct Case {
        const char* name;
        TileArrangement::Plan closed, open;
        std::vector<Rect> children;
        std::vector<std::pair<int, Vector>> moved; // item → how far it moved
    };
    const Case cases[] = {
        // One row centred on the open card, 21 below it.
        {"dock",
         TileArrangement::dock(5, std::nullopt, 0, 1, 27),
         TileArrangement::dock(5, 2, 3, 1, 27),
         {Rect(-129, 155, 82, 68), Rect(-41, 155, 82, 68), Rect(47, 155, 82, 68)},
         {{3, {0, 0}}}},
        // Two children push the next row down by 2·48 + 8.
        {"stack",
         TileArrangement::stack(4, std::nullopt, 0, 1, 27),
         TileArrangement::stack(4, 1, 2, 1, 27),
         {Rect(73, 4, 214, 44), Rect(73, 52, 214, 44)},
         {{0, {0, 0}}, {2, {0, 104}}, {3, {0, 104}}}},
        // Two columns asked: three children per row all the same; rows of 3 and 2 above
        // the open card's row, and nothing to push since the open row is the last.
        {"grid 2 columns",
         TileArrangement::grid(4, std::nullopt, 0, 1, 27, 2),
         TileArrangement::grid(4, 3, 5, 1, 27, 2),
         {Rect(-108, -359, 110, 66), Rect(10, -359, 110, 66), Rect(128, -359, 110, 66), Rect(-49, -285, 110, 66),
          Rect(69, -285, 110, 66)},
         {{0, {0, 0}}, {2, {0, 0}}}},
        // A block of two child rows (J = 140) lifts the row above by J + 20.
        {"grid lifts later rows",
         TileArrangement::grid(6, std::nullopt, 0, 1, 27, std::nullopt),
         TileArrangement::grid(6, 1, 4, 1, 27, std::nullopt),
         {Rect(-173, -277, 110, 66), Rect(-55, -277, 110, 66), Rect(63, -277, 110, 66), Rect(-55, -203, 110, 66)},
         {{0, {0, 0}}, {3, {0, -160}}, {5, {0, -160}}}},
        // Left-column children lose 14 on the side facing the pointer.
        {"wings left",
         TileArrangement::wings(5, std::nullopt, 0, 1, 27),
         TileArrangement::wings(5, 1, 1, 1, 27),
         {Rect(-193, 5, 134, 46)},
         {{3, {0, 60}}, {0, {0, 0}}}},
        {"wings right",
         TileArrangement::wings(5, std::nullopt, 0, 1, 27),
         TileArrangement::wings(5, 0, 1, 1, 27),
         {Rect(59, -24, 134, 46)},
         {{2, {0, 60}}, {1, {0, 0}}}},
        // A pair across the right arm (first above), then one child on the arm; card 5 moves out.
        {"cross right",
         TileArrangement::cross(9, std::nullopt, 0, 1, 27),
         TileArrangement::cross(9, 1, 3, 1, 27),
         {Rect(181, -51, 116, 48), Rect(181, 3, 116, 48), Rect(303, -24, 116, 48)},
         {{5, {258, 0}}, {4, {0, 0}}, {8, {0, 0}}}},
        // On the up arm a pair sits left and right, the first on the left.
        {"cross up",
         TileArrangement::cross(5, std::nullopt, 0, 1, 27),
         TileArrangement::cross(5, 0, 2, 1, 27),
         {Rect(-119, -157, 116, 48), Rect(3, -157, 116, 48)},
         {{4, {0, -68}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.open.children.size(), c.children.size());
        for (size_t j = 0; j < c.children.size(); ++j)
            EXPECT_TRUE(sameRect(c.open.children[j].rect, c.children[j]))
                << j << ": " << text(c.open.children[j].rect) << " != " << text(c.children[j]);
        for (const auto& [i, by] : c.moved) {
            EXPECT_NEAR(c.open.items[i].rect.minX() - c.closed.items[i].rect.minX(), by.dx, 1e-9) << i;
            EXPECT_NEAR(c.open.items[i].rect.minY() - c.closed.items[i].rect.minY(), by.dy, 1e-9) << i;
        }
    }
}

TEST(TilePlans, HoneycombItemsTakeEvenlySpreadCells) {
    struct Case {
        int n;
        std::vector<Axial> cells;
    };
    const Case cases[] = {
        {1, {{0, -1}}},
        {3, {{0, -1}, {1, 0}, {-1, 1}}},
        {7, {{0, -1}, {1, -1}, {1, 0}, {0, 1}, {-1, 1}, {-1, 0}, {0, -2}}},
        {9, {{0, -1}, {1, -1}, {1, 0}, {0, 1}, {-1, 1}, {-1, 0}, {0, -2}, {2, 0}, {-2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const auto plan = TileArrangement::honeycomb(c.n, std::nullopt, 0, 1);
        ASSERT_EQ(plan.items.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(axial(plan.items[i]), c.cells[i]) << i;
            EXPECT_EQ(plan.items[i].hexRadius, 48.0);
        }
    }
}

TEST(TilePlans, HoneycombChildrenSearchOutwardFromTheOpenCell) {
    // Above the open top cell: straight up first, then the two diagonals in scan order.
    {
        const auto plan = TileArrangement::honeycomb(6, 0, 3, 1);
        std::vector<Axial> got;
        for (const auto& cell : plan.children) got.push_back(axial(cell));
        EXPECT_EQ(got, (std::vector<Axial>{{0, -2}, {-1, -1}, {1, -2}}));
    }
    // Every item count and open cell: children never sit on the hub or an item, always touch
    // the open cell or an earlier child, and stay between the open cell's ring and ring 4.
    for (int n = 1; n <= 18; ++n)
        for (int open = 0; open < n; ++open) {
            SCOPED_TRACE(std::to_string(n) + " items, open " + std::to_string(open));
            const auto plan = TileArrangement::honeycomb(n, open, 6, 1);
            std::vector<Axial> taken{{0, 0}};
            for (const auto& cell : plan.items) taken.push_back(axial(cell));
            const Axial parent = taken[open + 1];
            std::vector<Axial> placed;
            for (const auto& cell : plan.children) {
                const Axial a = axial(cell);
                EXPECT_EQ(std::count(taken.begin(), taken.end(), a), 0) << a.q << "," << a.r;
                bool touches = distance(a, parent) == 1;
                for (Axial p : placed) touches = touches || distance(a, p) == 1;
                EXPECT_TRUE(touches) << a.q << "," << a.r;
                EXPECT_GE(ringOf(a), ringOf(parent));
                EXPECT_LE(ringOf(a), 4);
                taken.push_back(a);
                placed.push_back(a);
            }
        }
    // A full honeycomb leaves a ring-one cell no free neighbour; with one ring-two gap (at
    // (0, 2)) only the cell beside it finds room.
    struct Case {
        int n, open;
        size_t children;
    };
    for (const Case& c : {Case{18, 0, 0}, Case{17, 0, 0}, Case{17, 3, 6}}) {
        SCOPED_TRACE(std::to_string(c.n) + " open " + std::to_string(c.open));
        EXPECT_EQ(TileArrangement::honeycomb(c.n, c.open, 6, 1).children.size(), c.children);
    }
    EXPECT_EQ(axial(TileArrangement::honeycomb(17, 3, 6, 1).children.front()), (Axial{0, 2}));
}

TEST(TileArrangementBuild, CountsAndOpenGroupsAreLimited) {
    struct Case {
        const char* name;
        Kind kind;
        int count;
        std::optional<int> open;
        int children;
        size_t items, shown;
        std::optional<int> openGroup;
    };
    const Case cases[] = {
        {"honeycomb 19", Kind::honeycomb, 19, std::nullopt, 0, 18, 0, std::nullopt},
        {"grid 17", Kind::grid, 17, std::nullopt, 0, 16, 0, std::nullopt},
        {"dock 13", Kind::dock, 13, std::nullopt, 0, 12, 0, std::nullopt},
        {"cross 40", Kind::cross, 40, std::nullopt, 0, 12, 0, std::nullopt},
        {"negative count", Kind::stack, -3, 0, 2, 0, 0, std::nullopt},
        {"nine children", Kind::dock, 5, 3, 9, 5, 6, 3},
        {"no children", Kind::dock, 5, 3, 0, 5, 0, std::nullopt},
        {"open past the items", Kind::dock, 5, 7, 3, 5, 0, std::nullopt},
        {"open below zero", Kind::grid, 5, -1, 3, 5, 0, std::nullopt},
        // The last item of a capped count is still a valid group.
        {"open the last kept item", Kind::wings, 20, 11, 2, 12, 2, 11},
        {"no room for any child", Kind::honeycomb, 18, 0, 4, 18, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = tiles(c.kind, c.count, c.open, c.children);
        EXPECT_EQ(t.items().size(), c.items);
        EXPECT_EQ(t.itemHit().size(), c.items);
        EXPECT_EQ(t.expansion().size(), c.items);
        EXPECT_EQ(t.children().size(), c.shown);
        EXPECT_EQ(t.childHit().size(), c.shown);
        EXPECT_EQ(t.openGroup(), c.openGroup);
        if (!c.openGroup) {
            EXPECT_FALSE(t.childTray());
            EXPECT_FALSE(t.corridorBox());
        }
    }
}

TEST(TileArrangementBuild, PanelsBelongToTheirKinds) {
    for (Kind kind : allKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        const bool ownsBackdrop = kind == Kind::dock || kind == Kind::stack;
        EXPECT_EQ(bool(tiles(kind, 6).backdrop()), ownsBackdrop);
        EXPECT_FALSE(tiles(kind, 0).backdrop());

        const auto open = tiles(kind, 6, 1, 3);
        ASSERT_EQ(open.children().size(), 3u);
        Rect u = Rect::null();
        for (const MenuShape& child : open.children()) u = u.united(child.frame());
        ASSERT_TRUE(open.corridorBox());
        if (kind == Kind::honeycomb) {
            // Cells count with their full boxes, wider than the rounded outlines.
            const auto plan = TileArrangement::honeycomb(6, 1, 3, 1);
            Rect cells = plan.items[1].rect;
            for (const auto& child : plan.children) cells = cells.united(child.rect);
            EXPECT_TRUE(sameRect(*open.corridorBox(), cells.inset(-10, -10)));
        } else {
            EXPECT_TRUE(sameRect(*open.corridorBox(), open.items()[1].frame().united(u).inset(-10, -10)));
        }
        if (kind == Kind::honeycomb) {
            EXPECT_FALSE(open.childTray());
        } else {
            ASSERT_TRUE(open.childTray());
            EXPECT_TRUE(sameRect(open.childTray()->boundingBox(), u.inset(-6, -6)));
        }
    }
}

TEST(TileArrangementBuild, ShapesCarryAnchorsZonesAndOutwardVectors) {
    const auto dock = tiles(Kind::dock, 1, std::nullopt, 0, 2);
    const MenuShape& card = dock.items()[0];
    EXPECT_EQ(card.anchor, (Point{0, 112 + 78}));
    EXPECT_EQ(card.outward, (Vector{0, 0}));
    EXPECT_FALSE(card.isHex);
    ASSERT_TRUE(card.zone.asRect());
    EXPECT_TRUE(sameRect(*card.zone.asRect(), Rect(-86 + 8, 112 + 8, 172 - 16, 156 - 16)));
    EXPECT_EQ(card.fold, (FoldAxis{card.anchor, {0, 1}}));

    const auto comb = tiles(Kind::honeycomb, 3);
    const MenuShape& cell = comb.items()[1]; // (1, 0): down and to the right
    EXPECT_TRUE(cell.isHex);
    EXPECT_NEAR(cell.outward.length(), 1, 1e-12);
    EXPECT_NEAR(cell.outward.dx, std::sqrt(3.0) / 2, 1e-12);
    ASSERT_TRUE(cell.zone.asRect());
    EXPECT_NEAR(cell.zone.asRect()->width(), 72, 1e-9);
    EXPECT_NEAR(cell.zone.asRect()->height(), 62.4, 1e-9);
    EXPECT_FALSE(cell.midAngle);
}

TEST(TileArrangementHit, SlackHexagonsAndTheHub) {
    struct Case {
        const char* name;
        TileArrangement arrangement;
        Point point;
        MenuHit expected;
    };
    const double combY = -std::sqrt(3.0) * 51.5; // the top cell's centre
    const Case cases[] = {
        // Dock card 0 spans −227 … −141; slack 3·s + 1.
        {"inside the slack", tiles(Kind::dock, 5), {-230.9, 95}, MenuHit::itemAt(0)},
        {"past the slack", tiles(Kind::dock, 5), {-231.1, 95}, MenuHit::outside()},
        {"slack at scale 2", tiles(Kind::dock, 5, std::nullopt, 0, 2), {-454 - 6.9, 190}, MenuHit::itemAt(0)},
        {"past it at scale 2", tiles(Kind::dock, 5, std::nullopt, 0, 2), {-454 - 7.1, 190}, MenuHit::outside()},
        // The hexagon's hit area reaches 3 beyond its radius of 48 (its points face sideways).
        {"hexagon grown by 3", tiles(Kind::honeycomb, 1), {50.5, combY}, MenuHit::itemAt(0)},
        {"beyond the grown hexagon", tiles(Kind::honeycomb, 1), {51.5, combY}, MenuHit::outside()},
        // Without a hub outline the hole is the hub circle and 4 more.
        {"hub circle + 4", tiles(Kind::dock, 5), {0, 31}, MenuHit::hole()},
        {"just past it", tiles(Kind::dock, 5), {0, 31.01}, MenuHit::outside()},
        {"hub + 4 at scale 2", tiles(Kind::grid, 5, std::nullopt, 0, 2), {-62, 0}, MenuHit::hole()},
        // The honeycomb's hub hexagon has its flat top 35.75 above the centre: the circle
        // rule would call 37 a hole, the hexagon does not.
        {"inside the hub hexagon", tiles(Kind::honeycomb, 6), {0, -35}, MenuHit::hole()},
        {"outside the hub hexagon", tiles(Kind::honeycomb, 6), {0, -37}, MenuHit::outside()},
        {"a child before its parent", tiles(Kind::dock, 5, 2, 3), {0, 189}, MenuHit::childAt(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.arrangement.hit(c.point), c.expected);
    }
}

TEST(TileArrangementHit, CorridorBoxIsHalfOpenAndFacesTheChildren) {
    // Dock of 5, item 2 open with 3 children: the box runs −139 … 139 across, 46 … 233 down,
    // and the open card's centre is at y 95.
    const auto t = tiles(Kind::dock, 5, 2, 3);
    ASSERT_TRUE(t.corridorBox());
    EXPECT_TRUE(sameRect(*t.corridorBox(), Rect(-139, 46, 278, 187)));
    struct Case {
        Point point;
        bool inside;
    };
    const Case cases[] = {
        {{-139, 150}, true},     {{138.999, 150}, true}, {{139, 150}, false},
        {{0, 232.999}, true},    {{0, 233}, false},      {{-100, 95}, true}, // level with the centre counts
        {{-100, 94.999}, false}, {{-140, 150}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(t.inCorridor(c.point), c.inside) << c.point.x << "," << c.point.y;

    // Grid children lie above: the box's top edge belongs to it.
    const auto g = tiles(Kind::grid, 3, 0, 2);
    ASSERT_TRUE(g.corridorBox());
    const Rect box = *g.corridorBox();
    EXPECT_TRUE(g.inCorridor({box.midX(), box.minY()}));
    EXPECT_FALSE(g.inCorridor({box.midX(), box.minY() - 0.001}));
    EXPECT_FALSE(tiles(Kind::grid, 3).inCorridor({box.midX(), box.minY()}));
}

TEST(TileArrangementHit, ProbesMeasureDepthTowardTheChildren) {
    const auto dock = tiles(Kind::dock, 5, 2, 3);
    const std::vector<bool> groups{false, true};
    struct Case {
        const char* name;
        const TileArrangement& arrangement;
        Point point;
        GroupProbe expected;
    };
    const auto grid = tiles(Kind::grid, 3);
    const Case cases[] = {
        // Item 1 inside the corridor box, below the open card's centre: on the way to the children.
        {"neighbour in the corridor", dock, {-60, 100}, GroupProbe::corridor()},
        {"neighbour above the centre", dock, {-60, 90}, GroupProbe::itemAt(1, true, -5)},
        {"open item", dock, {10, 120}, GroupProbe::itemAt(2, true, 25)},
        {"open item's far side", dock, {10, 60}, GroupProbe::itemAt(2, true, -35)},
        {"gap toward the children", dock, {0, 145}, GroupProbe::corridor()},
        {"child", dock, {-88, 189}, GroupProbe::childAt(0)},
        {"hub", dock, {0, 0}, GroupProbe::hole()},
        {"far away", dock, {0, 600}, GroupProbe::outside()},
        {"no flag for item 4", dock, {184, 100}, GroupProbe::itemAt(4, false, 5)},
        // Grid cards open upward, so moving up deepens.
        {"grid depth upward", grid, {-65, -100}, GroupProbe::itemAt(0, false, -(-100 + 86))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.arrangement.probe(c.point, groups), c.expected);
    }
}

TEST(TileArrangementBounds, HoldPanelsAndShapesButNotHitAreas) {
    const auto one = tiles(Kind::dock, 1);
    // The hub square above, the backdrop (card grown by 7) below and beside.
    EXPECT_TRUE(sameRect(one.bounds(), Rect(-50, -27, 100, 56 + 78 + 7 + 27)));
    const auto none = tiles(Kind::cross, 0);
    EXPECT_TRUE(sameRect(none.bounds(), Rect(-27, -27, 54, 54)));
    const auto comb = tiles(Kind::honeycomb, 0);
    // The hub hexagon's rounded points reach past the hub square.
    EXPECT_LT(comb.bounds().minX(), -0.74 * 48 - 1);
    EXPECT_GT(comb.bounds().minX(), -0.86 * 48);
    const auto grid = tiles(Kind::grid, 1);
    EXPECT_NEAR(grid.bounds().minX(), -61, 1e-9); // the card, not its 5-point slack

    // The envelope holds every state it was asked about.
    for (Kind kind : allKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        std::map<int, int> groups;
        for (int i = 0; i < 9; ++i) groups[i] = 6;
        groups[40] = 6; // beyond the items: ignored
        const Rect envelope = TileArrangement::envelope(kind, 9, groups, 1);
        Rect joined = tiles(kind, 9).bounds();
        for (int i = 0; i < 9; ++i) {
            const Rect b = tiles(kind, 9, i, 6).bounds();
            EXPECT_TRUE(holds(envelope, b)) << i;
            joined = joined.united(b);
        }
        EXPECT_TRUE(sameRect(envelope, joined));
        EXPECT_TRUE(sameRect(TileArrangement::envelope(kind, 9, {{2, 0}}, 1), tiles(kind, 9).bounds()));
    }
}

TEST(TileKind, RawValuesAreTheLowerCaseNames) {
    std::vector<std::string> names;
    for (Kind kind : allCases<Kind>()) names.emplace_back(rawValue(kind));
    EXPECT_EQ(names, (std::vector<std::string>{"dock", "honeycomb", "grid", "wings", "stack", "cross"}));
    EXPECT_EQ(fromRawValue<Kind>("honeycomb"), Kind::honeycomb);
    EXPECT_FALSE(fromRawValue<Kind>("Honeycomb"));
    EXPECT_FALSE(fromRawValue<Kind>("radial"));
}

TEST(MenuArrangementsFactory, LayoutsGoToRingsOrTiles) {
    const RingMetrics ring;
    struct Case {
        CursorLayout layout;
        std::optional<Kind> kind;
    };
    const Case cases[] = {{CursorLayout::radial, std::nullopt},       {CursorLayout::dock, Kind::dock},
                          {CursorLayout::honeycomb, Kind::honeycomb}, {CursorLayout::grid, Kind::grid},
                          {CursorLayout::wings, Kind::wings},         {CursorLayout::stack, Kind::stack},
                          {CursorLayout::fan, std::nullopt},          {CursorLayout::cross, Kind::cross}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.layout)));
        EXPECT_EQ(MenuArrangements::tileKind(c.layout), c.kind);
        const auto made = MenuArrangements::make(c.layout, {3, 1, 1}, ring, 1.5, 0, 2, 1);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->items().size(), 3u);
        EXPECT_EQ(made->children().size(), 2u);
        if (c.kind) {
            const auto* tile = dynamic_cast<const TileArrangement*>(made.get());
            ASSERT_TRUE(tile);
            EXPECT_EQ(tile->kind(), *c.kind);
            EXPECT_EQ(tile->scale(), 1.5);
        } else {
            const auto* r = dynamic_cast<const RingArrangement*>(made.get());
            ASSERT_TRUE(r);
            EXPECT_EQ(r->sweepKind(),
                      c.layout == CursorLayout::fan ? RingArrangement::Sweep::upperHalf : RingArrangement::Sweep::full);
            EXPECT_NEAR(r->spans()[0], 3 * r->spans()[1], 1e-12); // rings keep the weights
        }
    }

    // Tiles count the weights only: three equal rows.
    const auto stack = MenuArrangements::make(CursorLayout::stack, {3, 1, 1}, ring, 1, std::nullopt, 0);
    for (const MenuShape& row : stack->items()) EXPECT_NEAR(row.frame().width(), 236, 1e-9);
    // The column setting reaches the grid only.
    const auto grid =
        MenuArrangements::make(CursorLayout::grid, std::vector<double>(4, 1), ring, 1, std::nullopt, 0, 1);
    EXPECT_NEAR(grid->bounds().width(), 122, 1e-9);

    for (CursorLayout layout : allCases<CursorLayout>()) {
        SCOPED_TRACE(std::string(rawValue(layout)));
        const std::map<int, int> groups{{1, 4}, {5, 6}};
        const Rect envelope = MenuArrangements::envelope(layout, 6, groups, ring, 1.25, 2);
        const Rect expected =
            MenuArrangements::tileKind(layout)
                ? TileArrangement::envelope(*MenuArrangements::tileKind(layout), 6, groups, 1.25, 2)
                : RingArrangement::envelope(6, groups, ring,
                                            layout == CursorLayout::fan ? RingArrangement::Sweep::upperHalf
                                                                        : RingArrangement::Sweep::full);
        EXPECT_TRUE(sameRect(envelope, expected)) << text(envelope) << " != " << text(expected);
    }
}

TEST(TileArrangementMeasures, EveryTargetIsAtLeastTheMinimum) {
    // At scale 1 each card and cell, and each child, is wider and taller than a fingertip target.
    for (Kind kind : allKinds)
        for (int open = 0; open < 3; ++open) {
            const auto t = tiles(kind, 12, open, 6);
            for (const auto* list : {&t.items(), &t.children()})
                for (const MenuShape& shape : *list) {
                    EXPECT_GE(shape.frame().width(), TileArrangement::minimumTarget) << rawValue(kind);
                    EXPECT_GE(shape.frame().height(), TileArrangement::minimumTarget) << rawValue(kind);
                }
        }
}
