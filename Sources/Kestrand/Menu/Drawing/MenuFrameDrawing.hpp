#pragma once
// One frame of the cursor menu: the menu-wide fades and scales, both faces of a flip, the
// open group's children, the hub and the progress ring, drawn in a fixed order through the
// pane, item, hub and progress drawing.
#include "KestCore/MenuKit/Surface/MenuFrame.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Drawing/MenuFaceLayout.hpp"
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"

#include <QPainterPath>

#include <functional>
#include <vector>

class QPainter;

namespace Kestrand::MenuDrawing {

// A pane handed to a glass host: its outline in view coordinates, opacity and style.
struct MenuGlassPiece {
    QPainterPath path;
    double opacity = 1;
    MenuPaneStyle style;
};

// Takes the panes of each pass when a glass host sits behind the menu.
using GlassPresenter = std::function<void(std::vector<MenuGlassPiece>)>;

struct FrameSettings {
    GlassPresenter presentGlass; // none: every pane is painted
    bool contrast = false;       // the desktop asks for more contrast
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

} // namespace Kestrand::MenuDrawing
