/*
 * Fixes its thickness at one pixel and leaves its length to the layout; dark or light is looked up
 * at each paint, so a theme change needs only a repaint.
 */
#include "Kestrand/Settings/PageRule.hpp"

#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QPainter>

namespace Kestrand {

PageRule::PageRule(Qt::Orientation orientation, qreal opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
    if (orientation == Qt::Vertical) setFixedWidth(1);
    else setFixedHeight(1);
}

void PageRule::paintEvent(QPaintEvent*) {
    const bool dark = studioDark(*this);
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.fillRect(rect(), primaryColor(dark, dark ? 0.09 : 0.075));
}

} // namespace Kestrand
