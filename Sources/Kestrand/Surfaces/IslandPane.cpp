/*
 * Paints the dark body behind the island, either through the notch painter when docked or as a
 * floating rounded pane. The floating pane is built in layers within one shape: a nearly opaque
 * vertical gradient, a white sheen over it, and the border last. Their order matters, as each is
 * blended over what lies below.
 */
#include "Kestrand/Surfaces/IslandPane.hpp"

#include "Kestrand/Surfaces/NotchIslandShape.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Kestrand {

void IslandPane::paint(QPainter& painter, const QRectF& rect) const {
    if (dockedToNotch) {
        NotchIsland::paintDocked(painter, rect, NotchIsland::dockedLayers(glass, notchInset, rect.height()), earRadius,
                                 cornerRadius);
        return;
    }
    // Held to half the shorter side: a radius of 50 on a 252 by 76 rectangle becomes 38, giving
    // fully round ends.
    const double radius = std::clamp(cornerRadius, 0.0, std::min(rect.width(), rect.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape);

    const double top = glass ? 0.9 : 0.98, bottom = glass ? 0.95 : 1.0;
    QLinearGradient body(rect.topLeft(), rect.bottomLeft());
    body.setColorAt(0, QColor::fromRgbF(0.067, 0.082, 0.137, top));
    body.setColorAt(1, QColor::fromRgbF(0.027, 0.035, 0.067, bottom));
    painter.fillPath(shape, body);

    // Only the upper part brightens.
    QLinearGradient sheen(QPointF(rect.center().x(), rect.top()),
                          QPointF(rect.center().x(), rect.top() + 0.45 * rect.height()));
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.09));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(shape, sheen);

    QLinearGradient border(rect.topLeft(), rect.bottomRight());
    border.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.24));
    border.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.08));
    // Half the 1-wide pen falls on either side of its path, so this inset keeps the stroke within
    // the clip.
    const QRectF inside = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const double insideRadius = std::max(radius - 0.5, 0.0);
    painter.setPen(QPen(QBrush(border), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inside, insideRadius, insideRadius);
    painter.restore();
}

} // namespace Kestrand
