/*
 * Paints square tiles and a round control about a given centre, and times how a tile springs in
 * and out. A tile's paint() takes the moment's values from look(), fetches a finished picture from
 * a static cache and draws it scaled and faded, so a frame costs one image draw once the picture
 * exists. A hot tile's picture includes a glow from a second cache. Both caches have no lock and
 * are emptied when full, so painting belongs on one thread and a returned reference is for
 * immediate use. IslandTileMotion supplies the appeared value through a timer and a spring.
 */
#include "Kestrand/Surfaces/IslandTiles.hpp"

#include "KestCore/Desk/IslandFigures.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

namespace Kestrand {

namespace IF = KestCore::IslandFigures;

namespace {

QColor colour(IF::Colour c) { return QColor::fromRgbF(c.red, c.green, c.blue); }

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, alpha); }

// A symbol without a codepoint draws nothing. The image is made for the device's pixel ratio; on a
// tile's picture that ratio already includes the hot enlargement, so the symbol is not stretched
// later.
void drawSymbol(QPainter& painter, const std::string& symbol, const QColor& tint, double size, QPointF centre) {
    const auto codepoint = IconTable::codepoint(symbol);
    if (!codepoint) return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QImage image = SymbolIcons::cachedImage(*codepoint, tint, size, ratio);
    painter.drawImage(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), image);
}

constexpr double shadowRadius = 8;

// The hot glow: the tile's shape blurred once per size, colour and pixel ratio.
const QImage& hotShadow(double size, double radius, const QColor& accent, qreal ratio) {
    using Key = std::tuple<long, long, QRgb, long>;
    static std::map<Key, QImage> made;
    // Keyed in 64ths, so sizes that differ only by rounding noise share one glow: 54 becomes 3456.
    const Key key{std::lround(size * 64), std::lround(radius * 64), accent.rgba(), std::lround(ratio * 64)};
    if (auto found = made.find(key); found != made.end()) return found->second;
    if (made.size() >= 32) made.clear();
    // The blur spreads past the tile, so 16 is left free on each side: a tile of 54 gets a glow of
    // 86. tilePicture() and paint() use the same sum, and the three must agree for the glow to
    // line up.
    const double side = size + 4 * shadowRadius;
    QPainterPath path;
    path.addRoundedRect(QRectF(2 * shadowRadius, 2 * shadowRadius, size, size), radius, radius);
    QColor tint = accent;
    tint.setAlphaF(0.45);
    QImage blurred = PaneDrawing::castShadow(path, QRectF(0, 0, side, side), ratio, shadowRadius / 2, tint);
    blurred.setDevicePixelRatio(ratio);
    return made.emplace(key, std::move(blurred)).first->second;
}

