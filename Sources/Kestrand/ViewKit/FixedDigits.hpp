#pragma once
// Digits in cells as wide as the widest digit, so that a count ticking up does not make
// its text shimmy; other characters keep their own advance. Qt has no font-feature switch
// for tabular figures, so the cells are laid out by hand.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace Kestrand {

double fixedDigitsWidth(const QString& text, const QFont& font);
void drawFixedDigits(QPainter& painter, QPointF baseline, const QString& text, const QFont& font, const QColor& colour);

} // namespace Kestrand
