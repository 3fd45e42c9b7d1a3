#pragma once
#include "KestCore/Engines/Visual/Modules/ModuleRoad.hpp"

// The SVG scene and its drawing (cairo, pango) without vips, and the PNG of a
// drawing that asks nothing more. The test programs link it; the application
// opens it as a module of its own, so that an icon to PNG maps none of the
// image module's libraries. The image module links it for everything else it
// draws.
namespace KestCore::VectorModule {

// An SVG (or SVGZ) to PNG at the drawing's own size with no image option
// set, done; nothing for any other call (the image module's). Fails as
// VectorEngine::convert does, and with UserError when the module cannot be opened.
ModuleRoad::Made convert(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel);
// Its entry (ModuleEntries::vectorConvert), a ModuleRoad::Entry.

} // namespace KestCore::VectorModule
