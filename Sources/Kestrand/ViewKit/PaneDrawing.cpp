#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include "KestCore/Platform/Base/GaussianBoxes.hpp"

#include <QPaintDevice>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Kestrand::PaneDrawing {

namespace {

std::function<bool()>& probe() {
    static std::function<bool()> test;
    return test;
}

// Dividing by the box's width, by a multiply: a division per pixel and pass was most of the cost.
struct Mean {
    float scale;
    explicit Mean(int width) : scale(1.0f / float(width)) {}
    std::uint16_t operator()(std::uint32_t sum) const { return std::uint16_t(float(sum) * scale + 0.5f); }
};

// `in` (rows × cols) turned on its side, in tiles that stay in the cache.
void transpose(const std::uint16_t* in, std::uint16_t* out, int cols, int rows) {
    constexpr int tile = 32;
    for (int y0 = 0; y0 < rows; y0 += tile)
        for (int x0 = 0; x0 < cols; x0 += tile)
            for (int y = y0; y < std::min(rows, y0 + tile); ++y)
                for (int x = x0; x < std::min(cols, x0 + tile); ++x)
                    out[std::size_t(x) * rows + y] = in[std::size_t(y) * cols + x];
}

// One box pass down the columns, beyond whose ends lies transparency: a whole row of
// running sums at a time, so that memory is read in order and the loops vectorise.
void boxColumns(const std::uint16_t* in, std::uint16_t* out, int w, int h, int radius,
                std::vector<std::uint32_t>& sums) {
    const Mean mean(2 * radius + 1);
    sums.assign(std::size_t(w), 0);
    for (int y = 0; y <= std::min(radius, h - 1); ++y)
        for (int x = 0; x < w; ++x) sums[x] += in[std::size_t(y) * w + x];
    for (int y = 0; y < h; ++y) {
        std::uint16_t* row = out + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) row[x] = mean(sums[x]);
        const int enter = y + radius + 1, leave = y - radius;
        if (enter < h) {
            const std::uint16_t* add = in + std::size_t(enter) * w;
            for (int x = 0; x < w; ++x) sums[x] += add[x];
        }
        if (leave >= 0) {
            const std::uint16_t* drop = in + std::size_t(leave) * w;
            for (int x = 0; x < w; ++x) sums[x] -= drop[x];
        }
    }
}

// Frames of an animation make images of one size over and over: fresh memory for each would
// cost a page fault per 4 KiB, more than the blur itself. Kept per thread, reused only when
// no caller holds the image any more.
struct Scratch {
    std::vector<std::uint16_t> a, b;
    std::vector<std::uint32_t> sums;
    QImage shadow, layer;
};

Scratch& scratch() {
    thread_local Scratch kept;
    return kept;
}

QImage& reused(QImage& kept, QSize size, qreal pixelRatio) {
    if (kept.size() != size || !kept.isDetached() || kept.format() != QImage::Format_ARGB32_Premultiplied)
        kept = QImage(size, QImage::Format_ARGB32_Premultiplied);
    kept.setDevicePixelRatio(pixelRatio);
    return kept;
}

} // namespace

void setCompositorProbe(std::function<bool()> test) { probe() = std::move(test); }

bool compositorRunning() { return probe() && probe()(); }

ShadowLayer planLayer(const QTransform& world, const QRectF& bounds, const QSize& device, double pixelRatio,
                      const Shadow& shadow) {
    ShadowLayer plan;
    plan.pixelRatio = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1;
    if (!std::isfinite(shadow.blur) || !std::isfinite(shadow.offset.x()) || !std::isfinite(shadow.offset.y()))
        return plan;
    // Past this a shadow is no more than a faint tint over the whole window.
    constexpr double widestBlur = 500;
    const double sigma = std::clamp(shadow.blur, 0.0, widestBlur) / 2;
    const int pad = int(std::ceil(3 * sigma)) + 1;
    // Casters far outside the device draw nothing that shows; keep the image to what can. An
    // offset wider than the device throws the shadow off it anyway.
    const double reachX = pad + std::min(std::ceil(std::fabs(shadow.offset.x())), double(device.width()));
    const double reachY = pad + std::min(std::ceil(std::fabs(shadow.offset.y())), double(device.height()));
    const QRectF visible = QRectF(QPointF(0, 0), QSizeF(device)).adjusted(-reachX, -reachY, reachX, reachY);
    const QRectF mapped = world.mapRect(bounds);
    if (!std::isfinite(mapped.left()) || !std::isfinite(mapped.top()) || !std::isfinite(mapped.width()) ||
        !std::isfinite(mapped.height()))
        return plan;
    const QRect area = (mapped.adjusted(-pad, -pad, pad, pad) & visible).toAlignedRect();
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
    if (w == 0 || h == 0) return QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    Scratch& kept = scratch();
    // Alpha in 8.8 fixed point, so three passes each way lose no visible steps.
    std::vector<std::uint16_t>& a = kept.a;
    std::vector<std::uint16_t>& b = kept.b;
    std::vector<std::uint32_t>& sums = kept.sums;
    a.resize(std::size_t(w) * h);
    b.resize(a.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) a[std::size_t(y) * w + x] = std::uint16_t(qAlpha(row[x]) << 8);
    }
    if (sigma > 0.2) {
        const std::array<int, 3> widths = KestCore::gaussianBoxWidths(sigma);
        auto passes = [&](int cols, int rows) {
            for (int width : widths) {
                if (width < 3) continue;
                boxColumns(a.data(), b.data(), cols, rows, (width - 1) / 2, sums);
                a.swap(b);
            }
        };
        // Down the columns, then across the rows as columns of the image on its side.
        passes(w, h);
        transpose(a.data(), b.data(), w, h);
        a.swap(b);
        passes(h, w);
        transpose(a.data(), b.data(), h, w);
        a.swap(b);
    }
    // The tint at every coverage, premultiplied.
    std::array<QRgb, 256> tinted{};
    for (int coverage = 0; coverage < 256; ++coverage) {
        const int alpha = (coverage * tint.alpha() + 127) / 255;
        tinted[coverage] = qRgba((tint.red() * alpha + 127) / 255, (tint.green() * alpha + 127) / 255,
                                 (tint.blue() * alpha + 127) / 255, alpha);
    }
    // The one kept image is handed out while nobody else holds it.
    QImage& out = reused(kept.shadow, QSize(w, h), source.devicePixelRatio());
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const std::uint16_t* blurred = &a[std::size_t(y) * w];
        for (int x = 0; x < w; ++x) row[x] = tinted[std::min(255, (blurred[x] + 128) >> 8)];
    }
    return out;
}

