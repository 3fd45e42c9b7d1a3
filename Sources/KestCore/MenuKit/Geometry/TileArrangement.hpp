#pragma once
#include "KestCore/MenuKit/Geometry/MenuArrangement.hpp"
#include "KestCore/Platform/RawEnum.hpp"

#include <map>
#include <optional>
#include <vector>

namespace KestCore::MenuKit {

// Items as cards or hexagonal cells placed by one plan per kind, with enlarged hit areas,
// a tray behind the open group's children and a corridor box between the two.
class TileArrangement final : public MenuArrangement {
public:
    enum class Kind { dock, honeycomb, grid, wings, stack, cross };

    // One tile before it becomes a shape; a hexagonal cell has a radius, a card none.
    struct Cell {
        Rect rect;
        double corner = 0;
        std::optional<double> hexRadius;
        bool operator==(const Cell&) const = default;
    };

    struct Plan {
        std::vector<Cell> items;
        std::vector<Cell> children;
        std::vector<Vector> expansion; // per item: where its children lie, unit length
        std::optional<Path> backdrop;
        std::optional<double> hubRadius;
        std::optional<Path> hubPath;
        double slack = 0; // how far a card's hit rectangle reaches past the card
    };

    // The smallest side a pointer target should have, in points.
    static constexpr double minimumTarget = 44;

    // Counts are cut to the kind's limit (18 honeycomb, 16 grid, 12 the rest) and children to
    // 0 … 6; an open group outside the items or without children is dropped.
    TileArrangement(Kind kind, int count, double scale, std::optional<int> openGroup, int childCount,
                    std::optional<int> gridColumns = std::nullopt);

    // The plans take counts already limited; c children are placed for the open group.
    static Plan dock(int n, std::optional<int> open, int c, double s, double hub);
    static Plan stack(int n, std::optional<int> open, int c, double s, double hub);
    static Plan grid(int n, std::optional<int> open, int c, double s, double hub, std::optional<int> columns);
    static Plan wings(int n, std::optional<int> open, int c, double s, double hub);
    static Plan cross(int n, std::optional<int> open, int c, double s, double hub);
    // May place fewer children than asked when no free neighbouring cell within ring 4 is left.
    static Plan honeycomb(int n, std::optional<int> open, int c, double s);

    // The box over the closed menu and each group of `groups` (index → child count) open in turn.
    static Rect envelope(Kind kind, int count, const std::map<int, int>& groups, double scale,
                         std::optional<int> gridColumns = std::nullopt);

    Kind kind() const { return kind_; }
    double scale() const { return scale_; }
    const std::vector<Vector>& expansion() const { return expansion_; }
    const std::vector<Path>& itemHit() const { return itemHit_; }
    const std::vector<Path>& childHit() const { return childHit_; }
    const std::optional<Rect>& corridorBox() const { return corridorBox_; }

    // In the corridor box and on the children's side of the open item's centre.
    bool inCorridor(Point p) const;

    const std::vector<MenuShape>& items() const override { return items_; }
    const std::vector<MenuShape>& children() const override { return children_; }
    std::optional<int> openGroup() const override { return openGroup_; }
    std::optional<Path> backdrop() const override { return backdrop_; }
    std::optional<Path> childTray() const override { return childTray_; }
    double hubRadius() const override { return hubRadius_; }
    std::optional<Path> hubPath() const override { return hubPath_; }
    Rect bounds() const override { return bounds_; }
    MenuHit hit(Point p) const override;
    // An item's depth is how far the pointer has moved from its centre toward its children.
    GroupProbe probe(Point p, const std::vector<bool>& isGroup) const override;

private:
    double depth(int item, Point p) const;

    Kind kind_;
    double scale_;
    std::vector<MenuShape> items_;
    std::vector<MenuShape> children_;
    std::optional<int> openGroup_;
    std::optional<Path> backdrop_;
    std::optional<Path> childTray_;
    double hubRadius_ = 0;
    std::optional<Path> hubPath_;
    std::vector<Vector> expansion_;
    std::vector<Path> itemHit_;
    std::vector<Path> childHit_;
    std::optional<Rect> corridorBox_;
    Rect bounds_;
};

} // namespace KestCore::MenuKit

namespace KestCore {

template <> struct RawEnum<MenuKit::TileArrangement::Kind> {
    using K = MenuKit::TileArrangement::Kind;
    static constexpr auto cases = rawCases<K>({{K::dock, "dock"},
                                               {K::honeycomb, "honeycomb"},
                                               {K::grid, "grid"},
                                               {K::wings, "wings"},
                                               {K::stack, "stack"},
                                               {K::cross, "cross"}});
};

} // namespace KestCore
