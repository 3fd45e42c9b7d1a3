#include "Kestrand/Menu/Drawing/MenuText.hpp"

#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Kestrand::MenuDrawing {

namespace {

QString trimmedEnd(QString text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

} // namespace

MenuText::MenuText(QString text, double points, QFont::Weight weight, int maxLines, Qt::Alignment alignment)
    : text_(std::move(text)), font_(menuFont(points, weight)), maxLines_(std::max(1, maxLines)), alignment_(alignment) {
}

double MenuText::textHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent();
}

double MenuText::width(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

double MenuText::maxHeight() const {
    const QFontMetricsF metrics(font_);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) * maxLines_ + 1;
}

QSizeF MenuText::measure(double width) const { return layout({0, 0}, width).measured; }

MenuText::Layout MenuText::layout(QPointF topLeft, double width) const {
    Layout out;
    out.maxHeight = maxHeight();
    const QFontMetricsF metrics(font_);
    const double lineHeight = lineHeightMultiple * metrics.lineSpacing();
    // Qt's text layout works in fixed point: keep the width to what it can hold.
    const double limit = std::isnan(width) ? 0 : std::clamp(width, 0.0, 1e6);

    // Line breaks in the text are honoured as the layout's own separators.
    QString text = text_;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout lines(text, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    lines.setTextOption(option);
    lines.beginLayout();
    std::vector<std::pair<int, int>> spans;
    // No text takes no room: a missing second line adds nothing to a block's height.
    while (!text.isEmpty() && int(spans.size()) < maxLines_) {
        QTextLine line = lines.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(limit);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    const bool leftOver = !spans.empty() && spans.back().first + spans.back().second < text.size();
    lines.endLayout();

    double widest = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        QString piece = text.mid(spans[i].first, spans[i].second);
        piece.remove(QChar::LineSeparator);
        piece = trimmedEnd(piece);
        if (i + 1 == spans.size() && leftOver) {
            QString rest = text.mid(spans[i].first);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            piece = metrics.elidedText(rest.simplified(), Qt::ElideRight, limit);
        }
        Line line;
        line.text = piece;
        line.width = metrics.horizontalAdvance(piece);
        double x = 0;
        if (alignment_ & Qt::AlignHCenter) x = (limit - line.width) / 2;
        else if (alignment_ & Qt::AlignRight) x = limit - line.width;
        // A multiple under 1 takes the lost height off the top of each line.
        line.baseline = topLeft + QPointF(x, i * lineHeight + lineHeight - metrics.descent());
        widest = std::max(widest, line.width);
        out.lines.push_back(std::move(line));
    }
    out.measured = QSizeF(std::min(widest, limit), spans.size() * lineHeight);
    out.rect = QRectF(topLeft, QSizeF(limit, std::min(out.maxHeight, std::ceil(out.measured.height()))));
    return out;
}

MenuText::Layout MenuText::draw(QPainter& painter, QPointF topLeft, double width, const QColor& colour) const {
    Layout placed = layout(topLeft, width);
    painter.save();
    painter.setFont(font_);
    painter.setPen(colour);
    for (const Line& line : placed.lines) painter.drawText(line.baseline, line.text);
    painter.restore();
    return placed;
}

} // namespace Kestrand::MenuDrawing
