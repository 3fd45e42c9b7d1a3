/*
 * Draws annotation items as vector outlines in picture space, for a canvas or straight into a
 * decoded picture that export_() writes out. draw() sends each item to the function for its shape;
 * arrows, markers and text first cast a blurred shadow. Shadows and pen outlines are costly, so
 * both are kept by item id in maps behind mutexes and reused while the item and its unit are
 * equal. Text is measured and outlined at one fixed font size and then scaled, so
 * AnnotateTextMeasurer agrees with what is drawn. reach() mirrors the drawing functions and must
 * change with them.
 */
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"

#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Processes/MemoryBudget.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>
#include <mutex>

namespace Kestrand {

namespace {

using KestCore::AnnotateItem;
using KestCore::AnnotateShape;
using KestCore::Point;

// The one size at which glyphs are measured and outlined. Other sizes scale the result, so a width
// of 250 here is 60 at size 24, with no hinting differences between sizes.
constexpr double fontPixels = 100;
constexpr double lossyQuality = 0.93;

QPointF qt(Point p) { return {p.x, p.y}; }

QColor colourOf(const AnnotateItem& item, double alpha = 1) {
    const KestCore::AnnotateColour c = KestCore::Annotate::colour(item.color);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(alpha));
}

// The two corners may come in any order: (30, 40) and (10, 20) give a 20 by 20 rectangle at (10,
// 20).
QRectF spanned(Point a, Point b) { return QRectF(qt(a), qt(b)).normalized(); }

// One instance per thread, like the font it is made from, so threads share no metrics object.
const QFontMetricsF& metrics() {
    thread_local const QFontMetricsF made(AnnotateRenderer::font());
    return made;
}

// A line of text as an outline at `size` pixels, its top-left corner at `at`.
QPainterPath textPath(const QString& text, double size, QPointF at) {
    QPainterPath path;
    // addText() places the baseline, so the ascent is added to bring the top of the line to 0. The
    // transform then scales first and translates second, which leaves the corner exactly at the
    // given point.
    path.addText(QPointF(0, metrics().ascent()), AnnotateRenderer::font(), text);
    QTransform place;
    place.translate(at.x(), at.y());
    place.scale(size / fontPixels, size / fontPixels);
    return place.map(path);
}

// Digits set in cells of the widest digit's advance, so numbers do not shift as they change.
QPainterPath numberPath(int number, double size, QPointF centre) {
    const QString digits = QString::number(number);
    double cell = 0;
    for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, metrics().horizontalAdvance(QChar(d)));
    QPainterPath path;
    for (int i = 0; i < digits.size(); ++i) {
        const double advance = metrics().horizontalAdvance(digits[i]);
        // Each digit is centred in its cell: an advance of 40 in a cell of 60 starts 10 in.
        path.addText(QPointF(i * cell + (cell - advance) / 2, metrics().ascent()), AnnotateRenderer::font(),
                     QString(digits[i]));
    }
    const QSizeF whole(cell * digits.size(), metrics().ascent() + metrics().descent());
    QTransform place;
    place.translate(centre.x(), centre.y());
    place.scale(size / fontPixels, size / fontPixels);
    // The last transform added is the first applied: the block is centred on the origin, then
    // scaled, then moved to the centre.
    place.translate(-whole.width() / 2, -whole.height() / 2);
    return place.map(path);
}

// A shadow falling downwards: black at `alpha`, moved by `drop`, blurred by `blur` (about
// two Gaussian sigmas), all in picture pixels.
struct ShadowLook {
    double alpha, drop, blur;
};
ShadowLook arrowShadow(double unit) { return {0.25, 0.6 * unit, 2 * unit}; }
ShadowLook markerShadow(double unit) { return {0.3, 0.6 * unit, 2.5 * unit}; }
// Light text gets the stronger and wider shadow because drawText() gives it no halo. At size 50
// the blur is 11 for light text and 6 for dark, and both drop by 2.
ShadowLook textShadow(bool light, double size) { return {light ? 0.65 : 0.25, 0.04 * size, (light ? 0.22 : 0.12) * size}; }
// How far past what casts it a shadow's blur reaches.
double blurMargin(const ShadowLook& look) { return look.blur * 1.5 + 1; }

