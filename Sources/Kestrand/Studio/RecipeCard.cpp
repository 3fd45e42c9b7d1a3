/*
 * Measures and paints one quick-action card. Both jobs take their text from the same two steps,
 * textWidth() for the room and nameLines() for the wrapped name, so the height a layout asks for
 * matches the lines drawn later. nameLines() keeps recent results of wrapName() by width and drops
 * them when the name or its weight changes. New values come in through apply(), which decides
 * between a new layout and a plain repaint. The pointer's coming and going is only reported to the
 * owner; the card looks hovered once the owner applies values that say so.
 */
#include "Kestrand/Studio/RecipeCard.hpp"

#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Desk/QuickMenu.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace {

constexpr double nameSize = 12.5;
constexpr double detailSize = 10.5;
constexpr double symbolSize = 15;
constexpr double checkSize = 13.5;
constexpr qreal lineGap = 2;
// The least gap kept free to the right of the text, on top of the inset.
constexpr qreal minimumSpacer = 4;

QFont nameFont(bool selected) { return StudioLook::font(nameSize, selected ? QFont::DemiBold : QFont::Medium); }
QFont detailFont() { return StudioLook::font(detailSize, QFont::Medium); }

struct Surface {
    QColor fill;
    QColor border;
    qreal width;
};