// Paints about the origin at full size and opacity. The look's scale and opacity are not read
// here; paint() applies them when it draws the finished picture.
void paintTileLayers(QPainter& painter, const IslandSquareTile& tile, const IslandSquareTile::Look& look) {
    const double s = tile.size;
    const QRectF bounds(-s / 2, -s / 2, s, s);
    QPainterPath shape;
    shape.addRoundedRect(bounds, look.radius, look.radius);

    QLinearGradient body(bounds.topLeft(), bounds.bottomLeft());
    if (tile.hot) {
        body.setColorAt(0, QColor::fromRgbF(0.267, 0.298, 0.42, 0.92));
        body.setColorAt(1, QColor::fromRgbF(0.173, 0.196, 0.29, 0.95));
    } else {
        body.setColorAt(0, QColor::fromRgbF(0.204, 0.227, 0.322, 0.72));
        body.setColorAt(1, QColor::fromRgbF(0.118, 0.133, 0.192, 0.80));
    }
    painter.fillPath(shape, body);
    if (tile.hot) {
        QColor wash = tile.accent;
        wash.setAlphaF(0.32);
        painter.fillPath(shape, wash);
    }
    // The sheen covers the top 40 percent; below that the gradient holds its last, fully
    // transparent colour.
    QLinearGradient sheen(QPointF(0, bounds.top()), QPointF(0, bounds.top() + 0.4 * s));
    sheen.setColorAt(0, white(tile.hot ? 0.20 : 0.12));
    sheen.setColorAt(1, white(0));
    painter.fillPath(shape, sheen);

    const double line = tile.hot ? 1.5 : 0.85;
    QLinearGradient border(bounds.topLeft(), bounds.bottomLeft());
    border.setColorAt(0, white(tile.hot ? 0.88 : 0.18));
    border.setColorAt(1, white(tile.hot ? 0.50 : 0.06));
    painter.setPen(QPen(QBrush(border), line));
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the path moves in by half the line and its radius
    // shrinks to match. The hot line of 1.5 moves in by 0.75 and stays inside the tile.
    const double half = line / 2;
    painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), std::max(look.radius - half, 0.0),
                            std::max(look.radius - half, 0.0));

    // Symbol laid out 19 high, 4 of space, then one line of label.
    const QString label = QString::fromStdString(IF::tileLabel(tile.action));
    const double labelWidth = std::max(s - 6, 0.0);
    const IslandSquareTile::Label fitted = IslandSquareTile::fitLabel(label, labelWidth, painter.device());
    const QFontMetricsF metrics(fitted.font, painter.device());
    const double stack = 19 + 4 + metrics.height();
    const double top = -stack / 2;
    drawSymbol(painter, IF::tileSymbol(tile.action), look.symbolColour, look.symbolSize, QPointF(0, top + 19 / 2.0));
    painter.setFont(fitted.font);
    painter.setPen(Qt::white);
    const QRectF labelRect(-labelWidth / 2, top + 23, labelWidth, metrics.height());
    painter.drawText(labelRect, Qt::AlignCenter | Qt::TextSingleLine, fitted.shown);
}

