#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <cstddef>

namespace Kestrand::SymbolIcons {

// The icon font's family, loaded from the Debian package at first use; empty
// when the font is missing (icons then draw nothing rather than a wrong glyph).
QString fontFamily();

// One glyph of the icon font drawn in `tint` on a transparent square of `size`
// device-independent pixels (fractional sizes are real: 9.5-point marks), at `scale`.
QImage image(char32_t codepoint, const QColor& tint, double size, qreal scale = 1.0);
// The same image drawn once and kept for the process, by glyph, tint, size, scale and `variant`
// (a caller's own tell-apart, such as a weight the font lacks). The cache is emptied whole
// before one more image would pass `cacheLimit`. Main thread only.
QImage cachedImage(char32_t codepoint, const QColor& tint, double size, qreal scale = 1.0, int variant = 0);
// How many images the cache holds now.
std::size_t cachedImages();
inline constexpr std::size_t cacheLimit = 600;
QPixmap draw(char32_t codepoint, const QColor& tint, int size, qreal scale = 1.0);
QIcon icon(char32_t codepoint, const QColor& tint);

} // namespace Kestrand::SymbolIcons
