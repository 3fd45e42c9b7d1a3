/*
 * Draws one frame of the menu surface, or runs the same pass merely to record its shapes. The
 * central pass maps the model to the view, works out the frame's opacity and scale levels, and
 * goes through the faces, the hub and the progress display, with two faces during a flip. Panes go
 * through a callback that can trace outlines, collect glass pieces or both, while icons and labels
 * are drawn in ink passes. The collecting pass leaves its time in the state and the painting pass
 * takes it from there, so that glass and ink show the same instant.
 */
#include "Kestrand/Menu/Surface/MenuFrameDrawing.hpp"

#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "Kestrand/Menu/Drawing/MenuHubDrawing.hpp"
#include "Kestrand/Menu/Drawing/MenuItemDrawing.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "Kestrand/Menu/Drawing/MenuProgressDrawing.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace Kestrand::MenuDrawing {

using namespace KestCore;
using namespace KestCore::MenuKit;
using State = MenuSurfaceState;
using Scene = MenuSurfaceState::MenuScene;

namespace {

// Turns the sparse map into a list indexed by item, with 0 in the gaps: springs 1 at 0.4 and 3 at
// 0.9 give 0, 0.4, 0, 0.9. The list ends at the highest index present, so it can be shorter than
// the item list. Negative keys are dropped, as they would turn into huge unsigned indices.
std::vector<double> densePops(const std::map<int, Spring>& springs) {
    std::vector<double> out;
    for (const auto& [index, spring] : springs) {
        if (index < 0) continue;
        if (out.size() <= static_cast<size_t>(index)) out.resize(static_cast<size_t>(index) + 1, 0);
        out[static_cast<size_t>(index)] = spring.value;
    }
    return out;
}

// Null stands for both an index out of range and an item without a placement. The pointer leads
// into the list and is good only while that list stays unchanged.
const LabelPlacement* placementAt(const std::vector<std::optional<LabelPlacement>>& list, int i) {
    if (i < 0 || static_cast<size_t>(i) >= list.size() || !list[static_cast<size_t>(i)]) return nullptr;
    return &*list[static_cast<size_t>(i)];
}

const LabelPlacement* placementAt(const std::optional<LabelFit>& fit, int i) {
    if (!fit || i < 0 || static_cast<size_t>(i) >= fit->placements.size()) return nullptr;
    return &fit->placements[static_cast<size_t>(i)];
}

// Everything one pass shares between its faces.
struct Frame {
    // The members up to the time are references or plain values from the running pass, so a Frame
    // must not outlive it.
    State& state;
    const Pass& pass;
    const MenuFrame::Levels& levels;
    double now;
    // Stays the identity unless a progress run is pulling the faces together.
    QTransform collapse;
    QTransform base; // model to view
    // Null in a painting pass; when set, outlines are added here and the face's shadows and
    // backdrop are skipped.
    std::vector<QPainterPath>* traced = nullptr;

