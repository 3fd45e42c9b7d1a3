/*
 * Paints a list of items from kept pictures, rendering again only those whose look or pixel
 * alignment changed. A paint takes a new frame number, works out the transform from picture space
 * to device pixels, then for each item either shows its kept picture at a shifted place or renders
 * a new one through AnnotateRenderer. Entries the frame did not stamp are dropped at the end. The
 * byte count has to follow each picture added or dropped, since it decides whether the next one
 * may be kept.
 */
#include "Kestrand/Tools/Annotate/AnnotateLayer.hpp"

#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace {

constexpr int band = 64;

// Whether `now` is `then` moved by whole device pixels, and by how many.
bool movedByPixels(const QTransform& then, const QTransform& now, QPoint& shift) {
    // With equal scales only the offset is left to compare, as paint lets no turned or sheared
    // transform get this far. A picture moved by 12 pixels can be reused, one moved by 12.3
    // cannot: its antialiased edges would fall differently.
    if (then.m11() != now.m11() || then.m22() != now.m22()) return false;
    const double dx = now.dx() - then.dx(), dy = now.dy() - then.dy();
    const double rx = std::round(dx), ry = std::round(dy);
    if (std::abs(dx - rx) > 1e-6 || std::abs(dy - ry) > 1e-6) return false;
    // Keeps the conversion to int below in range.
    if (std::abs(rx) > 1e9 || std::abs(ry) > 1e9) return false;
    shift = QPoint(int(rx), int(ry));
    return true;
}

} // namespace

void AnnotateLayer::clear() {
    kept_.clear();
    bytes_ = 0;
}

void AnnotateLayer::paint(const KestCore::AnnotateDocument::Items& items, QPainter& painter, double unit) {
    ++frame_;
    drawnLast_ = 0;
    QPaintDevice* target = painter.device();
    const qreal ratio = target ? target->devicePixelRatioF() : 1;
    const QTransform world = painter.worldTransform();
    const QTransform device = world * QTransform::fromScale(ratio, ratio);
    // Under a turned, sheared or mirrored painter no pictures are used, and those kept so far are
    // dropped.
    if (!target || device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) {
        AnnotateRenderer::draw(items, painter, unit);
        drawnLast_ = int(items.size());
        clear();
        return;
    }
    const QRect screen(0, 0, int(std::ceil(target->width() * ratio)), int(std::ceil(target->height() * ratio)));
    const QPainter::CompositionMode plain = painter.compositionMode();

    painter.save();
    painter.setWorldTransform(QTransform());
    // A highlight is rendered alone on a transparent picture, so it has to multiply with what lies
    // beneath when that picture is shown.
    const auto show = [&](const Kept& entry, QPoint at) {
        painter.setCompositionMode(entry.item->shape == KestCore::AnnotateShape::highlight
                                       ? QPainter::CompositionMode_Multiply
                                       : plain);
        // In bands of at most 64 rows: Qt's raster engine hands taller blends to its thread
        // pool, whose wake-ups cost more than blending pictures this small.
        const int height = entry.image.height();
        for (int row = 0; row < height; row += band) {
            const int rows = std::min(band, height - row);
            painter.drawImage(QPointF(at + QPoint(0, row)) / ratio, entry.image,
                              QRectF(0, row, entry.image.width(), rows));
        }
    };
    for (const auto& held : items) {
        if (!held) continue;
        const KestCore::AnnotateItem& item = *held;
        auto found = kept_.find(item.id);
        if (found != kept_.end()) {
            Kept& entry = found->second;
            entry.seen = frame_;
            QPoint shift;
            if (entry.unit == unit && (entry.item == held || *entry.item == item) &&
                movedByPixels(entry.device, device, shift)) {
                // Kept pictures are cut at the device's edge, so an item scrolled further into
                // view needs pixels its picture lacks and is rendered again.
                const QRect needed = device.mapRect(entry.reach).toAlignedRect() & screen;
                if (needed.isEmpty()) continue;
                if (entry.area.translated(shift).contains(needed)) {
                    // Holding the new pointer lets the next paint match without comparing values.
                    entry.item = held;
                    if (!entry.image.isNull()) show(entry, entry.area.topLeft() + shift);
                    continue;
                }
            }
            bytes_ -= entry.image.sizeInBytes();
            kept_.erase(found);
        }

        const QRectF reach = AnnotateRenderer::reach(item, unit);
        Kept made{held, unit, reach, device, {}, {}, frame_};
        made.area = device.mapRect(reach).toAlignedRect() & screen;
        if (made.area.isEmpty()) {
            // Draws nothing, or nothing on this device: kept so it is not measured again.
            kept_.emplace(item.id, std::move(made));
            continue;
        }
        ++drawnLast_;
        const KestCore::AnnotateDocument::Items one{held};
        // Widened before multiplying; 1000 by 500 pixels take 2,000,000 bytes.
        const std::int64_t size = std::int64_t(made.area.width()) * made.area.height() * 4;
        if (bytes_ + size <= limit_) made.image = QImage(made.area.size(), QImage::Format_ARGB32_Premultiplied);
        if (made.image.isNull()) {
            // Past the limit, or out of memory: drawn as it stands.
            painter.save();
            painter.setWorldTransform(world);
            painter.setCompositionMode(plain);
            AnnotateRenderer::draw(one, painter, unit);
            painter.restore();
            continue;
        }
        made.image.fill(Qt::transparent);
        {
            QPainter into(&made.image);
            // Picture space to device pixels first, then the area's corner to (0, 0).
            into.setTransform(device * QTransform::fromTranslate(-made.area.left(), -made.area.top()));
            AnnotateRenderer::draw(one, into, unit);
        }
        // Set only after drawing: earlier, the painter would apply the ratio on top of a transform
        // that already holds it.
        made.image.setDevicePixelRatio(ratio);
        bytes_ += made.image.sizeInBytes();
        const QPoint at = made.area.topLeft();
        show(kept_.emplace(item.id, std::move(made)).first->second, at);
    }
    painter.restore();

    // Items gone from the list (removed, or undone) are let go.
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.seen == frame_) {
            ++it;
            continue;
        }
        bytes_ -= it->second.image.sizeInBytes();
        it = kept_.erase(it);
    }
}

} // namespace Kestrand
