/*
 * Lays text out one character at a time, so the width reported and the positions painted come from
 * the same sums: a cell for a digit, the character's own advance for the rest.
 */
#include "Kestrand/ViewKit/FixedDigits.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace Kestrand {

namespace {

double widestDigit(const QFontMetricsF& metrics) {
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(QLatin1Char(digit))));
    return widest;
}

} // namespace

double fixedDigitsWidth(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    const double cell = widestDigit(metrics);
    double total = 0;
    // Characters are measured alone, so kerning between neighbours does not count; drawing
    // advances the same way, and both must change together.
    for (QChar c : text) total += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return total;
}

void drawFixedDigits(QPainter& painter, QPointF baseline, const QString& text, const QFont& font,
                     const QColor& colour) {
    const QFontMetricsF metrics(font);
    const double cell = widestDigit(metrics);
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    double x = baseline.x();
    for (QChar c : text) {
        const double advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            // The digit is centred in its cell: with a cell of 8 and an advance of 5 it starts 1.5
            // after x, and the next character at x + 8.
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline.y()), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline.y()), QString(c));
            x += advance;
        }
    }
    painter.restore();
}

} // namespace Kestrand