namespace {

// The layer and its shadow, ready to draw; `content` comes from the scratch when `kept` is
// false and goes back to it once drawn.
std::optional<ShadowedLayer> shadowed(QPainter& painter, const QRectF& bounds, const Shadow& shadow,
                                      const std::function<void(QPainter&)>& layer, bool kept) {
    QPaintDevice* device = painter.device();
    const ShadowLayer plan = planLayer(painter.transform(), bounds, QSize(device->width(), device->height()),
                                       device->devicePixelRatioF(), shadow);
    if (plan.area.isEmpty()) return std::nullopt;
    // Taken out while in use, so that a layer casting a shadow of its own gets an image of its own.
    QImage content = kept ? QImage() : std::move(scratch().layer);
    reused(content, plan.imageSize, plan.pixelRatio);
    content.fill(Qt::transparent);
    {
        // The image's pixel ratio scales the painter: it works in device-independent pixels.
        QPainter inner(&content);
        inner.setRenderHints(painter.renderHints() | QPainter::Antialiasing);
        inner.translate(-plan.area.topLeft());
        inner.setTransform(painter.transform(), true);
        layer(inner);
    }
    ShadowedLayer out;
    out.contentAt = QPointF(plan.area.topLeft());
    const QPointF castAt = out.contentAt + shadow.offset;
    if (plan.shadowScale < 1) {
        const QImage reduced =
            content.scaled((QSizeF(content.size()) * plan.shadowScale).toSize().expandedTo(QSize(1, 1)),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        out.shadow = blurredShadow(reduced, plan.sigma, shadow.colour);
        out.shadowRect = QRectF(castAt, QSizeF(plan.area.size()));
        out.scaled = true;
    } else {
        out.shadow = blurredShadow(content, plan.sigma, shadow.colour);
        out.shadowRect = QRectF(castAt, QSizeF(out.shadow.size()) / out.shadow.devicePixelRatio());
    }
    // A kept shadow must not share the scratch image the next blur writes into.
    if (kept) out.shadow = out.shadow.copy();
    out.content = std::move(content);
    return out;
}

} // namespace

std::optional<ShadowedLayer> makeShadowed(QPainter& painter, const QRectF& bounds, const Shadow& shadow,
                                          const std::function<void(QPainter&)>& layer) {
    if (!compositorRunning() || shadow.colour.alpha() <= 0 || !painter.device()) return std::nullopt;
    return shadowed(painter, bounds, shadow, layer, true);
}

void drawShadowed(QPainter& painter, const ShadowedLayer& made) {
    painter.save();
    painter.resetTransform();
    if (made.scaled) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(made.shadowRect, made.shadow);
    } else {
        // At the device's own resolution the image goes on untransformed, the fast way.
        painter.drawImage(made.shadowRect.topLeft(), made.shadow);
    }
    painter.drawImage(made.contentAt, made.content);
    painter.restore();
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
    std::optional<ShadowedLayer> made = shadowed(painter, bounds, shadow, layer, false);
    if (!made) return;
    drawShadowed(painter, *made);
    scratch().layer = std::move(made->content);
}

QImage castShadow(const QPainterPath& shape, const QRectF& area, double scale, double sigma, const QColor& tint) {
    QImage mask(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))),
                QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return {};
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-area.topLeft());
        p.fillPath(shape, Qt::black);
    }
    return blurredShadow(mask, sigma * scale, tint);
}

QImage rectShadow(QSize size, int pad, double sigma, const QColor& tint) {
    QImage mask(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter(&mask).fillRect(QRect(QPoint(pad, pad), size), Qt::black);
    return blurredShadow(mask, sigma, tint);
}

QRegion shapeMask(const std::vector<QPainterPath>& paths) {
    QRegion mask;
    for (const QPainterPath& path : paths) {
        if (path.isEmpty()) continue;
        for (const QPolygonF& polygon : path.toFillPolygons()) mask += QRegion(polygon.toPolygon(), Qt::WindingFill);
    }
    return mask;
}

} // namespace Kestrand::PaneDrawing
