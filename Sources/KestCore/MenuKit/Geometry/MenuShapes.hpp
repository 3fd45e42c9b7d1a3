#pragma once
#include "KestCore/MenuKit/Geometry/Path.hpp"

#include <optional>
#include <variant>

namespace KestCore::MenuKit {

// What lies under a point of the menu.
struct MenuHit {
    enum class Kind { item, child, outside, hole };
    Kind kind = Kind::outside;
    int index = 0; // item and child only

    static MenuHit itemAt(int i) { return {Kind::item, i}; }
    static MenuHit childAt(int i) { return {Kind::child, i}; }
    static MenuHit outside() { return {Kind::outside, 0}; }
    static MenuHit hole() { return {Kind::hole, 0}; }

    std::optional<int> item() const { return kind == Kind::item ? std::optional(index) : std::nullopt; }
    std::optional<int> child() const { return kind == Kind::child ? std::optional(index) : std::nullopt; }

    bool operator==(const MenuHit& other) const {
        if (kind != other.kind) return false;
        return (kind != Kind::item && kind != Kind::child) || index == other.index;
    }
};

// What the pointer is over, as the group tracker needs it. Depth grows as the pointer
// moves outward through an item; each arrangement says how.
struct GroupProbe {
    enum class Kind { item, child, corridor, hole, outside };
    Kind kind = Kind::outside;
    int index = 0;
    bool isGroup = false;
    double depth = 0;

    static GroupProbe itemAt(int i, bool isGroup, double depth) { return {Kind::item, i, isGroup, depth}; }
    static GroupProbe childAt(int i) { return {Kind::child, i, false, 0}; }
    static GroupProbe corridor() { return {Kind::corridor}; }
    static GroupProbe hole() { return {Kind::hole}; }
    static GroupProbe outside() { return {Kind::outside}; }

    // Payloads count only for the cases that carry them; depth compares exactly.
    bool operator==(const GroupProbe& other) const {
        if (kind != other.kind) return false;
        if (kind == Kind::item) return index == other.index && isGroup == other.isGroup && depth == other.depth;
        if (kind == Kind::child) return index == other.index;
        return true;
    }
};

struct LabelSector {
    double inner = 0;
    double outer = 0;
    double start = 0;
    double sweep = 0;
    bool operator==(const LabelSector&) const = default;
};

// Where an item's label may go: a ring sector (menu angles) or a rectangle.
struct LabelZone {
    using Sector = LabelSector;
    std::variant<Sector, Rect> area;

    static LabelZone sector(double inner, double outer, double start, double sweep) {
        return {Sector{inner, outer, start, sweep}};
    }
    static LabelZone rect(const Rect& r) { return {r}; }

    const Sector* asSector() const { return std::get_if<Sector>(&area); }
    const Rect* asRect() const { return std::get_if<Rect>(&area); }
    bool operator==(const LabelZone&) const = default;
};

// The line an item's face folds about when the menu turns over.
struct FoldAxis {
    Point origin;
    Vector direction;
    bool operator==(const FoldAxis&) const = default;
};

// One item's geometry in menu space.
struct MenuShape {
    Path path;
    Point anchor;
    Vector outward; // unit, or zero when the arrangement gives none
    LabelZone zone;
    FoldAxis fold;
    std::optional<double> midAngle; // ring wedges only
    bool isHex = false;

    // The box of the outline itself.
    Rect frame() const { return path.boundingBox(); }
};

// Outline builders; angles are menu angles.
namespace MenuPaths {

// A ring sector whose sides run parallel to its boundary rays, `gap` apart from its
// neighbours', with corners rounded by up to `corner`. Empty when nothing is left of it;
// a whole annulus (no gap, no corners) from a sweep within 0.0001 of a turn.
Path wedge(double inner, double outer, double start, double sweep, double gap, double corner);
// Flat top and bottom, points left and right; the corner radius is used as given.
Path hexagon(Point center, double radius, double corner);
// Corner width and height each clamped to half the matching side.
Path card(const Rect& rect, double corner);
Path circle(double radius, Point center);

} // namespace MenuPaths

} // namespace KestCore::MenuKit
