#pragma once
// What the studio's columns share: the fonts, symbols and colours they draw with.
#include "KestCore/Desk/StudioModel.hpp"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

#include <string_view>

namespace Kestrand::StudioLook {

// Studio texts are in the interface family at fractional logical sizes.
QFont font(double points, QFont::Weight weight);
// A symbol of the icon table, tinted, `points` tall.
QImage symbol(std::string_view name, const QColor& tint, double points, qreal scale);
// The window and workspace background: sRGB 22, 24, 29 in the dark scheme, white in the light.
QColor background(bool dark);
// The column rules: white at 9 % in the dark scheme, black at 7.5 % in the light.
QColor hairline(bool dark);
inline constexpr qreal hairlineWidth = 0.75;

// A column rule between two columns: one pixel of room, the line at its left edge.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace Kestrand::StudioLook
