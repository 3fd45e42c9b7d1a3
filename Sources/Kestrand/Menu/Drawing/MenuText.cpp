/*
 * Measures, wraps and paints short blocks of menu text. MenuText::draw asks layout for placed
 * lines, and each line then passes through menuLine for its ascent and drawMenuLine for the
 * painting. Two thread-local maps keep earlier work: one holds single measured lines, the other
 * whole blocks laid out by laidOut. Blocks are kept at the origin and only copies of them are
 * moved, so the position is never part of a key.
 */
#include "Kestrand/Menu/Drawing/MenuText.hpp"

#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <utility>

namespace Kestrand::MenuDrawing {

namespace {

// Holds only the font's size and weight; menuLine compares the whole font after a hit.
struct LineKey {
    QString text;
    double points;
    int weight;
    bool operator==(const LineKey&) const = default;
};

struct LineKeyHash {
    std::size_t operator()(const LineKey& key) const {
        return qHash(key.text) ^ std::hash<double>()(key.points) ^ (std::size_t(key.weight) << 20);
    }
};

struct KeptLayout {
    QString text;
    double points;
    int weight;
    int maxLines;
    int alignment;
    double width;
    bool operator==(const KeptLayout&) const = default;
};

struct KeptLayoutHash {
    std::size_t operator()(const KeptLayout& key) const {
        // Width and line count are folded into one number before hashing. Different pairs may
        // collide, which costs only a comparison, since equality checks each field.
        return qHash(key.text) ^ std::hash<double>()(key.points) ^ std::hash<double>()(key.width * 7 + key.maxLines) ^
               (std::size_t(key.weight) << 20) ^ (std::size_t(key.alignment) << 8);
    }
};

// Bounded: a long-lived menu shows many faces, each needing only its own lines. Labels are
// short; a longer text is measured each time rather than held.
constexpr std::size_t keptLimit = 1024;
// Counted in UTF-16 units, the measure of QString::size; a text of exactly 256 units is still
// kept.
constexpr qsizetype keptLength = 256;

QString trimmedEnd(QString text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

} // namespace

MenuLine menuLine(const QString& text, const QFont& font) {
    thread_local std::unordered_map<LineKey, MenuLine, LineKeyHash> kept;
    LineKey key{text, font.pointSizeF(), int(font.weight())};
    // Two fonts can share size and weight yet differ in family or another trait. Such a hit is not
    // used: the line is measured again and replaces the entry under the same key.
    if (auto found = kept.find(key); found != kept.end() && found->second.font == font) return found->second;
    if (kept.size() >= keptLimit) kept.clear();
    const bool keep = text.size() <= keptLength;
    MenuLine line;
    line.text = text;
    line.font = font;
    const QFontMetricsF metrics(font);
    line.advance = metrics.horizontalAdvance(text);
    line.ascent = metrics.ascent();
    line.descent = metrics.descent();
    if (keep) kept.insert_or_assign(std::move(key), line);
    return line;
}

MenuLine menuLine(const QString& text, double points, QFont::Weight weight) {
    return menuLine(text, menuFont(points, weight));
}

void drawMenuLine(QPainter& painter, const MenuLine& line, QPointF topLeft, const QColor& colour) {
    // Drawn as text, not as kept glyphs: glyphs kept from one frame came out a shade apart
    // from the same line drawn afresh.
    painter.setFont(line.font);
    painter.setPen(colour);
    // drawText takes a baseline point, so the ascent is added to reach it from the top edge.
    painter.drawText(topLeft + QPointF(0, line.ascent), line.text);
}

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
    // The line height is rounded up before it is multiplied: 15.3 for two lines gives 16 × 2 + 1 =
    // 33.
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) * maxLines_ + 1;
}

QSizeF MenuText::measure(double width) const { return layout({0, 0}, width).measured; }

MenuText::Layout MenuText::layout(QPointF topLeft, double width) const {
    if (text_.size() > keptLength) {
        Layout out = laidOut(width);
        out.rect.translate(topLeft);
        for (Line& line : out.lines) line.baseline += topLeft;
        return out;
    }
    // The same block every frame: laid out once at the origin, then only moved.
    thread_local std::unordered_map<KeptLayout, std::pair<QFont, Layout>, KeptLayoutHash> kept;
    KeptLayout key{text_, font_.pointSizeF(), int(font_.weight()), maxLines_, int(alignment_), width};
    auto found = kept.find(key);
    if (found == kept.end() || found->second.first != font_) {
        if (kept.size() >= keptLimit) kept.clear();
        found = kept.insert_or_assign(std::move(key), std::pair(font_, laidOut(width))).first;
    }
    // Moved as a copy; shifting the kept block itself would add up the offsets of successive
    // frames.
    Layout out = found->second.second;
    out.rect.translate(topLeft);
    for (Line& line : out.lines) line.baseline += topLeft;
    return out;
}

MenuText::Layout MenuText::laidOut(double width) const {
    const QPointF topLeft(0, 0);
    Layout out;
    out.maxHeight = maxHeight();
    const QFontMetricsF metrics(font_);
    const double lineHeight = lineHeightMultiple * metrics.lineSpacing();
    // Qt's text layout works in fixed point: keep the width to what it can hold.
    const double limit = std::isnan(width) ? 0 : std::clamp(width, 0.0, 1e6);

    // Line breaks in the text are honoured as the layout's own separators.
    QString text = text_;
    // One character replaces one character, so line positions in this copy still index it
    // correctly.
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
    // Tells whether the line limit cut the text: a last line starting at 8 with 7 characters ends
    // at 15, so a text of 20 has some left over.
    const bool leftOver = !spans.empty() && spans.back().first + spans.back().second < text.size();
    lines.endLayout();

    double widest = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        QString piece = text.mid(spans[i].first, spans[i].second);
        piece.remove(QChar::LineSeparator);
        piece = trimmedEnd(piece);
        // The last line is made again from everything after its start, not just its wrapped part,
        // so that the ellipsis falls where the room ends. Breaks become spaces, as this has to
        // stay one line.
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
    for (const Line& line : placed.lines) {
        // The ascent taken off here is added back by drawMenuLine, so the text sits on the
        // baseline that layout chose.
        const MenuLine shaped = menuLine(line.text, font_);
        drawMenuLine(painter, shaped, line.baseline - QPointF(0, shaped.ascent), colour);
    }
    painter.restore();
    return placed;
}

} // namespace Kestrand::MenuDrawing
