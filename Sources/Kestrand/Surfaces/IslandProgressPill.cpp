/*
 * Draws a wide button that reports one job, with a ring at the left, a badge at the right and up
 * to two lines of text between them. The button base calls back into the static paint with the
 * stored activity, so a new activity only has to be stored and a repaint asked for. Painting goes
 * from the outside in: ring and badge are placed first, and the text gets the width that remains.
 * Progress, percentage and tints come from IslandFigures; sizes and gaps are set here.
 */
#include "Kestrand/Surfaces/IslandProgressPill.hpp"

#include "KestCore/Desk/IslandFigures.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace IF = KestCore::IslandFigures;

namespace {

QColor colour(IF::Colour c, double alpha = 1) { return QColor::fromRgbF(c.red, c.green, c.blue, alpha); }

// The image is fetched at the device's pixel ratio but drawn into a square in logical units, so it
// keeps its size on a dense screen and stays sharp.
void drawSymbol(QPainter& painter, char32_t codepoint, const QColor& tint, double size, QPointF centre) {
    const QImage image = SymbolIcons::cachedImage(codepoint, tint, size, painter.device()->devicePixelRatioF());
    painter.drawImage(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), image);
}

char32_t endSymbol(bool warning) {
    return warning ? IconTable::glyph("exclamationmark") : IconTable::glyph("checkmark");
}

// The diameter of the ring's path, not of its outer edge: strokes are centred on the path, so the
// 4.2 line reaches 2.1 beyond it and the wider glow 3.6.
constexpr double ringSide = 42;
constexpr double ringLine = 4.2;

void paintRing(QPainter& painter, QPointF centre, const KestCore::IslandActivity& activity) {
    const IF::Colour tint = IF::pillTint(activity.warning);
    const QRectF circle(centre.x() - ringSide / 2, centre.y() - ringSide / 2, ringSide, ringSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(tint, 0.12));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(tint, 0.22), ringLine));
    painter.drawEllipse(circle);

    // From the top, clockwise; the gradient turns with the arc, so it runs bottom-left to top-right.
    const double p = IF::ringProgress(activity);
    // Qt counts angles anticlockwise from three o'clock, so 90 is the top and a negative sweep
    // runs clockwise. With p = 0.25 the sweep is -90 and the arc ends at three o'clock.
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    arc.arcTo(circle, 90, -360 * p);
    const IF::RingGradient stops = IF::ringGradient(activity.warning);
    QLinearGradient along(circle.bottomLeft(), circle.topRight());
    along.setColorAt(0, colour(stops.from));
    along.setColorAt(1, colour(stops.to));
    // The faint glow around the arc, without a blur: a wider, pale stroke under it.
    painter.setPen(QPen(colour(tint, 0.45 * 0.3), ringLine + 3, Qt::SolidLine, Qt::RoundCap));
    // The same path is stroked twice. The glow must come first: it is 7.2 wide, so the 4.2 arc
    // covers its middle and leaves 1.5 showing on each side.
    painter.drawPath(arc);
    painter.setPen(QPen(QBrush(along), ringLine, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(arc);

    if (activity.finished) drawSymbol(painter, endSymbol(activity.warning), colour(tint), 15, centre);
}

} // namespace

IslandCircleProgressPill::IslandCircleProgressPill(KestCore::IslandActivity activity, std::function<void()> openStudio,
                                                   QWidget* parent)
    : PressableButton(0.96, {}, parent), openStudio_(std::move(openStudio)) {
    // The callback reads activity_ each time it paints, so it is set once and later activities
    // need no new label.
    setLabel([this](QPainter& painter, const QRectF& rect) { paint(painter, rect, activity_); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (openStudio_) openStudio_();
    });
    setActivity(std::move(activity));
}

// The label doubles as tooltip and accessible name; the file name is painted but is in neither.
void IslandCircleProgressPill::setActivity(KestCore::IslandActivity activity) {
    activity_ = std::move(activity);
    setToolTip(QString::fromStdString(activity_.label));
    setAccessibleName(toolTip());
    update();
}

// Used both to measure the badge and to fill it, so the capsule and its text cannot disagree.
QString IslandCircleProgressPill::badgeText(const KestCore::IslandActivity& activity) {
    return QString::number(IF::badgePercent(activity)) + QLatin1Char('%');
}

void IslandCircleProgressPill::paint(QPainter& painter, const QRectF& rect, const KestCore::IslandActivity& activity) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const IF::Colour tint = IF::pillTint(activity.warning);
    const QRectF row = rect.adjusted(16, 0, -16, 0);
    const double middle = rect.center().y();
    paintRing(painter, QPointF(row.left() + ringSide / 2, middle), activity);

    // The badge, at its ideal size at the trailing end.
    QRectF badge;
    if (activity.finished) {
        // An 11-unit symbol with 11 at each side and 6 above and below, giving 33 by 23.
        badge = QRectF(0, 0, 11 + 11 + 11, 6 + 11 + 6);
    } else {
        const QFont font = menuFont(14.5, QFont::Bold);
        const QString text = badgeText(activity);
        badge = QRectF(0, 0, 10 + fixedDigitsWidth(text, font) + 10, 5 + QFontMetricsF(font).height() + 5);
    }
    // Puts the badge's right edge on the row's right edge, so a longer text grows it to the left.
    badge.moveCenter(QPointF(row.right() - badge.width() / 2, middle));
    QPainterPath capsule;
    capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.setPen(Qt::NoPen);
    if (activity.finished) {
        painter.fillPath(capsule, colour(tint));
        drawSymbol(painter, endSymbol(activity.warning), QColor::fromRgbF(0.02, 0.12, 0.07), 11, badge.center());
    } else {
        painter.fillPath(capsule, colour(tint, 0.16));
        // Font and paddings must match those the badge was measured with above, or the text sits
        // off centre in its capsule.
        const QFont font = menuFont(14.5, QFont::Bold);
        const QFontMetricsF metrics(font);
        const QPointF baseline(badge.left() + 10, badge.top() + 5 + metrics.ascent());
        drawFixedDigits(painter, baseline, badgeText(activity), font, QColor::fromRgbF(0.36, 0.94, 0.6));
    }

    // The two lines between the ring and the badge.
    const double textLeft = row.left() + ringSide + 12;
    // Leaves a gap of 12 on both sides of the text. For a rect from 0 to 300 with the finished
    // badge, the row runs from 16 to 284, the badge starts at 251 and the text at 70, which leaves
    // 169. A button too narrow for text gives 0, not a negative width.
    const double textWidth = std::max(badge.left() - 12 - textLeft, 0.0);
    const QFont title = menuFont(14, QFont::Bold);
    const QFont file = menuFont(11.5, QFont::Medium);
    const QFontMetricsF titleMetrics(title), fileMetrics(file);
    const bool twoLines = !activity.filename.empty();
    // The block is centred as a whole, so a lone title sits on the middle line and moves up when a
    // file name joins it.
    const double height = titleMetrics.height() + (twoLines ? 2 + fileMetrics.height() : 0);
    double y = middle - height / 2;
    painter.setPen(Qt::white);
    painter.setFont(title);
    painter.drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(QString::fromStdString(activity.label), Qt::ElideRight, textWidth));
    if (twoLines) {
        y += titleMetrics.height() + 2;
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.62));
        painter.setFont(file);
        // Cut in the middle, so the start of the name and its extension both stay readable.
        painter.drawText(QRectF(textLeft, y, textWidth, fileMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fileMetrics.elidedText(QString::fromStdString(activity.filename), Qt::ElideMiddle, textWidth));
    }
    painter.restore();
}

} // namespace Kestrand
