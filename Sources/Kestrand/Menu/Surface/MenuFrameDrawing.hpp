#pragma once
// One frame of the cursor menu: the menu-wide fades and scales, both faces of a flip, the
// open group's children, the hub and the progress ring, drawn in a fixed order through the
// pane, item, hub and progress drawing.
#include "KestCore/MenuKit/Surface/MenuFrame.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Drawing/MenuFaceLayout.hpp"
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/Menu/Glass/MenuGlassSurface.hpp"

#include <QPainterPath>

#include <vector>

class QPainter;

namespace Kestrand::MenuDrawing {

struct FrameSettings {
    // Takes the panes of each pass when a glass host sits behind the menu; unset, every pane
    // is painted.
    MenuGlass::MenuGlassSurface::Receiver presentGlass;
    bool contrast = false; // the desktop asks for more contrast
    // When set, gathers the outline of every pane the pass paints, as this frame moves, pops,
    // shakes and folds it, in view coordinates, with the stroke of each outlined pane.
    std::vector<QPainterPath>* traced = nullptr;
};

// The frame-wide numbers at `now`, from what the state holds.
KestCore::MenuKit::MenuFrame::Levels frameLevels(const KestCore::MenuKit::MenuSurfaceState& state, double now,
                                                 bool hosted);

// What a face's layout reads of the state; the old face of a flip is not interactive.
FaceInputs faceInputs(const KestCore::MenuKit::MenuSurfaceState& state,
                      const KestCore::MenuKit::MenuSurfaceState::MenuScene& scene, double now, bool interactive);

// The hub's outline: a little inside the hole of a ring, else the tile layout's own.
QPainterPath hubOutline(const KestCore::MenuKit::MenuArrangement& arrangement);

// One pass at `now`. Without `inks` nothing is painted: the pass only gathers the panes for
// the glass host. Starts the appear animation on the first frame drawn after it was armed.
void renderPass(QPainter& painter, KestCore::MenuKit::MenuSurfaceState& state, double now, bool inks,
                const FrameSettings& settings);

// Before painting: with a glass host, the panes of this frame are gathered and its time kept.
void collectGlass(KestCore::MenuKit::MenuSurfaceState& state, const FrameSettings& settings);
// The drawing pass; it reuses the gathering pass's time when that was a moment ago.
void drawFrame(QPainter& painter, KestCore::MenuKit::MenuSurfaceState& state, const FrameSettings& settings);

// The outlines of what the frame at `now` paints, in view coordinates: a window without a
// compositor is cut to them, the hovered entry popped out with its warning outline included.
std::vector<QPainterPath> frameShapes(KestCore::MenuKit::MenuSurfaceState& state, double now, bool contrast);

} // namespace Kestrand::MenuDrawing
