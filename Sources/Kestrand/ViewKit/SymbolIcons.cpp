#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QFont>
#include <QFontDatabase>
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
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontFile));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    return family;
}

QImage image(char32_t codepoint, const QColor& tint, double size, qreal scale) {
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
    painter.scale(1 / scale, 1 / scale);
    painter.setFont(font);
    painter.setPen(tint);
    const char32_t text[] = {codepoint};
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QString::fromUcs4(text, 1));
    return image;
}

QImage cachedImage(char32_t codepoint, const QColor& tint, double size, qreal scale, int variant) {
    auto& images = cache();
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

// An icon's six sizes cost a font engine each the first time any glyph is drawn at them: they are
// drawn when the icon is first painted or asked for a picture, often after the window's first paint,
// and a page never opened draws none. The icon then answers as the six pictures would.
class DeferredIcon final : public QIconEngine {
public:
    struct Drawn {
        char32_t codepoint;
        QColor tint;
        std::optional<QIcon> icon;
        std::map<std::tuple<int, int, int, int>, QSize> fitted;
    };

    explicit DeferredIcon(std::shared_ptr<Drawn> drawn) : drawn_(std::move(drawn)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        made().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // In device pixels, as the icon asks its engine; the made icon is asked at a ratio of 1 so that
    // it does not scale a second time.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made().pixmap(size, 1.0, mode, state);
    }
    // A picture icon's size for a request is that of the picture it gives for it.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const auto key = std::make_tuple(size.width(), size.height(), int(mode), int(state));
        auto found = drawn_->fitted.find(key);
        if (found == drawn_->fitted.end()) found = drawn_->fitted.emplace(key, pixmap(size, mode, state).size()).first;
        return found->second;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return made().availableSizes(mode, state);
    }
    // Six pictures are always there, transparent ones when the font is missing.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("KestrandSymbol"); }
    QIconEngine* clone() const override { return new DeferredIcon(drawn_); }

private:
    const QIcon& made() {
        if (!drawn_->icon) {
            QIcon icon;
            for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(draw(drawn_->codepoint, drawn_->tint, size));
            drawn_->icon = std::move(icon);
        }
        return *drawn_->icon;
    }

    std::shared_ptr<Drawn> drawn_;
};

} // namespace

QIcon icon(char32_t codepoint, const QColor& tint) {
    return QIcon(new DeferredIcon(std::make_shared<DeferredIcon::Drawn>(DeferredIcon::Drawn{codepoint, tint, {}, {}})));
}

} // namespace Kestrand::SymbolIcons
