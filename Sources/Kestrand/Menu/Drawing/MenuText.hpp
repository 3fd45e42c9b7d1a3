#pragma once
#include "Kestrand/ViewKit/FixedDigits.hpp"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

namespace Kestrand::MenuDrawing {

// A block of menu text: word-wrapped to a width, at most a number of lines, the last one
// elided when text is left over, lines 0.95 of the font's natural spacing apart. The font
// is always the menu's, through menuFont.
class MenuText {
public:
    static constexpr double lineHeightMultiple = 0.95;

    struct Line {
        QString text;
        QPointF baseline; // left end of the line's baseline
        double width = 0;
    };
    // Where a block lands: the rectangle it is drawn into (the width given; the smaller
    // of the n-line height and the measured height), and its lines.
    struct Layout {
        QRectF rect;
        QSizeF measured;
        double maxHeight = 0;
        std::vector<Line> lines;
    };

    MenuText(QString text, double points, QFont::Weight weight, int maxLines = 1,
             Qt::Alignment alignment = Qt::AlignHCenter);

    const QFont& font() const { return font_; }
    // The n-line ceiling: ceil(ascent + descent + leading) × n + 1.
    double maxHeight() const;
    // The bounding size of the lines for `width`.
    QSizeF measure(double width) const;
    Layout layout(QPointF topLeft, double width) const;
    Layout draw(QPainter& painter, QPointF topLeft, double width, const QColor& colour) const;

    // The height a line of `font` spans: its ascent plus its descent.
    static double textHeight(const QFont& font);
    // The advance of `text` on one line.
    static double width(const QString& text, const QFont& font);

private:
    Layout laidOut(double width) const;

    QString text_;
    QFont font_;
    int maxLines_;
    Qt::Alignment alignment_;
};

// One line of menu text as measured, kept between frames: a frame that draws the labels of
// the last one measures nothing again. Per thread.
struct MenuLine {
    QString text;
    QFont font;
    double advance = 0;
    double ascent = 0;
    double descent = 0;
};
MenuLine menuLine(const QString& text, double points, QFont::Weight weight);
MenuLine menuLine(const QString& text, const QFont& font);
// Draws the line with the top of its ascent at `topLeft`.
void drawMenuLine(QPainter& painter, const MenuLine& line, QPointF topLeft, const QColor& colour);

using Kestrand::drawFixedDigits;
using Kestrand::fixedDigitsWidth;

} // namespace Kestrand::MenuDrawing
