/*
 * Asks MenuKit for a layout's regions and paints them once, fitted to the frame, then puts a hub
 * disc with a format word at the layout's origin. regionTexts and paint each compute the regions
 * from the same style, count and grid columns, so text i belongs to region i. Change those
 * arguments in both places, or labels and regions no longer match.
 */
#include "Kestrand/Settings/MenuSketch.hpp"

#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QPainter>

#include <algorithm>

namespace Kestrand {

namespace MK = KestCore::MenuKit;

namespace {
int regionCount(const MenuSketch& sketch) {
    return std::max(0, sketch.count.value_or(MK::suggestedCount(sketch.style)));
}
} // namespace

QStringList MenuSketch::regionTexts() const {
    const auto regions = MK::regions(style, regionCount(*this), gridCols);
    QStringList names = labels;
    names << "크기 변경" << "OCR" << "TIFF" << "HEIC" << "흑백" << "회전";
    QStringList out;
    // With the six default labels there are twelve names: of 14 regions, number 12 (from 0) wraps
    // to "JPG" and 13, the last, gets the closing text. The names added above keep the divisor
    // above zero even when labels is empty.
    for (std::size_t i = 0; i < regions.size(); ++i)
        out << (i + 1 == regions.size() ? QStringLiteral("전체 작업") : names[int(i % std::size_t(names.size()))]);
    return out;
}

void MenuSketch::paint(QPainter& painter, QSizeF frame, QColor primaryInk) const {
    const auto regions = MK::regions(style, regionCount(*this), gridCols);
    const KestCore::Rect B = MK::bounds(regions);
    // An empty extent would divide by zero in the next line.
    if (B.width() <= 0 || B.height() <= 0) return;
    // Bounds of 400 × 400 in a frame 200 wide and 100 high give min(0.25, 0.5) = 0.25; a scale of
    // 0.8 makes that 0.2.
    const double k = std::min(frame.height() / B.height(), frame.width() / B.width()) * std::min(scale, 1.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved before scaling, so the offset is in frame units and the middle of the bounds lands on
    // the middle of the frame.
    painter.translate(frame.width() / 2 - k * B.midX(), frame.height() / 2 - k * B.midY());
    painter.scale(k, k);

    const QStringList texts = regionTexts();
    QFont font = menuFont(style == MK::CursorLayout::fan ? 11 : 13, QFont::DemiBold);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        QPainterPath outline = MenuDrawing::toQPainterPath(regions[i].path);
        outline.setFillRule(Qt::WindingFill);
        QColor fill = i == 1 ? tint : QColor::fromRgbF(0.19f, 0.21f, 0.25f);
        fill.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)) * fill.alphaF());
        painter.fillPath(outline, fill);
        painter.strokePath(outline, QPen(QColor(255, 255, 255, 61), 1));
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QPointF at(regions[i].label.x, regions[i].label.y);
        painter.drawText(QRectF(at.x() - 200, at.y() - 50, 400, 100), Qt::AlignCenter, texts[int(i)]);
    }
    QColor hub = tint;
    hub.setAlphaF(0.18f * tint.alphaF());
    painter.setPen(Qt::NoPen);
    painter.setBrush(hub);
    painter.drawEllipse(QPointF(0, 0), 23, 23);
    painter.setFont(menuFont(13, QFont::Bold));
    painter.setPen(primaryInk);
    painter.drawText(QRectF(-100, -50, 200, 100), Qt::AlignCenter,
                     !labels.isEmpty() && labels.front() == "병합" ? QStringLiteral("PDF") : QStringLiteral("PNG"));
    painter.restore();
}

} // namespace Kestrand
