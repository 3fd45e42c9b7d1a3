#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace Kestrand::PaneDrawing {

namespace {

std::function<bool()>& probe() {
    static std::function<bool()> test;
    return test;
}

// Three box widths whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double wanted = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int m = int(std::lround(wanted));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) widths[i] = i < m ? lower : upper;
    return widths;
}

// One box pass along `count` values `stride` apart; beyond the ends lies transparency.
void boxPass(const std::uint16_t* in, std::uint16_t* out, int count, int stride, int radius) {
    const int width = 2 * radius + 1;
    std::uint32_t sum = 0;
    for (int i = 0; i <= std::min(radius, count - 1); ++i) sum += in[i * stride];
    for (int i = 0; i < count; ++i) {
        out[i * stride] = std::uint16_t((sum + width / 2) / width);
        const int enter = i + radius + 1, leave = i - radius;
        if (enter < count) sum += in[enter * stride];
        if (leave >= 0) sum -= in[leave * stride];
    }
}

} // namespace

void setCompositorProbe(std::function<bool()> test) { probe() = std::move(test); }

bool compositorRunning() { return probe() && probe()(); }

ShadowLayer planLayer(const QTransform& world, const QRectF& bounds, const QSize& device, double pixelRatio,
                      const Shadow& shadow) {
    ShadowLayer plan;
    plan.pixelRatio = pixelRatio > 0 ? pixelRatio : 1;
    const double sigma = std::max(0.0, shadow.blur / 2);
    const int pad = int(std::ceil(3 * sigma)) + 1;
    QRect area = world.mapRect(bounds).toAlignedRect().adjusted(-pad, -pad, pad, pad);
    // Casters far outside the device draw nothing that shows; keep the image to what can.
    const int reachX = pad + int(std::ceil(std::fabs(shadow.offset.x())));
    const int reachY = pad + int(std::ceil(std::fabs(shadow.offset.y())));
    area &= QRect(QPoint(0, 0), device).adjusted(-reachX, -reachY, reachX, reachY);
    if (area.isEmpty()) return plan;
    plan.area = area;
    plan.imageSize =
        QSize(int(std::ceil(area.width() * plan.pixelRatio)), int(std::ceil(area.height() * plan.pixelRatio)));
    plan.shadowScale = std::clamp(shadow.resolution, 0.05, 1.0);
    plan.sigma = sigma * plan.pixelRatio * plan.shadowScale;
    return plan;
}

QImage blurredShadow(const QImage& source, double sigma, const QColor& tint) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (w == 0 || h == 0) return out;
    // Alpha in 8.8 fixed point, so three passes each way lose no visible steps.
    std::vector<std::uint16_t> a(std::size_t(w) * h), b(a.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) a[std::size_t(y) * w + x] = std::uint16_t(qAlpha(row[x]) << 8);
    }
    if (sigma > 0.2) {
        for (int width : boxWidths(sigma)) {
            const int radius = (width - 1) / 2;
            if (radius == 0) continue;
            for (int y = 0; y < h; ++y) boxPass(&a[std::size_t(y) * w], &b[std::size_t(y) * w], w, 1, radius);
            for (int x = 0; x < w; ++x) boxPass(&b[x], &a[x], h, w, radius);
        }
    }
    const int tr = tint.red(), tg = tint.green(), tb = tint.blue(), ta = tint.alpha();
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int alpha = (a[std::size_t(y) * w + x] * ta + (255 << 7)) / (255 << 8);
            row[x] = qRgba(tr * alpha / 255, tg * alpha / 255, tb * alpha / 255, alpha);
        }
    }
    return out;
}

void drawWithShadow(QPainter& painter, const QRectF& bounds, const Shadow& shadow,
                    const std::function<void(QPainter&)>& layer) {
    QPaintDevice* device = painter.device();
    const bool shows = compositorRunning() && shadow.colour.alpha() > 0 && device;
    if (!shows) {
        painter.save();
        layer(painter);
        painter.restore();
        return;
    }
    const ShadowLayer plan = planLayer(painter.transform(), bounds, QSize(device->width(), device->height()),
                                       device->devicePixelRatioF(), shadow);
    if (plan.area.isEmpty()) return;
    QImage content(plan.imageSize, QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::transparent);
    {
        QPainter inner(&content);
        inner.setRenderHints(painter.renderHints() | QPainter::Antialiasing);
        inner.scale(plan.pixelRatio, plan.pixelRatio);
        inner.translate(-plan.area.topLeft());
        inner.setTransform(painter.transform(), true);
        layer(inner);
    }
    QImage source = content;
    if (plan.shadowScale < 1)
        source = content.scaled((QSizeF(content.size()) * plan.shadowScale).toSize().expandedTo(QSize(1, 1)),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage cast = blurredShadow(source, plan.sigma, shadow.colour);
    content.setDevicePixelRatio(plan.pixelRatio);
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(plan.area.topLeft()) + shadow.offset, QSizeF(plan.area.size())), cast);
    painter.drawImage(QPointF(plan.area.topLeft()), content);
    painter.restore();
}

QRegion shapeMask(const std::vector<QPainterPath>& paths) {
    QRegion mask;
    for (const QPainterPath& path : paths) {
        if (path.isEmpty()) continue;
        // Each polygon is grown by half a pixel all round before rounding to whole pixels.
        QPainterPathStroker stroker;
        stroker.setWidth(1);
        for (const QPainterPath& part : {path, stroker.createStroke(path)})
            for (const QPolygonF& polygon : part.toFillPolygons())
                mask += QRegion(polygon.toPolygon(), Qt::WindingFill);
    }
    return mask;
}

} // namespace Kestrand::PaneDrawing