// A tile's picture with its glow, at rest and at full opacity: painted once per look and
// pixel ratio, then only drawn, scaled while it springs and faded while dimmed.
const QImage& tilePicture(const IslandSquareTile& tile, const IslandSquareTile::Look& look, qreal pixels) {
    // Everything the layers depend on must be in this key, or a stale picture is drawn. Radius and
    // symbol size follow from the size, and the symbol's colour from hot and the recipe's id, so
    // those need no entry of their own.
    const QString key =
        QString::fromStdString(tile.action.recipe.id + '\n' + IF::tileLabel(tile.action) + '\n' +
                               IF::tileSymbol(tile.action)) +
        QStringLiteral("\n%1 %2 %3 %4").arg(tile.size).arg(tile.hot).arg(tile.accent.rgba()).arg(pixels);
    static std::unordered_map<QString, QImage> made;
    if (auto found = made.find(key); found != made.end()) return found->second;
    if (made.size() >= 128) made.clear();
    const double side = tile.size + 4 * shadowRadius;
    // Rounded up so the edge is not cut: a hot tile of 54 at ratio 2 needs 86 * 2.14 = 184.04, so
    // 185 pixels.
    QImage picture(QSize(int(std::ceil(side * pixels)), int(std::ceil(side * pixels))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(pixels);
    picture.fill(Qt::transparent);
    {
        // The inner block ends this painter before the picture is moved into the cache.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(side / 2, side / 2);
        if (tile.hot)
            p.drawImage(QRectF(-side / 2, -side / 2, side, side),
                        hotShadow(tile.size, look.radius, tile.accent, pixels));
        paintTileLayers(p, tile, look);
    }
    return made.emplace(key, std::move(picture)).first->second;
}

} // namespace

// 11, shrunk to fit down to 0.72 of it. Hinted advances do not scale with the size, so each
// smaller size is measured again, on the device the label is drawn on.
IslandSquareTile::Label IslandSquareTile::fitLabel(const QString& text, double width, QPaintDevice* device) {
    constexpr double full = 11, least = full * 0.72, step = 0.25;
    QFont font = menuFont(full, QFont::Bold);
    double wide = QFontMetricsF(font, device).horizontalAdvance(text);
    // A first guess in proportion, then down in small steps.
    double size = wide > width ? std::max(full * width / wide, least) : full;
    // A text 60 wide in a width of 48 starts at 11 * 48 / 60 = 8.8, then tries 8.55, 8.3, 8.05 and
    // at last 7.92. The loop leaves with the font it measured last, so the result matches the
    // measurement.
    while (wide > width) {
        font = menuFont(size, QFont::Bold);
        wide = QFontMetricsF(font, device).horizontalAdvance(text);
        // Checked after measuring, so the smallest size is tried once before the text is cut.
        if (size <= least) break;
        size = std::max(size - step, least);
    }
    if (wide <= width) return {font, text};
    return {font, QFontMetricsF(font, device).elidedText(text, Qt::ElideRight, width)};
}

IslandSquareTile::Look IslandSquareTile::look(double appeared) const {
    Look look;
    look.radius = IF::tileCornerRadius(size);
    look.symbolSize = IF::tileSymbolSize(size);
    look.symbolColour = hot ? QColor(Qt::white) : colour(IF::iconColor(action.recipe.id));
    // Scale follows the spring past 1, opacity does not: at 1.05 a plain tile is drawn at 1.007
    // but stays at full opacity. At 0 the scale is 0.86.
    look.scale = (hot ? 1.07 : 1) * (0.86 + 0.14 * appeared);
    look.opacity = (dimmed ? 0.56 : 1) * std::clamp(appeared, 0.0, 1.0);
    return look;
}

void IslandSquareTile::paint(QPainter& painter, QPointF centre, double appeared) const {
    const Look now = look(appeared);
    if (now.opacity <= 0 || size <= 0) return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    const double rest = hot ? 1.07 : 1;
    // The picture is made at the resting scale, so a hot tile gets 1.07 times the pixels and is
    // not enlarged from a smaller image. The scale of the moment is left out, or each animation
    // step would make a new picture.
    const QImage& picture = tilePicture(*this, now, ratio * rest);
    const double side = size + 4 * shadowRadius;
    painter.save();
    // Smoothing is needed only while the spring holds the tile off its resting scale.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, now.scale != rest);
    painter.translate(centre);
    painter.scale(now.scale, now.scale);
    // Faded as one picture, so the layers do not show through one another.
    painter.setOpacity(painter.opacity() * now.opacity);
    painter.drawImage(QRectF(-side / 2, -side / 2, side, side), picture);
    painter.restore();
}

IslandTileMotion::IslandTileMotion(bool shown)
    : spring_(shown ? 1 : 0, response, dampingFraction), target_(shown ? 1 : 0) {
    delay_.setSingleShot(true);
    // The target is read when the timer fires, so the spring heads for the latest one.
    QObject::connect(&delay_, &QTimer::timeout, [this] { spring_.animateTo(target_); });
}

void IslandTileMotion::setOnChange(std::function<void()> onChange) {
    onChange_ = std::move(onChange);
    spring_.setOnChange([this](double) {
        if (onChange_) onChange_();
    });
}

void IslandTileMotion::show(bool shown, int order, bool animated) {
    const double target = shown ? 1 : 0;
    // A repeated call with the same target neither restarts the delay nor disturbs a running
    // spring.
    if (target == target_) return;
    target_ = target;
    // Drops a start still waiting from the previous change, which would otherwise fire after a
    // jump.
    delay_.stop();
    if (!animated || ColorScheme::reducesMotion()) {
        spring_.jumpTo(target);
        if (onChange_) onChange_();
        return;
    }
    // The third tile after the first, order 3, waits 66 ms. A negative order starts without delay.
    delay_.start(std::max(0, static_cast<int>(std::lround(order * stagger * 1000))));
}

void IslandMoreCircle::paint(QPainter& painter, QPointF centre) const {
    if (!shown || size <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    painter.scale(scale(), scale());
    const QRectF disc(-size / 2, -size / 2, size, size);
    // Two washes, white and then the accent, lie under the symbol; at rest there is no disc at
    // all.
    if (hot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.14));
        painter.drawEllipse(disc);
        QColor over = accent;
        over.setAlphaF(0.28);
        painter.setBrush(over);
        painter.drawEllipse(disc);
    }
    drawSymbol(painter, symbol, white(hot ? 1 : 0.86), 14, QPointF(0, 0));
    painter.restore();
}

} // namespace Kestrand