// Selection is tested first, so a selected card looks the same with and without the pointer on it.
Surface surface(const RecipeCard::Values& values, bool dark) {
    if (values.selected) {
        QColor fill = values.accent;
        fill.setAlphaF(dark ? 0.17 : 0.08);
        return {fill, values.accent, 1.5};
    }
    if (values.hovered) return {primaryColor(dark, dark ? 0.09 : 0.055), primaryColor(dark, dark ? 0.16 : 0.13), 0.75};
    return {primaryColor(dark, dark ? 0.055 : 0.032), primaryColor(dark, dark ? 0.09 : 0.075), 0.75};
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

RecipeCard::RecipeCard(Values values, std::function<void(bool)> hover, QWidget* parent)
    : PressableButton(pressedScale, {}, parent), values_(std::move(values)), hover_(std::move(hover)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // values_ already holds these values, so apply() compares them with themselves; the accessible
    // name, still empty, is what lets this first call through.
    apply(values_);
}

void RecipeCard::apply(Values values) {
    const bool same = values.recipe == values_.recipe && values.selected == values_.selected &&
                      values.hovered == values_.hovered && values.available == values_.available &&
                      values.meta == values_.meta && values.accent == values_.accent &&
                      values.minHeight == values_.minHeight;
    if (same && !accessibleName().isEmpty()) return;
    // Selection counts here because the bolder name and the checkmark's room can push the name
    // onto a second line. Hover, availability and accent change colours alone, so update() is
    // enough for them.
    const bool relayout = values.recipe.name != values_.recipe.name || values.selected != values_.selected ||
                          values.minHeight != values_.minHeight || values.meta != values_.meta;
    values_ = std::move(values);
    setAccessibleName(qt(values_.recipe.name));
    if (relayout) updateGeometry();
    update();
}

qreal RecipeCard::textWidth(qreal width) const {
    // At width 240 this leaves 240 - 22 - 22 - 10 - 4 = 182 for the text. Selection takes another
    // 10 plus the height of the check's font.
    qreal room = width - 2 * insetX - symbolFrame - spacing - minimumSpacer;
    if (values_.selected) room -= spacing + QFontMetricsF(StudioLook::font(checkSize, QFont::DemiBold)).height();
    // Keeps the wrapping width positive on very narrow cards: at width 60 the room is 2, and 12 is
    // returned.
    return std::max<qreal>(room, 12);
}

QStringList RecipeCard::nameLines(qreal width) const {
    // Asked for each height and each paint of every card while a window is resized; the few
    // widths of a drag are kept until the name or its weight change.
    const QString name = qt(values_.recipe.name);
    // The selection stands for the weight here, since nameFont() depends on nothing else.
    if (name != linesName_ || values_.selected != linesSelected_) {
        linesKept_.clear();
        linesName_ = name;
        linesSelected_ = values_.selected;
    }
    // An exact comparison is enough: the same card width gives the same textWidth(), so a paint
    // after a measure finds its lines here.
    for (const auto& [kept, lines] : linesKept_)
        if (kept == width) return lines;
    QStringList lines = wrapName(name, width);
    // At four entries the one added first goes, however recently it was used.
    if (linesKept_.size() >= 4) linesKept_.erase(linesKept_.begin());
    linesKept_.emplace_back(width, lines);
    return lines;
}

QStringList RecipeCard::wrapName(const QString& name, qreal width) const {
    const QFont font = nameFont(values_.selected);
    QTextLayout layout(name, font);
    QTextOption option;
    // A break inside a word happens only where the word does not fit a line by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the rest, cut to the width.
            const QString rest = name.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // A line's text includes the space it broke at; trimming drops it.
        lines << name.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// With line spacings of 15 for the name and 13 for the caption, two name lines need 18 + 30 + 2 +
// 13 = 63. One line needs 48, and the default minHeight raises that to 52.
int RecipeCard::heightForWidth(int width) const {
    const qreal lines = nameLines(textWidth(width)).size();
    const qreal text = lines * QFontMetricsF(nameFont(values_.selected)).lineSpacing() + lineGap +
                       QFontMetricsF(detailFont()).lineSpacing();
    return std::max(values_.minHeight, int(std::ceil(2 * insetY + text)));
}

QSize RecipeCard::sizeHint() const { return {240, heightForWidth(240)}; }
// The width is 22 + 22 + 10 for insets, symbol and gap, plus 40 for the rest: 94.
QSize RecipeCard::minimumSizeHint() const { return {int(2 * insetX + symbolFrame + spacing + 40), values_.minHeight}; }

void RecipeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set on the painter before the first drawing, so surface, symbol and text take the press look
    // together.
    pressStyle().apply(painter);
    const bool dark = studioDark(*this);
    const StudioPalette palette{dark};
    const QRectF frame(rect());

    const Surface look = surface(values_, dark);
    const StudioShape shape{frame, cornerRadius};
    painter.fillPath(shape.path(), look.fill);
    // The border lies inside the edge.
    painter.strokePath(shape.path(look.width / 2), QPen(look.border, look.width));

    const QRectF content = frame.adjusted(insetX, insetY, -insetX, -insetY);
    // Availability shows in the symbol's tint alone; the name keeps its ink.
    const QColor symbolTint = values_.available ? values_.accent : studioColor(palette.tertiaryInk());
    const std::string symbolName = KestCore::QuickMenu::symbol(KestCore::DropAction{values_.recipe, std::nullopt});
    const QImage symbol = StudioLook::symbol(symbolName, symbolTint, symbolSize, devicePixelRatioF());
    // Without an image the symbol's place stays empty and the text keeps its left edge.
    if (!symbol.isNull()) {
        // The image is made for the screen's pixel ratio, so it is placed by its size in logical
        // units.
        const QSizeF size = symbol.deviceIndependentSize();
        painter.drawImage(QPointF(content.left() + (symbolFrame - size.width()) / 2, content.center().y() - size.height() / 2),
                          symbol);
    }

    const qreal textLeft = content.left() + symbolFrame + spacing;
    // The same calculation as in heightForWidth(), so these are the lines the height was measured
    // for.
    const qreal width = textWidth(frame.width());
    const QStringList lines = nameLines(width);
    const QFont name = nameFont(values_.selected), detail = detailFont();
    const QFontMetricsF nameMetrics(name), detailMetrics(detail);
    const qreal textHeight = lines.size() * nameMetrics.lineSpacing() + lineGap + detailMetrics.lineSpacing();
    // Name and caption are centred as one block; height beyond the text, as minHeight can add, is
    // split above and below.
    qreal y = content.center().y() - textHeight / 2;
    painter.setFont(name);
    painter.setPen(studioColor(palette.ink()));
    for (const QString& line : lines) {
        // drawText() takes the baseline, hence the ascent; y itself stays at the top of the line.
        painter.drawText(QPointF(textLeft, y + nameMetrics.ascent()), line);
        y += nameMetrics.lineSpacing();
    }
    y += lineGap;
    painter.setFont(detail);
    painter.setPen(studioColor(values_.meta.isWarning ? palette.warning() : palette.secondaryInk()));
    painter.drawText(QPointF(textLeft, y + detailMetrics.ascent()),
                     detailMetrics.elidedText(qt(values_.meta.text), Qt::ElideRight, width));

    // Drawn against the right inset, in the room textWidth() keeps free on a selected card.
    if (values_.selected) {
        const QImage check = StudioLook::symbol("checkmark.circle.fill", values_.accent, checkSize, devicePixelRatioF());
        if (!check.isNull()) {
            const QSizeF size = check.deviceIndependentSize();
            painter.drawImage(QPointF(content.right() - size.width(), content.center().y() - size.height() / 2), check);
        }
    }
}

void RecipeCard::enterEvent(QEnterEvent* event) {
    PressableButton::enterEvent(event);
    if (hover_) hover_(true);
}

void RecipeCard::leaveEvent(QEvent* event) {
    PressableButton::leaveEvent(event);
    if (hover_) hover_(false);
}

} // namespace Kestrand
