/*
 * Draws single glyphs of an icon font into transparent images, which the pixmap and icon helpers
 * wrap for Qt. Everything is rendered by image(), which asks fontFamily() for the font and leaves
 * the square blank when there is none. cachedImage() puts a process-wide map in front of it, while
 * draw() and icon() go past that map and render afresh on each call.
 */
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace Kestrand::SymbolIcons {

namespace {
const char* const fontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

using CacheKey = std::tuple<char32_t, QRgb, double, qreal, int>;

std::map<CacheKey, QImage>& cache() {
    static std::map<CacheKey, QImage> images;
    return images;
}
} // namespace

QString fontFamily() {
    // The static runs its loader once, so a failed load is remembered too: the family then stays
    // empty until the process ends.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontFile));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    return family;
}

QImage image(char32_t codepoint, const QColor& tint, double size, qreal scale) {
    // Rounded up so that a fractional size isn't cut off: 9.5 at scale 1 gives 10 pixels, at scale
    // 2 it gives 19. The floor of 1 keeps the image valid for the painter.
    const int side = std::max(1, int(std::ceil(size * scale)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    const QString family = fontFamily();
    if (family.isEmpty() || !(size > 0)) return image;
    QFont font(family);
    // The icon font's em is its glyph square; a pixel size keeps it off the screen's dpi.
    font.setPixelSize(std::max(1, int(std::lround(size * scale))));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A painter on an image with a pixel ratio works in logical units; undoing the scale lets the
    // font size and the rectangle below count device pixels.
    painter.scale(1 / scale, 1 / scale);
    painter.setFont(font);
    painter.setPen(tint);
    const char32_t text[] = {codepoint};
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QString::fromUcs4(text, 1));
    return image;
}

QImage cachedImage(char32_t codepoint, const QColor& tint, double size, qreal scale, int variant) {
    auto& images = cache();
    // The variant only separates entries; it is not passed on to image().
    const CacheKey key{codepoint, tint.rgba(), size, scale, variant};
    if (auto found = images.find(key); found != images.end()) return found->second;
    QImage drawn = image(codepoint, tint, size, scale);
    if (images.size() > cacheLimit) images.clear();
    images.emplace(key, drawn);
    return drawn;
}

std::size_t cachedImages() { return cache().size(); }

QPixmap draw(char32_t codepoint, const QColor& tint, int size, qreal scale) {
    return QPixmap::fromImage(image(codepoint, tint, size, scale));
}

QIcon icon(char32_t codepoint, const QColor& tint) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(draw(codepoint, tint, size));
    return icon;
}

} // namespace Kestrand::SymbolIcons
