/*
 * Paints a push button entirely by itself, taking its colours from the palette at each paint and
 * its size from the text plus the padding. The same padding bounds the text when painting, so the
 * size hint and the drawing have to agree on it.
 */
#include "Kestrand/ViewKit/ProminentButton.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Kestrand {

ProminentButton::ProminentButton(const QString& text, QWidget* parent, QMargins padding)
    : QPushButton(text, parent), padding_(padding) {
    // Otherwise a dialog could make this button its default for Enter merely because it has the
    // focus.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
}

QSize ProminentButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up, so a text 40.2 wide gets 41 pixels and is not elided at its own hint.
    const int wide = int(std::ceil(metrics.horizontalAdvance(text()))) + padding_.left() + padding_.right();
    const int high = int(std::ceil(metrics.height())) + padding_.top() + padding_.bottom();
    return {wide, high};
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // The Active group is named outright, so the accent stays when the window loses activation.
    QColor fill = enabled ? palette().color(QPalette::Active, QPalette::Highlight) : palette().color(QPalette::Mid);
    if (enabled && isDown()) fill = fill.darker(118);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, fill);
    if (hasFocus() && enabled) {
        painter.setPen(QPen(fill.darker(140), 1.5));
        painter.drawPath(shape);
    }
    painter.setPen(enabled ? QColor(Qt::white) : palette().color(QPalette::Light));
    painter.setFont(font());
    painter.drawText(rect().marginsRemoved(padding_), Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, rect().marginsRemoved(padding_).width()));
}

} // namespace Kestrand
