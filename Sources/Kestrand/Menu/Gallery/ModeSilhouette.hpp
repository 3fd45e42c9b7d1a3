#pragma once
// The outline icon of one cursor layout on the gallery's buttons: seven equal items of the
// layout's real arrangement, the first in the tint. A drawing only, never a control, so it
// has no place among the accessible elements.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/MenuArrangement.hpp"

#include <QColor>
#include <QPainterPath>

#include <memory>
#include <vector>

class QPainter;
class QRectF;

namespace Kestrand {

class ModeSilhouette {
public:
    explicit ModeSilhouette(KestCore::MenuKit::CursorLayout layout);

    KestCore::MenuKit::CursorLayout layout() const { return layout_; }
    // Fills the items fitted into `frame`; nothing for an arrangement without area.
    void paint(QPainter& painter, const QRectF& frame, const QColor& tint, const QColor& secondary) const;
    // The same for any arrangement.
    static void paint(QPainter& painter, const QRectF& frame, const KestCore::MenuKit::MenuArrangement& arrangement,
                      const std::vector<QPainterPath>& items, const QColor& tint, const QColor& secondary);

private:
    KestCore::MenuKit::CursorLayout layout_;
    std::unique_ptr<KestCore::MenuKit::MenuArrangement> arrangement_;
    std::vector<QPainterPath> items_;
};

} // namespace Kestrand
