/*
 * Lays out sketch tiles for the cursor layouts around a hub at the origin, and splits a longer
 * list of items into pages of them. regions places up to the layout's maximum, and bounds boxes
 * the result together with the hub. CursorPages settles its capacity first, then measures a box
 * that covers both a full and a short last page; page selects the items that range and regions
 * return, and advance moves it within the page count.
 */
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace KestCore::MenuKit {

namespace {

constexpr double pi = std::numbers::pi;

struct LayoutFacts {
    std::string_view caption;
    int suggested, least, most;
};

// In the order of the cases.
constexpr std::array<LayoutFacts, 8> facts{{
    {"원형 메뉴", 8, 3, 12},
    {"가로형 독", 5, 3, 12},
    {"육각형 벌집", 6, 3, 18},
    {"카드 그리드", 9, 1, 16},
    {"좌우 날개", 8, 3, 12},
    {"세로 리스트", 7, 3, 12},
    {"부채꼴 메뉴", 5, 3, 12},
    {"십자형 메뉴", 4, 3, 12},
}};

// The enum value is the row index, so a layout added to the enum needs its row at the same
// position.
const LayoutFacts& factsOf(CursorLayout layout) { return facts[static_cast<std::size_t>(layout)]; }

MenuRegion card(Rect rect, double corner, Point label, double textWidth) {
    Path path;
    path.addRoundedRect(rect, corner, corner);
    return {std::move(path), label, textWidth};
}

// An annular sector around angle a, trimmed by a hair on each side so neighbours never touch.
MenuRegion sector(double a, double step, double inner, double outer) {
    const double from = a - step / 2 + 0.008;
    const double to = a + step / 2 - 0.008;
    Path path;
    // Out along the outer arc and back along the inner one in the opposite direction, so the
    // closed path is a band and not a full wedge.
    path.addArc({}, outer, MenuAngle::cg(from), MenuAngle::cg(to), false);
    path.addArc({}, inner, MenuAngle::cg(to), MenuAngle::cg(from), true);
    path.close();
    const double middle = (inner + outer) / 2;
    // The text gets the chord at the middle radius less 3, at least 34, but not more than the
    // band's depth less 5. Eight radial items have radii 39.2 and 112, so the chord is about 57.9
    // and the width 54.9. Capping the step at pi keeps a single full-circle sector from getting a
    // chord of 0.
    const double width = std::min(std::max(2 * middle * std::sin(std::min(step, pi) / 2) - 3, 34.0), outer - inner - 5);
    return {std::move(path), MenuAngle::point(a, middle), width};
}

struct Axial {
    int q, r;
};
// Both rings run clockwise, this one from the upper left cell and ringTwo from the cell straight
// above the hub. evenly picks indices, so this order decides where a partly filled ring has its
// tiles.
constexpr std::array<Axial, 6> ringOne{{{0, -1}, {1, -1}, {1, 0}, {0, 1}, {-1, 1}, {-1, 0}}};
constexpr std::array<Axial, 12> ringTwo{
    {{1, -2}, {2, -2}, {2, -1}, {2, 0}, {1, 1}, {0, 2}, {-1, 2}, {-2, 2}, {-2, 1}, {-2, 0}, {-1, -1}, {0, -2}}};

// Pointy-top cells: a vertex straight up and one straight down.
MenuRegion hexCell(Axial cell) {
    constexpr double half = 36.373066958946424;
    // A step in r moves one row down and half a cell right: {1, -1} lands at (38, -64). Cells in a
    // row are 76 apart and about 72.7 wide, which leaves a narrow gap.
    const double x = 76.0 * cell.q + 38.0 * cell.r;
    const double y = 64.0 * cell.r;
    Path path;
    path.moveTo({x, y - 41});
    path.lineTo({x + half, y - 20.5});
    path.lineTo({x + half, y + 20.5});
    path.lineTo({x, y + 41});
    path.lineTo({x - half, y + 20.5});
    path.lineTo({x - half, y - 20.5});
    path.close();
    return {std::move(path), {x, y}, 66};
}

int gridColumnsFor(int n, int c, std::optional<int> columns) {
    // Without a setting, 3 to 5 items get two columns, 6 to 9 three and more get four. One or two
    // items fall through to c columns, a single row.
    if (!columns && n >= 3) return n <= 5 ? 2 : n <= 9 ? 3 : 4;
    return std::clamp(columns.value_or(c), 1, 4);
}

// For a of 0 or more and b above 0. Adding the remainder test after the division avoids the
// overflow that a + b - 1 could have.
int ceilDiv(int a, int b) { return a / b + (a % b != 0); }

} // namespace

std::string_view caption(CursorLayout layout) { return factsOf(layout).caption; }
int suggestedCount(CursorLayout layout) { return factsOf(layout).suggested; }
int minCount(CursorLayout layout) { return factsOf(layout).least; }
int maxCount(CursorLayout layout) { return factsOf(layout).most; }

// These are the settings page's sketches, not the menu's real tiles: wings,
// grid columns, honeycomb order and cell shape differ on purpose.
std::vector<MenuRegion> regions(CursorLayout layout, int n, std::optional<int> columns) {
    std::vector<MenuRegion> out;
    if (n <= 0) return out;
    // Only the maximum is enforced: a short last page may hold fewer tiles than minCount.
    const int c = std::min(n, maxCount(layout));
    out.reserve(static_cast<std::size_t>(c));
    switch (layout) {
    case CursorLayout::radial: {
        // The ring stays at 112 for up to nine items and then grows by 12.2 for each further one,
        // so 12 items give 146.4.
        const double outer = std::max(12.2 * c, 112.0);
        const double inner = std::max(39.0, 0.35 * outer);
        const double step = 2 * pi / c;
        for (int i = 0; i < c; ++i) out.push_back(sector(step * i, step, inner, outer));
        break;
    }
    case CursorLayout::fan: {
        const double outer = std::max(22.0 * c, 114.0);
        const double inner = std::max(45.0, 0.46 * outer);
        const double step = pi / c;
        // The half step centres the half circle on angle 0: five items sit at -72, -36, 0, 36 and
        // 72 degrees.
        for (int i = 0; i < c; ++i) out.push_back(sector(step * (i + 0.5) - pi / 2, step, inner, outer));
        break;
    }
    case CursorLayout::dock:
        for (int i = 0; i < c; ++i) {
            // Centred on the hub: five tiles run from x = -156 to 156, 78 apart and 74 wide.
            const double x = (i - (c - 1) / 2.0) * 78;
            out.push_back(card({x - 37, 35, 74, 58}, 12, {x, 64}, 66));
        }
        break;
    case CursorLayout::honeycomb:
        // Up to five cells spread over the inner ring, so three take slots 0, 2 and 4. From six on
        // that ring is full and the rest spread over the outer one: nine items add slots 0, 4 and
        // 8.
        if (n <= 5) {
            for (int slot : evenly(c, 6)) out.push_back(hexCell(ringOne[static_cast<std::size_t>(slot)]));
        } else {
            for (Axial cell : ringOne) out.push_back(hexCell(cell));
            for (int slot : evenly(std::min(c - 6, 12), 12))
                out.push_back(hexCell(ringTwo[static_cast<std::size_t>(slot)]));
        }
        break;
    case CursorLayout::grid: {
        const int k = gridColumnsFor(n, c, columns);
        const int rows = ceilDiv(c, k);
        for (int i = 0; i < c; ++i) {
            const double x = (i % k) * 98.0 + 84;
            // Columns grow to the right from x = 84 while rows are centred on the hub: nine items
            // in three columns have rows at -60, 0 and 60.
            const double y = (i / k - (rows - 1) / 2.0) * 60;
            out.push_back(card({x - 46, y - 27, 92, 54}, 10, {x, y}, 84));
        }
        break;
    }
    case CursorLayout::wings:
        for (int i = 0; i < c; ++i) {
            const bool left = i % 2 == 0;
            const double x = left ? -101 : 101;
            // Items alternate sides starting on the left, which takes the extra one of an odd
            // count. Five items give the left -44, 0 and 44 and the right -22 and 22.
            const int side = left ? ceilDiv(c, 2) : c / 2;
            const double y = (2 * (i / 2) - side + 1) * 22.0;
            out.push_back(card({x - 55, y - 20.5, 110, 41}, 9, {x, y}, 102));
        }
        break;
    case CursorLayout::stack:
        for (int i = 0; i < c; ++i) {
            const double y = (i - (c - 1) / 2.0) * 36;
            out.push_back(card({38, y - 17.5, 154, 35}, 7, {115, y}, 146));
        }
        break;
    case CursorLayout::cross:
        for (int i = 0; i < c; ++i) {
            // Whole-number division: each round of four fills up, right, down and left, and the
            // next round sits further out. The fifth item goes up again, to y = -91.
            const double k = i / 4;
            Point at;
            switch (i % 4) {
            case 0: at = {0, -39 * k - 52}; break;
            case 1: at = {95 * k + 86, 0}; break;
            case 2: at = {0, 39 * k + 52}; break;
            default: at = {-95 * k - 86, 0}; break;
            }
            out.push_back(card({at.x - 46, at.y - 18, 92, 36}, 9, at, 84));
        }
        break;
    }
    return out;
}

Rect bounds(const std::vector<MenuRegion>& regions) {
    // The hub's own square is the starting box, so an empty list still gives a usable box, from
    // -31 to 31 on both axes.
    Rect box(-27, -27, 54, 54);
    for (const MenuRegion& region : regions) box = box.united(region.frame());
    return box.inset(-4, -4);
}

std::vector<int> evenly(int k, int n) {
    std::vector<int> out;
    if (k <= 0 || n <= 0) return out;
    k = std::min(k, n); // more than n would never find a free slot
    std::vector<bool> taken(static_cast<std::size_t>(n), false);
    for (int i = 0; i < k; ++i) {
        // n·i/k rounded half away from zero, in whole numbers so halves stay exact.
        const long long wide = (2LL * n * i + k) / (2LL * k);
        int slot = static_cast<int>(wide % n);
        while (taken[static_cast<std::size_t>(slot)]) slot = (slot + 1) % n;
        taken[static_cast<std::size_t>(slot)] = true;
        out.push_back(slot);
    }
    return out;
}

CursorPages::CursorPages(CursorLayout style, int count, std::optional<int> capacity, std::optional<int> gridColumns,
                         std::optional<int> gridRows)
    : style(style), count(std::max(count, 0)) {
    // Either grid setting replaces the capacity argument, and the missing one counts as 3: two
    // columns alone give 2 × 3 = 6 per page. The largest, 4 × 4, equals the grid's maximum of 16,
    // so regions cuts nothing off a page.
    if (style == CursorLayout::grid && (gridColumns || gridRows)) {
        const int columns = std::clamp(gridColumns.value_or(3), 1, 4);
        const int rows = std::clamp(gridRows.value_or(3), 1, 4);
        this->capacity = columns * rows;
        this->gridColumns = columns;
        this->gridRows = rows;
    } else {
        this->capacity = std::clamp(capacity.value_or(suggestedCount(style)), minCount(style), maxCount(style));
    }
    menuBounds = MenuKit::bounds(MenuKit::regions(style, std::min(this->capacity, this->count), this->gridColumns));
    // With 13 items at 8 per page the last page has 5. Its box is joined in so that the bounds and
    // the bar stay put while pages turn.
    const int last = this->count % this->capacity;
    if (last != 0 && pageCount() > 1)
        menuBounds = menuBounds.united(MenuKit::bounds(MenuKit::regions(style, last, this->gridColumns)));
}

int CursorPages::pageCount() const { return std::max(1, ceilDiv(count, capacity)); }

std::pair<int, int> CursorPages::range() const {
    // Wide, so that the last page of a huge count does not overflow.
    const long long first = static_cast<long long>(page) * capacity;
    // A page past the end gives an empty range instead of one with a negative length. With 13
    // items at 8 per page, page 1 is 8 to 13, the end not included.
    const long long end = std::max(first, std::min(first + capacity, static_cast<long long>(count)));
    return {static_cast<int>(first), static_cast<int>(end)};
}

std::vector<MenuRegion> CursorPages::regions() const {
    const auto [first, end] = range();
    return MenuKit::regions(style, end - first, gridColumns);
}

Rect CursorPages::bar() const { return {menuBounds.midX() - 100, menuBounds.maxY() + 4, 200, 32}; }

Rect CursorPages::bounds() const {
    // The bar counts only when there is more than one page.
    if (pageCount() < 2) return menuBounds;
    return menuBounds.united(bar()).inset(-2, -2);
}

bool CursorPages::advance(int delta) {
    // Added in the wider type so that a large delta cannot overflow before the check. Pages do not
    // wrap: a step past either end leaves page unchanged and returns false.
    const long long next = static_cast<long long>(page) + delta;
    if (delta == 0 || next < 0 || next >= pageCount()) return false;
    page = static_cast<int>(next);
    return true;
}

} // namespace KestCore::MenuKit
