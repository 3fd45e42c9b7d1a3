#pragma once
// The eight layouts of the cursor menu, with the light fixed-size regions the
// settings page sketches them with and the paging of longer preview menus.
#include "KestCore/MenuKit/Geometry/Path.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace KestCore::MenuKit {

enum class CursorLayout { radial, dock, honeycomb, grid, wings, stack, fan, cross };

// The display name: the same Korean text in every interface language.
std::string_view caption(CursorLayout layout);
int suggestedCount(CursorLayout layout);
int minCount(CursorLayout layout);
int maxCount(CursorLayout layout);

// One preview region at unit scale, origin at the pointer, y downward.
struct MenuRegion {
    Path path;
    Point label;      // centre of the label
    double textWidth; // room for the label's text

    Rect frame() const { return path.boundingBox(); }
};

// n regions (at most the layout's maxCount) in item order; `columns` matters to the grid only.
std::vector<MenuRegion> regions(CursorLayout layout, int n, std::optional<int> columns = std::nullopt);

// Every region's box and the 54-point square at the pointer, grown by 4.
Rect bounds(const std::vector<MenuRegion>& regions);

// k distinct slots spread evenly over n slots (k is taken as at most n), in the order taken.
std::vector<int> evenly(int k, int n);

// A preview menu's items split into pages of one layout's regions, with a page bar below.
struct CursorPages {
    CursorLayout style;
    int count = 0;    // items, 0 or more
    int capacity = 1; // items per page
    std::optional<int> gridColumns;
    std::optional<int> gridRows;
    int page = 0;
    Rect menuBounds; // holds every page's regions

    CursorPages(CursorLayout style, int count, std::optional<int> capacity = std::nullopt,
                std::optional<int> gridColumns = std::nullopt, std::optional<int> gridRows = std::nullopt);

    int pageCount() const;
    // The item indices of the current page, [first, second).
    std::pair<int, int> range() const;
    std::vector<MenuRegion> regions() const;
    Rect bar() const;
    Rect bounds() const;
    // Moves by delta when that lands on a page; false (and no change) otherwise.
    bool advance(int delta);

    bool operator==(const CursorPages&) const = default;
};

} // namespace KestCore::MenuKit

namespace KestCore {

template <> struct RawEnum<MenuKit::CursorLayout> {
    using L = MenuKit::CursorLayout;
    static constexpr auto cases = rawCases<L>({{L::radial, "Radial"},
                                               {L::dock, "Dock"},
                                               {L::honeycomb, "Honeycomb"},
                                               {L::grid, "Grid"},
                                               {L::wings, "Wings"},
                                               {L::stack, "Stack"},
                                               {L::fan, "Fan"},
                                               {L::cross, "Cross"}});
};

} // namespace KestCore
