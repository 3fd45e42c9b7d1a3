#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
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
    static const QString family = [] {
        // The system's fonts are listed first: a system copy of the same family, listed after the
        // file, would be drawn instead of it.
        QFontDatabase::families();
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

namespace {

// The sides of an icon's six pictures, smallest first.
constexpr int sides[] = {16, 22, 24, 32, 48, 64};

// The picture a pixmap icon holding the six picks for a request in device pixels: the smallest
// whose area is at least the request's, else the largest.
int sideFor(const QSize& size) {
    const qint64 wanted = qint64(size.width()) * size.height();
    for (int side : sides)
        if (qint64(side) * side >= wanted) return side;
    return sides[std::size(sides) - 1];
}

// An icon's pictures cost a font engine each the first time any glyph is drawn at their size: each
// is drawn only when a request first picks it, often after the window's first paint, and a page
// never opened draws none. The icon answers as one holding the six pictures would: the picture a
// request picks is the same, and Qt's own pixmap icon of that one picture scales it and makes its
// disabled, active and selected looks.
class DeferredIcon final : public QIconEngine {
public:
    struct Drawn {
        char32_t codepoint;
        QColor tint;
        std::map<int, QIcon> pictures;
    };

    explicit DeferredIcon(std::shared_ptr<Drawn> drawn) : drawn_(std::move(drawn)) {}

    // As QIcon::paint then the pixmap engine's paint: the size shown for the rect, centred, drawn
    // from the picture for that size in the painter's device pixels.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QSize shown = actualSize(rect.size(), mode, state);
        const QRect centred(rect.x() + rect.width() / 2 - shown.width() / 2,
                            rect.y() + rect.height() / 2 - shown.height() / 2, shown.width(), shown.height());
        QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(centred, pixmap(centred.size() * ratio, mode, state));
    }
    // In device pixels, as the icon asks its engine; the picture's icon is asked at a ratio of 1 so
    // that it does not scale a second time.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return picture(sideFor(size)).pixmap(size, 1.0, mode, state);
    }
    // The picture's size, shrunk to fit the request.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = sideFor(size);
        QSize actual(side, side);
        if (actual.width() > size.width() || actual.height() > size.height()) actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }
    // The pictures are added in the normal mode and off state: only those list sizes.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off)
            for (int side : sides) sizes.push_back(QSize(side, side));
        return sizes;
    }
    // Six pictures are always there, transparent ones when the font is missing.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("KestrandSymbol"); }
    QIconEngine* clone() const override { return new DeferredIcon(drawn_); }

private:
    const QIcon& picture(int side) {
        auto found = drawn_->pictures.find(side);
        if (found == drawn_->pictures.end()) {
            QIcon icon;
            icon.addPixmap(draw(drawn_->codepoint, drawn_->tint, side));
            found = drawn_->pictures.emplace(side, std::move(icon)).first;
        }
        return found->second;
    }

    std::shared_ptr<Drawn> drawn_;
};

} // namespace

QIcon icon(char32_t codepoint, const QColor& tint) {
    return QIcon(new DeferredIcon(std::make_shared<DeferredIcon::Drawn>(DeferredIcon::Drawn{codepoint, tint, {}})));
}

} // namespace Kestrand::SymbolIcons
