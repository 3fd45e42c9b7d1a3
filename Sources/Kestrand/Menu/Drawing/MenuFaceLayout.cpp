/*
 * Turns the state of one menu face into the transforms, opacities and drawing orders a painter
 * needs, without painting anything. Each item gets its fold, pop and shake from the inputs and is
 * listed by index, with separate lists for what is visible and what lies on top. The open group's
 * children are laid out afterwards, and share the tray's reveal and opacity. An input without an
 * arrangement gives back an empty layout.
 */
#include "Kestrand/Menu/Drawing/MenuFaceLayout.hpp"

#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "KestCore/MenuKit/Surface/MenuFrame.hpp"

#include <algorithm>
#include <cmath>

namespace Kestrand::MenuDrawing {

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

double valueAt(const std::vector<double>& values, size_t i) { return i < values.size() ? values[i] : 0; }

QTransform translation(Vector v) { return QTransform::fromTranslate(v.dx, v.dy); }

// A default QTransform is the identity, so an entry that is not the shaken one stays where it is.
QTransform shaken(const FaceInputs& in, MenuHit who, const MenuShape& shape) {
    if (!in.interactive || !in.shake || !(in.shake->hit == who)) return {};
    return translation(MenuFrame::shakeOffset(shape, in.now - in.shake->start));
}

// Grows the shape about its anchor first and then moves it. At pop 0.5 with an outward distance of
// 7, it shifts by 3.5 times shape.outward.
QTransform popped(double pop, double growth, const MenuShape& shape, double outward) {
    if (pop <= 0.0001) return {};
    return scaleAbout(1 + growth * pop, shape.anchor) * translation(shape.outward * (pop * outward));
}

} // namespace

QTransform scaleAbout(double s, Point about) {
    return QTransform::fromTranslate(-about.x, -about.y) * QTransform::fromScale(s, s) *
           QTransform::fromTranslate(about.x, about.y);
}

// Turns the fold axis onto the x axis, scales y, and turns back. The lower bound of 0.0001 keeps
// the matrix invertible when the fold reaches zero.
QTransform foldAbout(const FoldAxis& axis, double fold) {
    const double theta = std::atan2(axis.direction.dy, axis.direction.dx);
    QTransform unturn, turn;
    unturn.rotateRadians(-theta);
    turn.rotateRadians(theta);
    return QTransform::fromTranslate(-axis.origin.x, -axis.origin.y) * unturn *
           QTransform::fromScale(1, std::max(fold, 0.0001)) * turn *
           QTransform::fromTranslate(axis.origin.x, axis.origin.y);
}

FaceLayout layoutFace(const FaceInputs& in) {
    FaceLayout out;
    if (!in.arrangement) return out;
    const MenuArrangement& a = *in.arrangement;
    out.ring = dynamic_cast<const RingArrangement*>(&a) != nullptr;
    const double growth = MenuFrame::popGrowth(out.ring);
    const auto& shapes = a.items();
    const std::optional<int> openGroup = a.openGroup();

    std::vector<double> pops(shapes.size(), 0);
    std::vector<int> visible;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const MenuShape& shape = shapes[i];
        const int index = static_cast<int>(i);
        FaceEntry e;
        e.index = index;
        if (in.flipElapsed) {
            const double d = MenuFrame::flipDistance(shape, in.flipPointer.angle, in.flipPointer.at, shapes);
            e.look.fold = MenuFrame::fold(in.flipElapsed, d, in.outgoing);
        }
        if (in.interactive) {
            e.look.pop = valueAt(in.pops, i);
            e.look.hovered = in.hit == MenuHit::itemAt(index);
            e.look.open = openGroup == index;
        }
        // The fold, pop and shake work in the item's own place, so the collapse of the whole menu
        // has to come last.
        e.look.transform = foldAbout(shape.fold, e.look.fold) * popped(e.look.pop, growth, shape, in.popOut) *
                           shaken(in, MenuHit::itemAt(index), shape) * in.collapse;
        e.look.alpha = in.alpha;
        // Hidden items still go into the items list, so its positions keep matching the shape
        // indices; they are just left out of the drawing orders.
        e.visible = e.look.fold > 0.01 && e.look.alpha > 0.01;
        if (e.visible) visible.push_back(index);
        pops[i] = e.look.pop;
        out.items.push_back(e);
    }
    out.shadowed = visible;
    out.itemOrder = MenuFrame::stackingOrder(pops, visible);
    // The outgoing face of a flip drops its backdrop but keeps the weaker item shadow, since that
    // depends on the arrangement having a backdrop and not on this face painting it.
    const bool painted = !in.hosted && a.backdrop().has_value();
    out.backdrop = painted && !in.outgoing;
    // Over a painted backdrop the items need only a faint shadow of their own.
    out.shadowStrength = painted ? 0.4 : 1;

    const auto& children = a.children();
    // The range check on the open group guards the shapes lookup below, and an early return leaves
    // the children flag false.
    if (!in.interactive || children.empty() || !in.childFit || !openGroup || *openGroup < 0 ||
        static_cast<size_t>(*openGroup) >= shapes.size())
        return out;
    out.children = true;
    const double r = std::clamp(in.childReveal, 0.0, 1.0);
    out.reveal = scaleAbout(MenuFrame::revealScale(r), MenuFrame::revealPivot(shapes[*openGroup], in.outerRadius));
    out.trayAlpha = in.alpha * r;
    std::vector<double> childPops(children.size(), 0);
    std::vector<int> all;
    for (size_t j = 0; j < children.size(); ++j) {
        const int index = static_cast<int>(j);
        FaceEntry e;
        e.index = index;
        e.look.pop = valueAt(in.childPops, j);
        e.look.hovered = in.hit == MenuHit::childAt(index);
        e.look.alpha = out.trayAlpha;
        // The pop and shake happen at the child's full-size place; the reveal then scales that
        // result with the rest of the tray.
        e.look.transform = popped(e.look.pop, growth, children[j], MenuFrame::childPopOut) *
                           shaken(in, MenuHit::childAt(index), children[j]) * out.reveal * in.collapse;
        childPops[j] = e.look.pop;
        all.push_back(index);
        out.childEntries.push_back(e);
    }
    out.childOrder = MenuFrame::stackingOrder(childPops, all);
    return out;
}

} // namespace Kestrand::MenuDrawing