// A shadow made once per item while the item, its unit and the painter's scale stay.
struct Cast {
    // A full copy, compared by value, so an edit that keeps the id still misses the cache.
    AnnotateItem item;
    double unit = 0, scale = 0;
    QImage image;
    QRectF where;
};

// Guards both casts() and castBytes, which must change together.
std::mutex castLock;
std::map<std::string, Cast>& casts() {
    static std::map<std::string, Cast> kept;
    return kept;
}
// What the kept shadows hold; all are let go past 64 MiB.
std::int64_t castBytes = 0;
constexpr std::int64_t castLimit = std::int64_t(64) << 20;
// A shadow is blurred at the painter's scale, or coarser when that would take more pixels.
constexpr double castPixels = 16e6;

// Paints `coverage` (in picture space) as the shadow it casts.
void drawShadow(QPainter& painter, const AnnotateItem& item, double unit, const ShadowLook& look,
                const QPainterPath& coverage) {
    const QTransform& transform = painter.worldTransform();
    // The square root of the determinant is the length scale: doubling both axes gives 4, so 2.
    // The floor keeps a collapsed transform from giving a scale of 0.
    const double scale = std::max(0.01, std::sqrt(std::abs(transform.determinant())));
    {
        std::lock_guard hold(castLock);
        const auto it = casts().find(item.id);
        if (it != casts().end() && it->second.item == item && it->second.unit == unit && it->second.scale == scale) {
            // Drawn while the lock is held, so another thread cannot replace or clear the entry
            // during the draw.
            painter.drawImage(it->second.where, it->second.image);
            return;
        }
    }
    // The blur is about two sigmas, so this margin reaches about three sigmas plus one pixel.
    // reach() relies on the same margin.
    const double margin = blurMargin(look);
    const QRectF area = coverage.boundingRect().adjusted(-margin, -margin, margin, margin);
    // Written as negated comparisons so that NaN sizes are turned away too.
    if (!(area.width() > 0) || !(area.height() > 0)) return;
    // An area of 8000 by 8000 at scale 1 would take 64 million pixels, so it is blurred at 0.5 and
    // stretched when drawn.
    const double fine = std::min(scale, std::sqrt(castPixels / (area.width() * area.height())));
    const QImage cast =
        PaneDrawing::castShadow(coverage, area, fine, look.blur / 2, QColor::fromRgbF(0, 0, 0, float(look.alpha)));
    if (cast.isNull()) return;
    // The entry keeps the painter's scale, not the coarser one, because lookups compare against
    // the painter's. The target rectangle comes from the image's real pixel size, so rounding to
    // whole pixels does not stretch it; the drop only moves the rectangle.
    Cast made{item, unit, scale, cast.copy(), QRectF(area.topLeft(), QSizeF(cast.size()) / fine).translated(0, look.drop)};
    painter.drawImage(made.where, made.image);
    std::lock_guard hold(castLock);
    const std::int64_t bytes = made.image.sizeInBytes();
    // Blurring ran without the lock, so another thread may have stored this id meanwhile. The sum
    // counts the new image on top of any entry it replaces, whose bytes are subtracted below if
    // the map was not cleared.
    if (castBytes + bytes > castLimit) {
        casts().clear();
        castBytes = 0;
    }
    if (auto it = casts().find(item.id); it != casts().end()) castBytes -= it->second.image.sizeInBytes();
    castBytes += bytes;
    casts()[item.id] = std::move(made);
}

QPen strokeOf(double width, const QColor& colour) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A stroke's outline, made once per item while the item and its unit stay: a pen of
// thousands of points costs far more to outline than to fill.
struct Outline {
    // No painter scale is kept here, unlike for shadows: a path is geometry and fits every zoom.
    AnnotateItem item;
    double unit = 0;
    QPainterPath path;
};
std::mutex outlineLock;
std::map<std::string, Outline>& outlines() {
    static std::map<std::string, Outline> kept;
    return kept;
}

