/*
 * Fits one picture into a frame, keeping its aspect ratio, and hands it out as images, a window
 * icon or a painted widget. The shared picture is loaded on first use, and its fitted images are
 * kept in a map that both the painting and the icon go through. A picture from a given file takes
 * the same load and draw steps but skips the map. Nothing here locks, so the calls belong on the
 * main thread.
 */
#include "Kestrand/ViewKit/BrandMark.hpp"

#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Files/Resources.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <map>
#include <memory>
#include <tuple>

namespace Kestrand {

namespace {

// The symbol's tint when the mark's file is missing.
const QColor fallbackTint(13, 148, 136);

std::unique_ptr<QSvgRenderer> load(const std::filesystem::path& file) {
    QFile source(QString::fromStdString(file.string()));
    if (!source.open(QIODevice::ReadOnly)) return nullptr;
    auto renderer = std::make_unique<QSvgRenderer>(source.readAll());
    // Null makes draw() use the symbol; an empty default size would leave no aspect ratio to fit.
    if (!renderer->isValid() || renderer->defaultSize().isEmpty()) return nullptr;
    renderer->setAspectRatioMode(Qt::KeepAspectRatio);
    return renderer;
}

QImage draw(QSvgRenderer* renderer, QSize frame, qreal scale) {
    // Sized in device pixels, while the ratio set below lets the painter work in logical ones: a
    // 100×40 frame at scale 2 gives 200×80 pixels, and a square picture lands as 40×40 at (30, 0).
    QImage image((QSizeF(frame) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // An empty frame makes a null image, which a painter cannot open.
    if (image.isNull()) return image;
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSizeF natural = renderer ? QSizeF(renderer->defaultSize()) : QSizeF(1, 1);
    const QSizeF fit = natural.scaled(QSizeF(frame), Qt::KeepAspectRatio);
    const QRectF place(QPointF((frame.width() - fit.width()) / 2, (frame.height() - fit.height()) / 2), fit);
    if (renderer) {
        renderer->render(&painter, place);
    } else {
        const QImage symbol =
            SymbolIcons::image(IconTable::glyph("circle.circle"), fallbackTint, fit.width(), scale);
        painter.drawImage(place, symbol);
    }
    return image;
}

struct Shared {
    std::unique_ptr<QSvgRenderer> renderer;
    // By frame width, height and scale.
    std::map<std::tuple<int, int, qreal>, QImage> images;
};

Shared& shared() {
    static Shared mark = [] {
        Shared made;
        // A failed load is kept too: the file is not tried again in this process.
        if (const auto file = KestCore::Resources::file("BrandMark.svg")) made.renderer = load(*file);
        return made;
    }();
    return mark;
}

} // namespace

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {}

QImage BrandMark::fitted(QSize frame, qreal scale) {
    Shared& mark = shared();
    const auto key = std::tuple(frame.width(), frame.height(), scale);
    if (auto found = mark.images.find(key); found != mark.images.end()) return found->second;
    return mark.images.emplace(key, draw(mark.renderer.get(), frame, scale)).first->second;
}

QImage BrandMark::fitted(const std::filesystem::path& file, QSize frame, qreal scale) {
    const auto renderer = load(file);
    return draw(renderer.get(), frame, scale);
}

QIcon BrandMark::icon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(fitted(QSize(size, size))));
    return icon;
}

bool BrandMark::fromFile() { return shared().renderer != nullptr; }

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The image carries the screen's ratio, so it covers the widget at its logical size.
    painter.drawImage(QPoint(0, 0), fitted(size(), devicePixelRatioF()));
}

} // namespace Kestrand
