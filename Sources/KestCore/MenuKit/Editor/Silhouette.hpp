#pragma once
// The outline icon of a cursor layout: its real arrangement of seven equal items under the
// default look, fitted into a canvas.
#include "KestCore/MenuKit/Geometry/MenuArrangement.hpp"
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"

#include <memory>
#include <optional>

namespace KestCore::MenuKit {

struct SilhouetteFit {
    double scale = 1;
    Point offset; // canvas = model × scale + offset
};

// Seven items of weight 1, the default look's ring for the layout, no open group.
std::unique_ptr<MenuArrangement> silhouetteArrangement(CursorLayout layout);

// Centres `bounds` in a w × h canvas at 93 % of the tighter axis; nothing when the box or the
// canvas has no area (an arrangement without items).
std::optional<SilhouetteFit> silhouetteFit(const Rect& bounds, double w, double h);

} // namespace KestCore::MenuKit