void drawPen(QPainter& painter, const AnnotateItem& item, double unit) {
    const auto& p = item.points;
    if (p.empty()) return;
    {
        std::lock_guard hold(outlineLock);
        const auto it = outlines().find(item.id);
        if (it != outlines().end() && it->second.unit == unit && it->second.item == item) {
            painter.fillPath(it->second.path, colourOf(item));
            return;
        }
    }
    QPainterPath path(qt(p.front()));
    // A single point has no length to stroke; this tiny line lets the round caps paint a dot.
    if (p.size() == 1) path.lineTo(qt(p.front()) + QPointF(0.01, 0));
    // Each point is the control of a curve that ends halfway to the next, so the joins are smooth.
    // For (0,0), (10,0), (10,10) the curves end at (5,0) and (10,5), and the line below covers the
    // last half segment.
    for (std::size_t i = 0; i + 1 < p.size(); ++i) path.quadTo(qt(p[i]), qt(KestCore::midpoint(p[i], p[i + 1])));
    if (p.size() > 1) path.lineTo(qt(p.back()));
    QPainterPathStroker stroker;
    stroker.setWidth(item.strokeWidth(unit));
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath outline = stroker.createStroke(path);
    // With the default odd-even rule, places where the stroke crosses itself would become holes.
    outline.setFillRule(Qt::WindingFill);
    painter.fillPath(outline, colourOf(item));
    std::lock_guard hold(outlineLock);
    // Bounded by number of outlines, not bytes. All are dropped at once and made again as they are
    // drawn.
    if (outlines().size() > 256) outlines().clear();
    outlines()[item.id] = {item, unit, std::move(outline)};
}

void drawArrow(QPainter& painter, const AnnotateItem& item, double unit) {
    if (item.points.size() != 2) return;
    const QPointF tail = qt(item.points[0]), tip = qt(item.points[1]);
    const double sw = item.strokeWidth(unit);
    const double length = std::hypot(tip.x() - tail.x(), tip.y() - tail.y());
    const double angle = std::atan2(tip.y() - tail.y(), tip.x() - tail.x());
    // The head shrinks on short arrows so that some shaft remains: at stroke 5 it is 21 for a
    // length of 100, but 9 for a length of 20.
    const double head = std::min(4.2 * sw, 0.45 * length);
    // The point at distance `by` behind the tip, turned about the tip by `turn` radians.
    const auto back = [&](double by, double turn) {
        return tip - QPointF(std::cos(angle + turn), std::sin(angle + turn)) * by;
    };
    QPainterPath shaft(tail);
    // The shaft ends inside the head, short of the tip, so its round cap does not blunt the point.
    // For a head of 21 it stops 16.8 back, while the head's rear edge is about 19.2 back.
    shaft.lineTo(back(head * 0.8, 0));
    QPainterPath point;
    if (head > 0) {
        point.moveTo(tip);
        point.lineTo(back(head, -0.42));
        point.lineTo(back(head, 0.42));
        point.closeSubpath();
        point.setFillRule(Qt::WindingFill);
    }
    QPainterPathStroker stroker;
    stroker.setWidth(sw);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Shaft and head are united so that they cast one shadow, with no darker patch where they
    // overlap.
    drawShadow(painter, item, unit, arrowShadow(unit), stroker.createStroke(shaft).united(point));
    painter.strokePath(shaft, strokeOf(sw, colourOf(item)));
    if (head > 0) painter.fillPath(point, colourOf(item));
}

void drawBox(QPainter& painter, const AnnotateItem& item, double unit) {
    if (item.points.size() != 2) return;
    const QRectF frame = spanned(item.points[0], item.points[1]);
    const double sw = item.strokeWidth(unit);
    QPainterPath path;
    // Each radius is capped at half its side: at stroke 4, a box 10 wide and 40 high gets 5 across
    // and 6 down.
    path.addRoundedRect(frame, std::min(1.5 * sw, frame.width() / 2), std::min(1.5 * sw, frame.height() / 2));
    painter.strokePath(path, strokeOf(sw, colourOf(item)));
}

