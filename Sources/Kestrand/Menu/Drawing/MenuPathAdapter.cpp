#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Kestrand::MenuDrawing {

using KestCore::MenuKit::Path;

namespace {

// Qt's arcTo builds on quarter-turn cubics, up to 0.027 % of the radius off the circle
// (0.06 pt on the fan ring); cubics of at most 30° stray under 4e-7 of the radius.
void cubicArc(QPainterPath& out, const Path::Element& e) {
    int pieces = std::max(1, int(std::ceil(std::fabs(e.sweep) / (std::numbers::pi / 6))));
    double step = e.sweep / pieces;
    double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) {
        return QPointF(e.center.x + e.radiusX * std::cos(t), e.center.y + e.radiusY * std::sin(t));
    };
    auto tangent = [&](double t) { return QPointF(-e.radiusX * std::sin(t), e.radiusY * std::cos(t)); };
    double t0 = e.startAngle;
    for (int i = 0; i < pieces; ++i) {
        double t1 = e.startAngle + step * (i + 1);
        out.cubicTo(at(t0) + k * tangent(t0), at(t1) - k * tangent(t1), at(t1));
        t0 = t1;
    }
}

} // namespace

QPainterPath toQPainterPath(const Path& path) {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    // Drawing on after a close begins a new subpath where the closed one began; said
    // outright so that nothing hangs on Qt's own choice of current point.
    bool closed = false;
    QPointF closedAt;
    auto reopen = [&] {
        if (closed) out.moveTo(closedAt);
        closed = false;
    };
    for (const Path::Element& e : path.elements()) {
        switch (e.kind) {
        case Path::Kind::move:
            out.moveTo(e.point.x, e.point.y);
            closed = false;
            break;
        case Path::Kind::line:
            reopen();
            out.lineTo(e.point.x, e.point.y);
            break;
        case Path::Kind::arc:
            reopen();
            cubicArc(out, e);
            break;
        case Path::Kind::close:
            out.closeSubpath();
            closed = true;
            closedAt = QPointF(e.point.x, e.point.y);
            break;
        }
    }
    return out;
}

} // namespace Kestrand::MenuDrawing
