#pragma once
// Outlines as an ASCII DXF drawing of release 12: one POLYLINE a list of
// points, everything on layer "0", nothing else (no tables, no blocks).
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore::DXFWriter {

// A closed one's last point joins the first, which is not repeated.
using Polyline = SVGScene::Polyline;

// Lines end in LF alone. With `flipHeight`, y becomes flipHeight − y, so that
// a drawing in y-down coordinates stands upright. Lists of fewer than two
// points are left out.
std::string r12(const std::vector<Polyline>& lines, std::optional<double> flipHeight);

} // namespace KestCore::DXFWriter