void drawHighlight(QPainter& painter, const AnnotateItem& item, double unit) {
    if (item.points.size() != 2) return;
    const QRectF area = spanned(item.points[0], item.points[1]);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(area, std::min(2 * unit, area.width() / 2), std::min(2 * unit, area.height() / 2));
    // Multiply tints light areas and leaves black black, so what lies under the highlight stays
    // readable. The mode stays set on the painter until draw() restores it.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillPath(path, colourOf(item, 0.42));
}

void drawText(QPainter& painter, const AnnotateItem& item, double unit) {
    if (item.points.empty() || item.text.empty()) return;
    const double size = item.textSize(unit);
    const bool light = KestCore::Annotate::isLight(item.color);
    const QPainterPath path = textPath(QString::fromStdString(item.text), size, qt(item.points.front()));
    if (!light) {
        // A white outline keeps a dark text readable on a dark picture.
        QPainterPathStroker halo;
        halo.setWidth(0.09 * size);
        halo.setCapStyle(Qt::RoundCap);
        halo.setJoinStyle(Qt::RoundJoin);
        painter.fillPath(halo.createStroke(path), QColor::fromRgbF(1, 1, 1, 0.9f));
    }
    // The shadow comes after the halo, so it falls on the white edge, and before the fill, which
    // covers it.
    drawShadow(painter, item, unit, textShadow(light, size), path);
    painter.fillPath(path, colourOf(item));
}

void drawMarker(QPainter& painter, const AnnotateItem& item, double unit) {
    if (item.points.empty()) return;
    const QPointF centre = qt(item.points.front());
    const double r = item.markerRadius(unit);
    QPainterPath disc;
    disc.addEllipse(centre, r, r);
    drawShadow(painter, item, unit, markerShadow(unit), disc);
    painter.fillPath(disc, colourOf(item));
    // Half the ring's width is taken off the radius so the ring ends at the disc's edge: for r =
    // 20 it is 2.4 wide on a radius of 18.8. Below a radius of about 8.3 the minimum width of 1
    // takes over.
    const double inset = r - 0.06 * r;
    painter.setPen(QPen(Qt::white, std::max(0.12 * r, 1.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, inset, inset);
    painter.fillPath(numberPath(item.number, 1.05 * r, centre),
                     KestCore::Annotate::isLight(item.color) ? Qt::black : Qt::white);
}

} // namespace

double AnnotateTextMeasurer::width(std::string_view text, double size) const {
    // A string_view need not end in a null, so its length is passed along.
    return metrics().horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size()))) * size / fontPixels;
}

double AnnotateTextMeasurer::lineHeight(double size) const {
    return (metrics().ascent() + metrics().descent()) * size / fontPixels;
}

