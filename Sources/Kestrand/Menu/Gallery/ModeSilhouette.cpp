/*
 * Converts a layout's arrangement into Qt paths once, then fills them scaled into whatever frame
 * the caller gives.
 */
#include "Kestrand/Menu/Gallery/ModeSilhouette.hpp"

#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"

#include "KestCore/MenuKit/Editor/Silhouette.hpp"

#include <QPainter>

namespace Kestrand {

ModeSilhouette::ModeSilhouette(KestCore::MenuKit::CursorLayout layout)
    : layout_(layout), arrangement_(KestCore::MenuKit::silhouetteArrangement(layout)) {
    for (const auto& item : arrangement_->items()) items_.push_back(MenuDrawing::toQPainterPath(item.path));
}

void ModeSilhouette::paint(QPainter& painter, const QRectF& frame, const QColor& tint, const QColor& secondary) const {
    paint(painter, frame, *arrangement_, items_, tint, secondary);
}

void ModeSilhouette::paint(QPainter& painter, const QRectF& frame, const KestCore::MenuKit::MenuArrangement& arrangement,
                           const std::vector<QPainterPath>& items, const QColor& tint, const QColor& secondary) {
    // An empty fit or an empty item list draws nothing and leaves the painter unchanged.
    const auto fit = KestCore::MenuKit::silhouetteFit(arrangement.bounds(), frame.width(), frame.height());
    if (!fit || items.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating before scaling keeps the offset in frame units: with frame x 10, offset 2 and
    // scale 0.5, an item's x of 40 lands at 10 + 2 + 20 = 32.
    painter.translate(frame.x() + fit->offset.x, frame.y() + fit->offset.y);
    painter.scale(fit->scale, fit->scale);
    painter.setPen(Qt::NoPen);
    for (std::size_t at = 0; at < items.size(); ++at) {
        QPainterPath path = items[at];
        // Winding fill keeps overlapping parts that run the same way solid; the rule is set on a
        // copy.
        path.setFillRule(Qt::WindingFill);
        painter.fillPath(path, at == 0 ? tint : secondary);
    }
    painter.restore();
}

} // namespace Kestrand
