#pragma once
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"

#include <optional>
#include <vector>

namespace KestCore::MenuKit {

// What every arrangement of the cursor menu answers, in menu space. Arrangements are
// immutable values: a new one is built for every change of items, look or open group.
class MenuArrangement {
public:
    virtual ~MenuArrangement() = default;

    virtual const std::vector<MenuShape>& items() const = 0;
    // The shown children of the open group; empty when none is open.
    virtual const std::vector<MenuShape>& children() const = 0;
    virtual std::optional<int> openGroup() const = 0;
    // Panels behind all items and behind the children, for the kinds that draw them.
    virtual std::optional<Path> backdrop() const = 0;
    virtual std::optional<Path> childTray() const = 0;
    virtual double hubRadius() const = 0;
    // The hub's outline when it is not the circle of hubRadius.
    virtual std::optional<Path> hubPath() const = 0;
    // Covers everything the arrangement draws.
    virtual Rect bounds() const = 0;
    virtual MenuHit hit(Point p) const = 0;
    // isGroup holds one flag per item; a missing flag reads as false.
    virtual GroupProbe probe(Point p, const std::vector<bool>& isGroup) const = 0;
};

} // namespace KestCore::MenuKit
