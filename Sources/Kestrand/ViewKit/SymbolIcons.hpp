#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace Kestrand::SymbolIcons {

// The icon font's family, loaded from the Debian package at first use; empty
// when the font is missing (icons then draw nothing rather than a wrong glyph).
QString fontFamily();

// One glyph of the icon font drawn in `tint` on a transparent square of `size`
// device-independent pixels (fractional sizes are real: 9.5-point marks), at `scale`.
QImage image(char32_t codepoint, const QColor& tint, double size, qreal scale = 1.0);
QPixmap draw(char32_t codepoint, const QColor& tint, int size, qreal scale = 1.0);
QIcon icon(char32_t codepoint, const QColor& tint);

} // namespace Kestrand::SymbolIcons