namespace AnnotateRenderer {

const QFont& font() {
    thread_local const QFont made = [] {
        QFont f(QStringLiteral("Noto Sans CJK KR"));
        // Pixels rather than points, so the metrics do not depend on a device's resolution.
        f.setPixelSize(int(fontPixels));
        f.setWeight(QFont::Bold);
        f.setStyleStrategy(QFont::PreferOutline);
        return f;
    }();
    return made;
}

// The rectangle an item may paint into, or an empty one when it draws nothing. The point counts
// tested here repeat the early returns of the drawing functions.
QRectF reach(const AnnotateItem& item, double unit) {
    const std::size_t count = item.points.size();
    switch (item.shape) {
    case AnnotateShape::pen:
    case AnnotateShape::marker:
        if (count < 1) return {};
        break;
    case AnnotateShape::text:
        if (count < 1 || item.text.empty()) return {};
        break;
    case AnnotateShape::arrow:
    case AnnotateShape::box:
    case AnnotateShape::highlight:
        if (count != 2) return {};
        break;
    }
    static const AnnotateTextMeasurer measure;
    const KestCore::Rect bounds = item.bounds(unit, measure);
    // One pixel more everywhere for the edges' antialiasing.
    double margin = 1;
    switch (item.shape) {
    // At unit 2 the margin is 1 + 7 + 1.2 = 9.2. The drop only goes down, but it is added on all
    // four sides.
    case AnnotateShape::arrow: margin += blurMargin(arrowShadow(unit)) + arrowShadow(unit).drop; break;
    case AnnotateShape::marker: margin += blurMargin(markerShadow(unit)) + markerShadow(unit).drop; break;
    case AnnotateShape::text: {
        // The halo, the shadow, and glyphs that stand a little past their advance.
        const double size = item.textSize(unit);
        const ShadowLook look = textShadow(KestCore::Annotate::isLight(item.color), size);
        // Only half of the halo's 0.09 lies outside the glyph, hence 0.045. Dark text of size 40
        // gets 1 + 1.8 + 8.2 + 1.6 + 6 = 18.6.
        margin += 0.045 * size + blurMargin(look) + look.drop + 0.15 * size;
        break;
    }
    default: break;
    }
    return QRectF(bounds.minX(), bounds.minY(), bounds.width(), bounds.height())
        .adjusted(-margin, -margin, margin, margin);
}

void draw(const KestCore::AnnotateDocument::Items& items, QPainter& painter, double unit) {
    // List order is stacking order: later items cover earlier ones.
    for (const auto& held : items) {
        if (!held) continue;
        const AnnotateItem& item = *held;
        // Saved and restored around each item, so a highlight's composition mode or a marker's pen
        // does not reach the next one.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        switch (item.shape) {
        case AnnotateShape::pen: drawPen(painter, item, unit); break;
        case AnnotateShape::arrow: drawArrow(painter, item, unit); break;
        case AnnotateShape::box: drawBox(painter, item, unit); break;
        case AnnotateShape::highlight: drawHighlight(painter, item, unit); break;
        case AnnotateShape::text: drawText(painter, item, unit); break;
        case AnnotateShape::marker: drawMarker(painter, item, unit); break;
        }
        painter.restore();
    }
}

std::filesystem::path export_(const std::filesystem::path& source, const KestCore::AnnotateDocument::Items& items) {
    using KestCore::L10n::t;
    // Checked first, so an unwritable folder fails before time and memory go into decoding.
    KestCore::ToolImageIO::requireWritable(source.parent_path());
    KestCore::ToolImage picture = KestCore::ToolImageIO::load(source);
    if (!picture || picture->width < 1 || picture->height < 1) throw KestCore::ToolError(t("tool.error.unreadable"));
    const int width = picture->width, height = picture->height;
    // Drawn on where it was decoded, no copy; its bytes stay reserved from the process's
    // budget while it is drawn and written, so other work waits instead of pushing the
    // system into the OOM killer.
    static const KestCore::CancelToken never;
    // Four bytes per pixel: 4000 by 3000 reserves 48,000,000. The cast comes first so the product
    // is computed in 64 bits. The hold lasts until the function returns, which includes the write.
    const KestCore::MemoryBudget::HoldRef reserved =
        KestCore::MemoryBudget::process().acquire(std::int64_t(width) * height * 4, never);
    const double unit = KestCore::Annotate::unit(width, height);
    // The picture is moved in and must not be used afterwards; its width and height were copied
    // out above.
    const KestCore::ToolImage annotated =
        ToolImages::paintedOn(std::move(picture), [&](QPainter& painter) { draw(items, painter, unit); });
    if (!annotated) throw KestCore::ToolError(t("tool.error.outOfMemory"));

    const KestCore::ToolFileType type = KestCore::ToolImageIO::outputType(source);
    const std::filesystem::path to = KestCore::ToolOutput::next(source, KestCore::ToolImageIO::outputExtension(source));
    // Only lossy types get a quality; the others are written with none.
    const std::optional<double> quality =
        KestCore::ToolImageIO::isLossy(type) ? std::optional<double>(lossyQuality) : std::nullopt;
    return KestCore::ToolImageIO::write(annotated, to, type, quality, KestCore::ToolImageIO::carriedProperties(source));
}

} // namespace AnnotateRenderer

} // namespace Kestrand
