/*
 * Lays out menu cells round a hub at the origin in one of six patterns, then answers which cell a
 * point is on. The constructor clamps the counts, lets one layout function fill a Plan, and turns
 * its cells into shapes and hit paths. Layout functions index the open item unchecked, so they
 * rely on the constructor to pass only a valid one. Shapes, hit paths and expansion directions
 * share the item index, which hit(), depth() and probe() depend on. Y grows downward, and layout
 * lengths scale with s.
 */
#include "KestCore/MenuKit/Geometry/TileArrangement.hpp"
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <tuple>

namespace KestCore::MenuKit {

namespace {

using Cell = TileArrangement::Cell;

// Where the first of k boxes of extent e, gap g apart, starts when the row is centred on 0.
double centredStart(int k, double e, double g) { return -(k * e + (k - 1) * g) / 2; }

Point centre(const Rect& r) { return {r.midX(), r.midY()}; }

Rect box(Point c, double width, double height) { return Rect(c.x - width / 2, c.y - height / 2, width, height); }

// An empty list gives Rect::null(), which stack() passes on to united() when no group is open.
Rect unionOf(const std::vector<Cell>& cells) {
    Rect u = Rect::null();
    for (const Cell& cell : cells) u = u.united(cell.rect);
    return u;
}

Path rectPath(const Rect& r) {
    Path path;
    path.moveTo({r.minX(), r.minY()});
    path.lineTo({r.maxX(), r.minY()});
    path.lineTo({r.maxX(), r.maxY()});
    path.lineTo({r.minX(), r.maxY()});
    path.close();
    return path;
}

double dot(Vector a, Vector b) { return a.dx * b.dx + a.dy * b.dy; }

// Axial hexagon coordinates.
struct Hex {
    // The third hexagon coordinate is -q - r and is not stored. One step in r moves straight down;
    // one step in q moves a column right and half a cell down.
    int q = 0;
    int r = 0;
    bool operator==(const Hex&) const = default;
};

// Steps from the hub cell: {1, -2} gives (1 + 2 + 1) / 2 = 2. The distance between two cells is
// the ring of their difference.
int ring(Hex h) { return (std::abs(h.q) + std::abs(h.r) + std::abs(h.q + h.r)) / 2; }
int hexDistance(Hex a, Hex b) { return ring({a.q - b.q, a.r - b.r}); }

// Both tables run clockwise from the cell straight above the hub. honeycomb() picks cells by
// position, so their order decides where items land.
constexpr Hex ringOne[6] = {{0, -1}, {1, -1}, {1, 0}, {0, 1}, {-1, 1}, {-1, 0}};
constexpr Hex ringTwo[12] = {{0, -2}, {1, -2}, {2, -2}, {2, -1}, {2, 0},  {1, 1},
                             {0, 2},  {-1, 2}, {-2, 2}, {-2, 1}, {-2, 0}, {-1, -1}};

} // namespace

TileArrangement::Plan TileArrangement::dock(int n, std::optional<int> open, int c, double s, double hub) {
    Plan plan;
    const double w = (n < 9 ? 86 : 76) * s, h = 78 * s, gap = 6 * s;
    // Three items of width 86 with gap 6 take 270, so the row starts at -135, all times s.
    const double x0 = centredStart(n, w, gap), top = 7 * s + hub + 22 * s;
    for (int i = 0; i < n; ++i) plan.items.push_back({Rect(x0 + i * (w + gap), top, w, h), 14 * s, std::nullopt});
    // The items form a single row, so the first and last cells span it. Both need n to be at least
    // 1.
    if (n >= 1)
        plan.backdrop =
            MenuPaths::card(plan.items.front().rect.united(plan.items.back().rect).inset(-7 * s, -7 * s), 20 * s);

    if (open && c > 0) {
        const Rect& parent = plan.items[*open].rect;
        const double cw = 82 * s, ch = 68 * s;
        for (int j = 0; j < c; ++j) {
            const int row = j / 6, inRow = std::min(6, c - row * 6);
            const double x = parent.midX() + centredStart(inRow, cw, gap) + (j % 6) * (cw + gap);
            // The backdrop reaches 7 * s below the parent and the child tray 6 * s above the
            // children, which leaves 8 * s between the two.
            const double y = parent.maxY() + 21 * s + row * (ch + gap);
            plan.children.push_back({Rect(x, y, cw, ch), 13 * s, std::nullopt});
        }
    }
    plan.expansion.assign(n, {0, 1});
    // Half the gap plus 1, so grown hit areas of neighbours overlap slightly and leave no dead
    // strip. In the overlap the lower index wins, since hit() takes the first match. The other
    // rectangular layouts follow the same rule.
    plan.slack = 3 * s + 1;
    return plan;
}

TileArrangement::Plan TileArrangement::stack(int n, std::optional<int> open, int c, double s, double hub) {
    Plan plan;
    const double left = 6 * s + hub + 18 * s;
    // Centred on the items alone. Opening a group therefore leaves the parent and the rows above
    // it in place and pushes only later rows down.
    double y = centredStart(n, 46 * s, 4 * s);
    for (int i = 0; i < n; ++i) {
        plan.items.push_back({Rect(left, y, 236 * s, 46 * s), 10 * s, std::nullopt});
        y += 46 * s + 4 * s;
        if (open == i && c > 0) {
            for (int j = 0; j < c; ++j) {
                // The indent of 22 and the width of 214 add up to the item width of 236, so right
                // edges line up.
                plan.children.push_back({Rect(left + 22 * s, y + 2 * s, 214 * s, 44 * s), 10 * s, std::nullopt});
                y += 44 * s + 4 * s;
            }
            // Leaves 10 * s between the last child and the next item, of which the child tray
            // takes 6 * s.
            y += 8 * s;
        }
    }
    if (n >= 1)
        plan.backdrop =
            MenuPaths::card(unionOf(plan.items).united(unionOf(plan.children)).inset(-6 * s, -6 * s), 16 * s);
    plan.expansion.assign(n, {0, 1});
    plan.slack = 2 * s + 1;
    return plan;
}

TileArrangement::Plan TileArrangement::grid(int n, std::optional<int> open, int c, double s, double hub,
                                            std::optional<int> columns) {
    Plan plan;
    const int asked = columns ? *columns : (n <= 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4);
    const int k = std::clamp(asked, 1, 4);
    // Children sit three to a row when fewer than three columns are asked for, otherwise as many
    // as the items do.
    const int perRow = asked < 3 ? 3 : k;
    // Rounds up: seven items in three columns take (7 + 2) / 3 = 3 rows.
    const int rows = (n + k - 1) / k;
    const double w = 122 * s, h = 74 * s, gap = 8 * s;
    const double cw = 110 * s, ch = 66 * s;

    // The lower edge of the next row. Rows are stacked upward, so row 0 is the one nearest the
    // hub.
    double bottom = -(hub + 22 * s);
    const int openRow = open && c > 0 ? *open / k : -1;
    for (int r = 0; r < rows; ++r) {
        const int first = r * k, last = std::min((r + 1) * k, n);
        const double x0 = centredStart(last - first, w, gap), top = bottom - h;
        for (int i = first; i < last; ++i)
            plan.items.push_back({Rect(x0 + (i - first) * (w + gap), top, w, h), 14 * s, std::nullopt});
        bottom = top - gap;
        if (r == openRow) {
            const int childRows = (c + perRow - 1) / perRow;
            const double block = childRows * ch + (childRows - 1) * gap;
            // The block of children goes between the open row and the row above it, with 14 * s
            // free on both sides. Five children in rows of three make a block of 2 * 66 + 8 = 140,
            // times s.
            const double blockTop = top - 14 * s - block;
            const double mid = plan.items[*open].rect.midX();
            for (int j = 0; j < c; ++j) {
                const int row = j / perRow, inRow = std::min(perRow, c - row * perRow);
                const double x = mid + centredStart(inRow, cw, gap) + (j % perRow) * (cw + gap);
                plan.children.push_back({Rect(x, blockTop + row * (ch + gap), cw, ch), 13 * s, std::nullopt});
            }
            bottom -= block + 20 * s;
        }
    }
    // Upward, because the children open above their parent here.
    plan.expansion.assign(n, {0, -1});
    plan.slack = 4 * s + 1;
    return plan;
}

TileArrangement::Plan TileArrangement::wings(int n, std::optional<int> open, int c, double s, double hub) {
    Plan plan;
    const double w = 148 * s, h = 52 * s, gap = 6 * s;
    // Sized in advance because each pass fills every second index.
    plan.items.resize(n);
    // The right column holds the even indices, the left one the odd ones.
    for (int side = 0; side < 2; ++side) {
        // Five items put three on the right and two on the left.
        const int count = side == 0 ? (n + 1) / 2 : n / 2;
        const double left = side == 0 ? hub + 18 * s : -(hub + 18 * s) - w;
        double y = centredStart(count, h, gap);
        for (int i = side; i < n; i += 2) {
            plan.items[i] = {Rect(left, y, w, h), 12 * s, std::nullopt};
            y += h + gap;
            if (open == i && c > 0) {
                // Narrower by 14 on the side facing the pointer.
                const double x = side == 0 ? left + 14 * s : left;
                for (int j = 0; j < c; ++j) {
                    plan.children.push_back({Rect(x, y + 2 * s, w - 14 * s, 46 * s), 11 * s, std::nullopt});
                    y += 46 * s + gap;
                }
                y += 8 * s;
            }
        }
    }
    plan.expansion.assign(n, {0, 1});
    plan.slack = 3 * s + 1;
    return plan;
}

TileArrangement::Plan TileArrangement::cross(int n, std::optional<int> open, int c, double s, double hub) {
    Plan plan;
    constexpr Vector arms[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const double w = 126 * s, h = 54 * s, gap = 6 * s;
    const double cw = 116 * s, ch = 48 * s;
    // The next free distance from the centre along each arm. Items take the arms in turn, so item
    // 4 is the second one on the up arm.
    double u[4];
    std::fill(std::begin(u), std::end(u), hub + 16 * s);
    for (int i = 0; i < n; ++i) {
        const int arm = i % 4;
        const Vector dir = arms[arm];
        const bool upright = arm % 2 == 0; // the up and down arms
        const double extent = upright ? h : w;
        plan.items.push_back({box(Point{0, 0} + dir * (u[arm] + extent / 2), w, h), 12 * s, std::nullopt});
        plan.expansion.push_back(dir);
        u[arm] += extent + gap;
        if (open == i && c > 0) {
            const double rowExtent = upright ? ch : cw;
            // Across the arm: to the right on the up and down arms, downward on the others.
            const Vector across = upright ? Vector{1, 0} : Vector{0, 1};
            const double half = (upright ? cw + gap : ch + gap) / 2;
            // u already includes one gap after the parent, so the first child row starts two gaps
            // away.
            double at = u[arm] + gap;
            for (int j = 0; j < c; j += 2) {
                const Point mid = Point{0, 0} + dir * (at + rowExtent / 2);
                if (j + 1 < c) {
                    plan.children.push_back({box(mid - across * half, cw, ch), 11 * s, std::nullopt});
                    plan.children.push_back({box(mid + across * half, cw, ch), 11 * s, std::nullopt});
                } else {
                    plan.children.push_back({box(mid, cw, ch), 11 * s, std::nullopt});
                }
                at += rowExtent + gap;
            }
            // Moves later items on this arm outward past the children; the other arms stay as they
            // are.
            u[arm] = at + 8 * s;
        }
    }
    plan.slack = 3 * s + 1;
    return plan;
}

TileArrangement::Plan TileArrangement::honeycomb(int n, std::optional<int> open, int c, double s) {
    Plan plan;
    // R is the drawn hexagon's radius and d the one used for spacing. The difference of 3.5 * s
    // leaves about 6 * s between facing sides.
    const double R = 48 * s, d = R + 3.5 * s;
    auto centreOf = [&](Hex h) { return Point{1.5 * d * h.q, std::sqrt(3.0) * d * (h.q / 2.0 + h.r)}; };
    auto cellOf = [&](Hex h) {
        const Point p = centreOf(h);
        // The box round a hexagon with flat top and bottom, whose half height is 0.866 of its
        // radius.
        return Cell{Rect(p.x - R, p.y - 0.866 * R, 2 * R, 1.732 * R), 9 * s, R};
    };

    std::vector<Hex> cells;
    // Up to five items are spread over the inner ring. From six on that ring is full and the rest
    // go to the outer one.
    if (n <= 5) {
        for (int slot : evenly(n, 6)) cells.push_back(ringOne[slot]);
    } else {
        cells.assign(std::begin(ringOne), std::end(ringOne));
        for (int slot : evenly(n - 6, 12)) cells.push_back(ringTwo[slot]);
    }
    for (Hex h : cells) {
        plan.items.push_back(cellOf(h));
        const Point p = centreOf(h);
        const double len = std::max(p.length(), 1.0);
        plan.expansion.push_back({p.x / len, p.y / len});
    }
    plan.hubPath = MenuPaths::hexagon({0, 0}, 0.86 * R, 10 * s);
    plan.hubRadius = 0.74 * R;

    if (open && c > 0) {
        const Hex parent = cells[*open];
        // Children are never placed on a ring nearer the hub than their parent's.
        const int target = ring(parent);
        const double facing = MenuAngle::angle(centreOf(parent));
        std::vector<Hex> taken = cells;
        taken.push_back({0, 0});
        std::vector<Hex> placed;
        auto isTaken = [&](Hex h) { return std::find(taken.begin(), taken.end(), h) != taken.end(); };
        // Each pass places the single best free cell, and that cell then counts as taken and as a
        // possible neighbour for the next.
        while (static_cast<int>(placed.size()) < c) {
            std::optional<Hex> best;
            std::tuple<int, int, double> bestKey;
            for (int q = -5; q <= 5; ++q)
                for (int r = -5; r <= 5; ++r) {
                    const Hex h{q, r};
                    if (isTaken(h) || ring(h) < target || ring(h) > 4) continue;
                    // A child must touch the parent or an earlier child, so the group stays
                    // connected.
                    bool touches = hexDistance(h, parent) == 1;
                    for (Hex p : placed) touches = touches || hexDistance(h, p) == 1;
                    if (!touches) continue;
                    // Compared in order: steps from the parent, then ring, then the angle away
                    // from the parent's direction. With six items and the top one open, the first
                    // child goes to {0, -2}, straight above it.
                    const std::tuple<int, int, double> key{
                        hexDistance(h, parent), ring(h),
                        std::fabs(MenuAngle::delta(facing, MenuAngle::angle(centreOf(h))))};
                    // Strictly smaller only: among equals the first scanned stays.
                    if (!best || key < bestKey) best = h, bestKey = key;
                }
            // With no free cell left, the group shows fewer children than asked for.
            if (!best) break;
            placed.push_back(*best);
            taken.push_back(*best);
            plan.children.push_back(cellOf(*best));
        }
    }
    return plan;
}

namespace {

// The honeycomb limit is the 6 + 12 cells of its two tables; a larger count would have no cell to
// go to.
int itemLimit(TileArrangement::Kind kind) {
    switch (kind) {
    case TileArrangement::Kind::honeycomb: return 18;
    case TileArrangement::Kind::grid: return 16;
    default: return 12;
    }
}

MenuShape cellShape(const Cell& cell, bool radiates, double s) {
    const Point c = centre(cell.rect);
    MenuShape shape;
    if (cell.hexRadius) {
        const double R = *cell.hexRadius;
        shape.path = MenuPaths::hexagon(c, R, 9 * s);
        shape.zone = LabelZone::rect(box(c, 1.5 * R, 1.3 * R));
        shape.isHex = true;
    } else {
        shape.path = MenuPaths::card(cell.rect, cell.corner);
        shape.zone = LabelZone::rect(cell.rect.inset(4 * s, 4 * s));
    }
    shape.anchor = c;
    const double len = c.length();
    // Only honeycomb cells get a direction away from the hub. The length test avoids dividing by 0
    // for a cell centred on the origin.
    shape.outward = radiates && len > 0 ? Vector{c.x / len, c.y / len} : Vector{0, 0};
    shape.fold = FoldAxis{c, {0, 1}};
    return shape;
}

Path hitArea(const Cell& cell, double slack, double s) {
    // Hexagons ignore slack. Growing by 3 * s stays under the 3.5 * s of the spacing radius, so
    // neighbouring hit areas do not overlap.
    if (cell.hexRadius) return MenuPaths::hexagon(centre(cell.rect), *cell.hexRadius + 3 * s, 0);
    return rectPath(cell.rect.inset(-slack, -slack));
}

} // namespace

TileArrangement::TileArrangement(Kind kind, int count, double scale, std::optional<int> openGroup, int childCount,
                                 std::optional<int> gridColumns)
    : kind_(kind), scale_(scale) {
    const double s = scale;
    const double hub = 27 * s;
    const int n = std::clamp(count, 0, itemLimit(kind));
    // Checked against the clamped n, not count: in a dock of 15, item 13 is not laid out and
    // cannot open. A c of 0 also clears open below.
    const int c = openGroup && *openGroup >= 0 && *openGroup < n ? std::clamp(childCount, 0, 6) : 0;
    const std::optional<int> open = c > 0 ? openGroup : std::nullopt;

    Plan plan;
    switch (kind) {
    case Kind::dock: plan = dock(n, open, c, s, hub); break;
    case Kind::honeycomb: plan = honeycomb(n, open, c, s); break;
    case Kind::grid: plan = grid(n, open, c, s, hub, gridColumns); break;
    case Kind::wings: plan = wings(n, open, c, s, hub); break;
    case Kind::stack: plan = stack(n, open, c, s, hub); break;
    case Kind::cross: plan = cross(n, open, c, s, hub); break;
    }

    const bool radiates = kind == Kind::honeycomb;
    for (const Cell& cell : plan.items) {
        items_.push_back(cellShape(cell, radiates, s));
        itemHit_.push_back(hitArea(cell, plan.slack, s));
    }
    for (const Cell& cell : plan.children) {
        children_.push_back(cellShape(cell, radiates, s));
        childHit_.push_back(hitArea(cell, plan.slack, s));
    }

    // A group whose plan found no room for a single child shows nothing and counts as closed.
    if (open && !plan.children.empty()) {
        openGroup_ = open;
        const Rect u = unionOf(plan.children);
        if (kind != Kind::honeycomb) childTray_ = MenuPaths::card(u.inset(-6 * s, -6 * s), 16 * s);
        // Covers the parent, its children and the space between, so it may also cover parts of
        // other items. inCorridor() and probe() narrow it down.
        corridorBox_ = plan.items[*open].rect.united(u).inset(-10 * s, -10 * s);
    }
    // Only the honeycomb plan sets its own hub radius and path.
    hubRadius_ = plan.hubRadius.value_or(hub);
    hubPath_ = std::move(plan.hubPath);
    backdrop_ = std::move(plan.backdrop);
    expansion_ = std::move(plan.expansion);

    // Starts from the hub square, so an empty menu still has bounds.
    bounds_ = Rect(-hubRadius_, -hubRadius_, 2 * hubRadius_, 2 * hubRadius_);
    for (const auto* panel : {&hubPath_, &backdrop_, &childTray_})
        if (*panel) bounds_ = bounds_.united((*panel)->boundingBox());
    for (const MenuShape& shape : items_) bounds_ = bounds_.united(shape.frame());
    for (const MenuShape& shape : children_) bounds_ = bounds_.united(shape.frame());
}

Rect TileArrangement::envelope(Kind kind, int count, const std::map<int, int>& groups, double scale,
                               std::optional<int> gridColumns) {
    Rect box = TileArrangement(kind, count, scale, std::nullopt, 0, gridColumns).bounds();
    for (const auto& [index, children] : groups)
        if (index < count && children > 0)
            box = box.united(TileArrangement(kind, count, scale, index, children, gridColumns).bounds());
    return box;
}

// Signed distance from the item's centre along its expansion direction. In a dock, a point 20
// below the centre gives 20 and one above it gives a negative depth.
double TileArrangement::depth(int item, Point p) const { return dot(p - items_[item].anchor, expansion_[item]); }

bool TileArrangement::inCorridor(Point p) const {
    if (!openGroup_ || !corridorBox_ || !corridorBox_->contains(p)) return false;
    // Only the half of the box from the parent's centre toward the children counts, so moving back
    // past the centre leaves the corridor.
    return depth(*openGroup_, p) >= 0;
}

MenuHit TileArrangement::hit(Point p) const {
    // The honeycomb tests its drawn hexagon; other layouts use a circle 4 * s wider than the hub.
    if (hubPath_ ? hubPath_->contains(p) : p.length() <= hubRadius_ + 4 * scale_) return MenuHit::hole();
    // Children go before items, so a child wins wherever the hit areas overlap.
    for (size_t i = 0; i < childHit_.size(); ++i)
        if (childHit_[i].contains(p)) return MenuHit::childAt(static_cast<int>(i));
    for (size_t i = 0; i < itemHit_.size(); ++i)
        if (itemHit_[i].contains(p)) return MenuHit::itemAt(static_cast<int>(i));
    return MenuHit::outside();
}

GroupProbe TileArrangement::probe(Point p, const std::vector<bool>& isGroup) const {
    const MenuHit h = hit(p);
    switch (h.kind) {
    case MenuHit::Kind::child: return GroupProbe::childAt(h.index);
    case MenuHit::Kind::hole: return GroupProbe::hole();
    case MenuHit::Kind::outside: return inCorridor(p) ? GroupProbe::corridor() : GroupProbe::outside();
    case MenuHit::Kind::item: break;
    }
    const int i = h.index;
    // Tested before the corridor, which covers half of the parent, so the parent reports itself
    // and its depth.
    if (openGroup_ == i) return GroupProbe::itemAt(i, true, depth(i, p));
    // Another item lying in the corridor does not take over while the pointer crosses it toward
    // the children.
    if (inCorridor(p)) return GroupProbe::corridor();
    // Items beyond the end of isGroup count as plain items.
    const bool group = i < static_cast<int>(isGroup.size()) && isGroup[i];
    return GroupProbe::itemAt(i, group, depth(i, p));
}

} // namespace KestCore::MenuKit
