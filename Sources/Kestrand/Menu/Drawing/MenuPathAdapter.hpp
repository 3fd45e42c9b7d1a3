#pragma once
#include "KestCore/MenuKit/Geometry/Path.hpp"

#include <QPainterPath>

namespace Kestrand::MenuDrawing {

// The one way a menu outline becomes something Qt draws: lines stay lines, each arc becomes
// a few cubics that keep to the circle within a thousandth of a point, and the fill rule is
// non-zero winding as in the core's containment test.
QPainterPath toQPainterPath(const KestCore::MenuKit::Path& path);

} // namespace Kestrand::MenuDrawing
