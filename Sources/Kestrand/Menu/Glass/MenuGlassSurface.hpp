#pragma once
#include "KestCore/MenuKit/Model/MenuPaneStyle.hpp"

#include <QPainterPath>

#include <functional>
#include <optional>
#include <vector>

namespace Kestrand::MenuGlass {

// A pane a surface would paint, handed over instead: its outline in the host's
// coordinates (y down), its opacity and its paint (none: a bare plate).
struct MenuGlassPiece {
    QPainterPath path;
    double opacity = 1;
    std::optional<KestCore::MenuKit::MenuPaneStyle> style;

    // Paths compare by their elements, not by identity.
    bool operator==(const MenuGlassPiece&) const = default;
};

// What a menu surface offers a host. While `presentGlass` is unset the surface paints its
// panes itself; set, it hands over each pass's panes in drawing order instead. Linux has no
// glass material, so no host sets it: it stays the seam through which tests gather a pass's
// panes without pixels.
class MenuGlassSurface {
public:
    using Receiver = std::function<void(const std::vector<MenuGlassPiece>&)>;

    virtual ~MenuGlassSurface() = default;

    Receiver presentGlass;
};

} // namespace Kestrand::MenuGlass