    void trace(const Path& path, const QTransform& transform) const {
        // Qt applies the left factor first, so the path moves within the model and is then taken
        // to the view.
        if (traced) traced->push_back((transform * base).map(toQPainterPath(path)));
    }
};

void drawBackdrop(const Frame& f, const Path& outline, double alpha) {
    QPainter& p = *f.pass.painter;
    const bool dark = f.pass.theme.dark;
    const QPainterPath path = toQPainterPath(outline);
    const double u = f.pass.unit;
    QColor shade(Qt::black);
    shade.setAlphaF(dark ? 0.42f : 0.16f);
    p.save();
    p.setTransform(f.collapse, true);
    // setOpacity replaces the painter's value and does not multiply it, so the face's and the
    // pass's opacity are combined here.
    p.setOpacity(alpha * f.pass.alpha);
    // The panel floats over the desk; its tiles then cast only faint shadows onto it.
    PaneDrawing::drawWithShadow(p, path.boundingRect().adjusted(-1, -1, 1, 1), {QPointF(0, 8 * u), 24 * u, shade, 0.25},
                                [&](QPainter& layer) {
                                    layer.setRenderHint(QPainter::Antialiasing);
                                    layer.fillPath(path, inkColor(MenuInk::tileBackdrop, dark));
                                });
    QColor edge = dark ? Qt::white : Qt::black;
    edge.setAlphaF(0.075f);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

// Goes from back to front: backdrop, shadows, panes, item contents, then the open group's tray and
// children over them. The extra shadows belong to shapes drawn elsewhere, such as the hub, and are
// cast along with the items' own.
void drawFace(const Frame& f, const Scene& scene, std::optional<double> flipT, bool outgoing,
              const std::optional<State::Flip>& flip, bool interactive, const std::vector<ShadowEntry>& also) {
    if (!scene.arrangement) return;
    const MenuArrangement& a = *scene.arrangement;
    FaceInputs in = faceInputs(f.state, scene, f.now, interactive);
    in.flipElapsed = flipT;
    in.outgoing = outgoing;
    in.hosted = f.pass.hosted;
    if (flip) in.flipPointer = {flip->pointerAngle, flip->pointer};
    in.collapse = f.collapse;
    in.alpha = f.levels.faceOpacity;
    const FaceLayout layout = layoutFace(in);
    const RingMetrics ringMetrics = f.state.ringMetrics();
    const ItemContext context{f.state.look(), f.state.material, f.state.layout(), a, ringMetrics};

    // A tracing pass paints nothing: each shadow would ask the X server about a compositor.
    if (layout.backdrop) {
        if (!f.traced) drawBackdrop(f, *a.backdrop(), in.alpha);
        f.trace(*a.backdrop(), f.collapse);
    }

    const auto& shapes = a.items();
    // Outlines and slices come from two lists; the shorter one sets the limit, and the loops below
    // skip indices past it.
    const size_t count = std::min(shapes.size(), scene.slices.size());
    std::vector<MenuPaneStyle> styles(count);
    std::vector<QPainterPath> paths(count);
    // Two groups: the shadow of the entries at rest is kept from frame to frame while the
    // pointer pops one or two, and only theirs is blurred again.
    std::vector<ShadowEntry> resting, moving;
    for (const int i : layout.shadowed) {
        if (static_cast<size_t>(i) >= count) continue;
        const FaceEntry& e = layout.items[static_cast<size_t>(i)];
        styles[i] = itemStyle(f.pass, scene.slices[i], e.look, context);
        paths[i] = toQPainterPath(shapes[i].path);
        (e.look.transform.isIdentity() ? resting : moving).push_back({paths[i], e.look.transform, e.look.alpha});
    }
    for (const ShadowEntry& extra : also)
        (extra.transform.isIdentity() ? resting : moving).push_back({extra.path, extra.transform, extra.alpha});
    // Shadows are cast before the item contents are drawn, so that one item's shadow does not fall
    // on a neighbour that is already there.
    if (!f.traced) {
        castShadow(f.pass, f.state.material, resting, layout.shadowStrength);
        castShadow(f.pass, f.state.material, moving, layout.shadowStrength);
    }
    for (const int i : layout.shadowed) {
        if (static_cast<size_t>(i) >= count) continue;
        const FaceEntry& e = layout.items[static_cast<size_t>(i)];
        if (f.pass.plate) f.pass.plate(paths[i], e.look.transform, styles[i], e.look.alpha);
    }
    if (f.pass.inks)
        for (const int i : layout.itemOrder) {
            if (static_cast<size_t>(i) >= count) continue;
            const FaceEntry& e = layout.items[static_cast<size_t>(i)];
            drawItem(f.pass, shapes[i], scene.slices[i], placementAt(scene.itemPlacements, i), e.look, styles[i],
                     context, layout.ring);
        }

    // Everything from here on belongs to an open group.
    if (!layout.children) return;
    if (const auto tray = a.childTray()) f.trace(*tray, layout.reveal * f.collapse);
    if (const auto tray = a.childTray(); tray && f.pass.inks) {
        QPainter& p = *f.pass.painter;
        p.save();
        p.setTransform(layout.reveal * f.collapse, true);
        p.setOpacity(layout.trayAlpha * f.pass.alpha);
        QColor tint = toQColor(f.pass.theme.accent);
        tint.setAlphaF(f.pass.theme.dark ? 0.16 : 0.1);
        p.fillPath(toQPainterPath(*tray), tint);
        p.restore();
    }
    const auto& childShapes = a.children();
    const size_t children = std::min(childShapes.size(), scene.children.size());
    std::vector<MenuPaneStyle> childStyles(children);
    std::vector<QPainterPath> childPaths(children);
    std::vector<ShadowEntry> childrenResting, childrenMoving;
    // The layout's child entries are read by j without a bounds check, so the layout must supply
    // one for every child counted here.
    for (size_t j = 0; j < children; ++j) {
        const FaceEntry& e = layout.childEntries[j];
        childStyles[j] = itemStyle(f.pass, scene.children[j], e.look, context);
        // Children cast a weaker shadow than items: a style shadow of 0.5 drops to 0.4.
        childStyles[j].shadow *= 0.8;
        childPaths[j] = toQPainterPath(childShapes[j].path);
        // The reveal moves them all alike; only a popped child stands apart from the rest.
        const bool popped = e.look.pop > 0.0001 || (f.state.shake() && f.state.shake()->hit == MenuHit::childAt(int(j)));
        (popped ? childrenMoving : childrenResting).push_back({childPaths[j], e.look.transform, e.look.alpha});
    }
    if (!f.traced) {
        castShadow(f.pass, f.state.material, childrenResting, 0.8);
        castShadow(f.pass, f.state.material, childrenMoving, 0.8);
    }
    if (f.pass.plate)
        for (size_t j = 0; j < children; ++j)
            f.pass.plate(childPaths[j], layout.childEntries[j].look.transform, childStyles[j],
                         layout.childEntries[j].look.alpha);
    // Contents follow the layout's order and not the index, so the layout decides which child ends
    // up on top.
    if (f.pass.inks)
        for (const int j : layout.childOrder) {
            if (static_cast<size_t>(j) >= children) continue;
            drawItem(f.pass, childShapes[j], scene.children[j], placementAt(scene.childFit, j),
                     layout.childEntries[j].look, childStyles[j], context, layout.ring);
        }
}

} // namespace

// Gathers the state's times and settings for the level calculation. The result depends on the time
// passed in, so passes that must match have to use the same one.
MenuFrame::Levels frameLevels(const State& state, double now, bool hosted) {
    MenuFrame::LevelInputs in;
    in.now = now;
    in.closingSince = state.closingSince;
    in.presentedAt = state.presentedAt();
    in.reduceMotion = state.reduceMotion();
    in.fit = state.fit();
    in.lookOpacity = state.look().opacity;
    in.hosted = hosted;
    in.translucent = PaneDrawing::compositorRunning();
    // A pointer into the state, or null when no progress is running; it is not to be kept past
    // this call.
    in.progress = state.progress ? &state.progress->timeline : nullptr;
    return MenuFrame::levels(in);
}

// Fills in what the scene and state can tell. The caller adds what depends on the pass: flip time
// and direction, hosting, collapse and opacity.
FaceInputs faceInputs(const State& state, const Scene& scene, double now, bool interactive) {
    FaceInputs in;
    // Not owned: the scene keeps the arrangement, so the inputs must not outlive it.
    in.arrangement = scene.arrangement.get();
    in.now = now;
    in.interactive = interactive;
    in.pops = densePops(state.pops());
    in.childPops = densePops(state.childPops());
    in.hit = state.hit();
    if (state.shake()) in.shake = FaceInputs::Shake{state.shake()->hit, state.shake()->start};
    in.childReveal = state.childReveal().value;
    in.childFit = scene.childFit.has_value();
    const RingMetrics metrics = state.ringMetrics();
    in.popOut = metrics.popOut;
    in.outerRadius = metrics.outerRadius;
    return in;
}

// A ring's hub is drawn 5 smaller than its radius, so 40 gives a circle of 35 with a gap around
// it. Other arrangements use their own hub path if they have one, else the full circle. The ring
// test comes first, so a ring never gets as far as the path query.
QPainterPath hubOutline(const MenuArrangement& arrangement) {
    if (dynamic_cast<const RingArrangement*>(&arrangement))
        return toQPainterPath(MenuPaths::circle(arrangement.hubRadius() - 5, {0, 0}));
    if (const auto own = arrangement.hubPath()) return toQPainterPath(*own);
    return toQPainterPath(MenuPaths::circle(arrangement.hubRadius(), {0, 0}));
}

void renderPass(QPainter& painter, State& state, double now, bool inks, const FrameSettings& settings) {
    const Scene& scene = state.scene();
    if (!scene.arrangement) return;
    // A glass callback means the panes are shown elsewhere, so the pass hands their shapes over
    // and does not paint the hub's pane itself.
    const bool hosted = static_cast<bool>(settings.presentGlass);
    std::vector<MenuGlass::MenuGlassPiece> pieces;
    painter.save();

    // Tracing is no drawing: the appear animation waits for the first frame shown.
    if (!settings.traced) state.appearStarts(now);
    const MenuFrame::Levels levels = frameLevels(state, now, hosted);
    const double u = levels.unit;
    const Point origin = state.origin();
    painter.translate(origin.x, origin.y);
    painter.scale(u, u);
    // The same mapping as the painter's, for shapes that are handed out and not painted: unit 2
    // and origin (100, 50) take (10, 5) to (120, 60). If one of the two changes, the other must
    // follow.
    const QTransform base = QTransform::fromScale(u, u) * QTransform::fromTranslate(origin.x, origin.y);

    Pass pass;
    pass.painter = &painter;
    pass.theme = state.theme();
    pass.hosted = hosted;
    pass.inks = inks;
    pass.alpha = levels.alpha;
    pass.unit = u;
    pass.contrast = settings.contrast;
    // Serves tracing and glass independently of each other. Panes at or below 0.001 opacity are
    // left out of both, so an invisible pane adds neither an outline nor a piece.
    pass.plate = [&](const QPainterPath& path, const QTransform& transform, const MenuPaneStyle& style, double alpha) {
        if (settings.traced && alpha > 0.001) {
            settings.traced->push_back((transform * base).map(path));
            if (style.outline) {
                // The outline is stroked on the edge: half of it lies outside the pane.
                QPainterPathStroker stroker;
                stroker.setWidth(PanePaintPlan::outlineWidth);
                settings.traced->push_back((transform * base).map(stroker.createStroke(path)));
            }
        }
        if (!hosted || alpha <= 0.001) return;
        QPainterPath placed = (transform * base).map(path);
        if (placed.boundingRect().isEmpty()) return;
        MenuPaneStyle scaled = style;
        scaled.unit = u;
        pieces.push_back({std::move(placed), alpha * levels.opacity, scaled});
    };

    const QPainterPath hub = hubOutline(*scene.arrangement);
    std::vector<ShadowEntry> hubShadow;
    // The hub's shadow goes to the current face, which casts it before its items are drawn. The
    // outgoing face of a flip gets none, or the shadow would be cast twice.
    if (levels.hubFactor > 0.001) hubShadow.push_back({hub, QTransform(), levels.hubFactor});

    if (levels.showsFaces()) {
        QTransform collapse;
        // Shrinks the faces towards the centre of the progress display, not towards the model's
        // origin.
        if (levels.collapse > 0 && state.progress) collapse = scaleAbout(levels.faceScale, state.progress->center);
        const Frame frame{state, pass, levels, now, collapse, base, settings.traced};
        // The old scene is drawn first and the new one over it, both at the same elapsed time.
        // Just the new one reacts to the pointer.
        if (const auto& flip = state.flipState()) {
            drawFace(frame, flip->old, now - flip->start, true, flip, false, {});
            drawFace(frame, scene, now - flip->start, false, flip, true, hubShadow);
        } else {
            drawFace(frame, scene, std::nullopt, false, std::nullopt, true, hubShadow);
        }
    }

    // Drawn after the faces and on conditions of its own, so the hub can remain when the faces are
    // no longer shown.
    if (levels.showsHub() && levels.hubFactor > 0.001) {
        MenuPaneStyle style = paneStyle(pass, state.look(), state.material, state.material.hubScrim,
                                        KestCore::MenuKit::menuInk(MenuInk::hubFill, pass.theme.dark));
        if (state.hit() == MenuHit::hole()) {
            style.lift = 1;
            style.emphasis = 0.35;
        }
        style.shadow *= 0.8;
        const double alpha = levels.alpha * levels.hubFactor;
        if (settings.traced) settings.traced->push_back(base.map(hub));
        if (hosted) {
            QPainterPath placed = base.map(hub);
            if (!placed.boundingRect().isEmpty()) {
                MenuPaneStyle scaled = style;
                scaled.unit = u;
                // A piece carries the levels' opacity, while the painted hub below uses their
                // alpha; the hub's own factor goes into both.
                pieces.push_back({std::move(placed), levels.opacity * levels.hubFactor, scaled});
            }
        } else if (inks) {
            paint(pass, hub, style, alpha);
        }
        if (inks) drawHub(pass, state, alpha);
    }

    if (state.progress) {
        if (!settings.traced) drawProgress(pass, state, now);
        if (settings.traced) {
            // A trace records the whole disc in place of the progress drawing.
            QPainterPath disc;
            const double r = state.progressRadius();
            disc.addEllipse(QPointF(state.progress->center.x, state.progress->center.y), r, r);
            settings.traced->push_back(base.map(disc));
        }
    }

    painter.restore();
    // The callback runs even when the list is empty, but not when the pass returned early for lack
    // of an arrangement.
    if (settings.presentGlass) settings.presentGlass(pieces);
}

// Runs the pass without ink, so that its useful result is the list of pieces passed to the
// callback.
void collectGlass(State& state, const FrameSettings& settings) {
    if (!settings.presentGlass || !state.scene().arrangement) return;
    // Nothing of this pass is ever shown: it only records panes.
    static QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    const double now = state.clock();
    // Left for drawFrame, which takes it over if it paints soon enough.
    state.frameTime = now;
    QPainter painter(&scratch);
    renderPass(painter, state, now, false, settings);
}

void drawFrame(QPainter& painter, State& state, const FrameSettings& settings) {
    if (!state.scene().arrangement) return;
    // A pass collected at 10.00 and painted at 10.03 is drawn for 10.00; painted at 10.20, the
    // stored time is too old and the clock's own reading counts.
    double now = state.clock();
    // Both passes of one frame draw the same instant.
    if (state.frameTime && std::abs(now - *state.frameTime) < 0.1) now = *state.frameTime;
    // Used once at most, so a repaint without a collecting pass before it goes by the clock again.
    state.frameTime.reset();
    renderPass(painter, state, now, true, settings);
}

// Returns the outlines in view coordinates for the given time: faces first, then the hub, then the
// progress disc. With no glass callback and no ink, panes are merely traced. Without an
// arrangement the list is empty.
std::vector<QPainterPath> frameShapes(State& state, double now, bool contrast) {
    std::vector<QPainterPath> shapes;
    if (!state.scene().arrangement) return shapes;
    FrameSettings settings;
    settings.contrast = contrast;
    settings.traced = &shapes;
    // Nothing of this pass is ever shown: it only records outlines.
    static QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    renderPass(painter, state, now, false, settings);
    return shapes;
}

} // namespace Kestrand::MenuDrawing
