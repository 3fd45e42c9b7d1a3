/*
 * Supplies the studio's columns with fonts, tinted symbols and scheme colours, and draws the rule
 * between columns from those same colours.
 */
#include "Kestrand/Studio/StudioParts.hpp"

#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QPainter>

namespace Kestrand::StudioLook {

QFont font(double points, QFont::Weight weight) { return menuFont(points, weight); }

// A name the icon table lacks gives a null image, so callers test isNull() before they draw or
// divide by its ratio.
QImage symbol(std::string_view name, const QColor& tint, double points, qreal scale) {
    const auto codepoint = IconTable::codepoint(name);
    if (!codepoint) return {};
    return SymbolIcons::cachedImage(*codepoint, tint, points, scale);
}

QColor background(bool dark) { return dark ? QColor(22, 24, 29) : QColor(255, 255, 255); }

QColor hairline(bool dark) { return primaryColor(dark, dark ? 0.09 : 0.075); }

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background goes first because the line's colour is translucent and needs it underneath.
    painter.fillRect(rect(), background(studioDark(*this)));
    painter.fillRect(QRectF(0, 0, hairlineWidth, height()), hairline(studioDark(*this)));
}

} // namespace Kestrand::StudioLook
