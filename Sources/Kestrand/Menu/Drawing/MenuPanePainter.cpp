/*
 * Paints a menu entry's pane and the shadow under a group of entries, in two steps: a planning
 * function works out a plain record without touching a painter, and a second function draws that
 * record. Panes pass through a per-thread store of images and shadows through a similar store of
 * blurred layers. Both stores follow the same course: the first sighting is only remembered and
 * drawn directly, the second makes the kept picture, and later ones reuse it as long as its key
 * matches. Gradient stops come from a separate cache that the light layers share. Whatever changes
 * a pane's or shadow's look must therefore take part in the comparison, or an outdated picture
 * would be drawn.
 */
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Kestrand::MenuDrawing {

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

// Strengths at or below this are skipped. The tests are written as `x > visible` or its negation,
// so a NaN also counts as not visible.
constexpr double visible = 0.001;
// Emptied whole, not trimmed, past this: the light tables make only a few dozen.
constexpr std::size_t gradientLimit = 200;

std::unordered_map<std::string, QGradientStops>& gradientCache() {
    static std::unordered_map<std::string, QGradientStops> cache;
    return cache;
}

} // namespace

QColor toQColor(const MenuColor& colour) {
    // Infinity becomes 0 here, not 1, because the finite test comes before the clamp; a colour
    // with a non-finite alpha ends up transparent.
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(unit(colour.r)), float(unit(colour.g)), float(unit(colour.b)), float(unit(colour.a)));
}

QColor inkColor(MenuInk role, bool dark) { return toQColor(menuInk(role, dark)); }

// Fills in what the theme, look and material decide. `colour`, `lift`, `shade`, `emphasis`, `glow`
// and `unit` are not set here and keep the style's defaults until the caller changes them.
MenuPaneStyle paneStyle(const Pass& pass, const MenuLook& look, const MenuMaterial& material, double scrim,
                        const MenuColor& solid) {
    MenuPaneStyle style;
    style.dark = pass.theme.dark;
    if (pass.contrast) {
        style.scrim = 0.9;
    } else {
        // Panes the user made more opaque take more of the scrim; an opacity of 0.6 or
        // less keeps a quarter of it.
        const double e = (look.opacity - 0.6) / 0.4;
        // k runs from 0.25 at an opacity of 0.6 to 1.05 at 1. With opacity 0.8, e is 0.5 and k is
        // 0.65, so a scrim of 0.5 becomes 0.325. The cap of 0.9 below matches the fixed contrast
        // value.
        const double k = e >= 0 ? 0.25 + 0.8 * std::min(e, 1.0) : 0.25;
        style.scrim = std::min(scrim * k, 0.9);
    }
    style.tone = menuInk(MenuInk::paneTone, style.dark);
    style.solid = solid;
    const MenuTheme::Accent accent = MenuTheme::accentPaint(pass.theme.accent);
    style.fillTop = accent.top;
    style.fillBody = accent.body;
    style.glowColor = accent.glow;
    style.rim = material.rim;
    style.sheen = material.sheen;
    style.shadow = material.shadow;
    if (pass.contrast) style.outline = menuInk(MenuInk::contrastOutline, style.dark);
    return style;
}

// The plan holds two sorts of alpha. Wash, sheen and rim light have the pane's alpha multiplied
// in, because they replace the painter's opacity; lift, shade and the rim's dark edge carry only
// their own strength, because they are painted while the painter's opacity is the pane's alpha.
// Mixing the two would apply the pane's alpha twice or not at all.
PanePaintPlan planPaint(const QPainterPath& path, const MenuPaneStyle& s, double alpha) {
    PanePaintPlan plan;
    const QRectF b = path.boundingRect();
    if (b.isEmpty() || !(alpha > visible)) return plan;
    plan.draws = true;
    plan.bounds = b;
    plan.alpha = alpha;
    plan.solid = toQColor(s.solid);
    const double c = std::min(s.colour, 1.0);
    if (s.colour > visible)
        plan.wash = PanePaintPlan::Wash{alpha * c, toQColor(s.fillTop), toQColor(s.fillBody),
                                        toQColor(s.fillBody.blended(0.07, menuBlack))};
    if (s.lift > visible)
        plan.lift = PanePaintPlan::Overlay{s.dark ? Qt::white : Qt::black, s.lift * (s.dark ? 0.11 : 0.07)};
    const QPointF top(b.center().x(), b.top()), bottom(b.center().x(), b.bottom());
    if (s.sheen > visible) {
        // The more accent colour a pane has, the weaker its sheen. At full colour a light pane
        // keeps 0.2 of it and a dark one 0.85.
        const double dim = s.dark ? 1 - c * 0.15 : 1 - c * 0.8;
        plan.sheen = PanePaintPlan::Light{alpha * std::min(s.sheen, 1.0) * dim,
                                          s.dark ? MenuLight::sheenDark : MenuLight::sheenLight, top, bottom, false};
    }
    if (s.shade > visible) plan.shade = PanePaintPlan::Overlay{Qt::black, std::min(s.shade, 1.0)};
    if (s.rim > visible) {
        // The NaN test is needed because std::clamp would hand a NaN on, and it would then reach
        // the step and the band width.
        const double e = std::isnan(s.emphasis) ? 0 : std::clamp(s.emphasis, 0.0, 1.0);
        const double r = std::min(s.rim, 1.0);
        // (0.36, 0.933) is a direction of length about 1, leaning right and mostly down. `reach`
        // is half the box's extent along it, so the gradient begins and ends level with two
        // opposite corners. A box of 100 by 40 gives 36.66, and `along` is then about (13.2,
        // 34.2).
        const double reach = (0.36 * b.width() + 0.933 * b.height()) / 2;
        // The rim light takes one of five tables, so that a pane easing its emphasis steps
        // through cached gradients instead of making one per frame.
        const double step = std::clamp(std::round(4 * e) / 4, 0.0, 1.0);
        const QPointF along(0.36 * reach, 0.933 * reach);
        PanePaintPlan::Rim rim;
        rim.edgeAlpha = s.dark ? 0 : 0.14 * r;
        // Only the light's table is stepped; the band's width follows the emphasis smoothly. An
        // emphasis of 0.6 picks the table for 0.5 but gives a width of 2.72.
        rim.bandWidth = 1.2 * e + 2;
        rim.emphasisStep = step;
        rim.light = {alpha * r, MenuLight::rim(s.dark, step), b.center() - along, b.center() + along, true};
        plan.rim = rim;
    }
    if (s.outline) plan.outline = toQColor(*s.outline);
    return plan;
}

namespace {

QLinearGradient lightGradient(const PanePaintPlan::Light& light) {
    QLinearGradient g(light.from, light.to);
    g.setStops(gradient(light.stops));
    g.setSpread(QGradient::PadSpread);
    return g;
}

// Every layer of the pane, straight into `p`.
void paintLayers(QPainter& p, const QPainterPath& path, const PanePaintPlan& plan) {
    // Layers go from the bottom up: solid, wash, lift, sheen, shade, rim. Each one that sets its
    // own opacity puts the pane's alpha back afterwards, since the next layer relies on it; the
    // rim needs no reset, being the last before the restore.
    const QRectF& b = plan.bounds;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline = path;
    // With the winding rule, overlapping parts of the path that run the same way stay filled,
    // where the odd-even rule would cut holes. The clip made from it lets the layers be plain
    // rectangle fills.
    outline.setFillRule(Qt::WindingFill);
    p.setClipPath(outline, Qt::IntersectClip);
    p.setOpacity(plan.alpha);
    p.fillRect(b, plan.solid);
    if (plan.wash) {
        QLinearGradient wash(b.center().x(), b.top(), b.center().x(), b.bottom());
        wash.setStops({{0, plan.wash->top}, {0.42, plan.wash->body}, {1, plan.wash->end}});
        p.setOpacity(plan.wash->alpha);
        p.fillRect(b, wash);
        p.setOpacity(plan.alpha);
    }
    if (plan.lift) {
        QColor lift = plan.lift->colour;
        lift.setAlphaF(float(std::clamp(plan.lift->alpha, 0.0, 1.0)));
        p.fillRect(b, lift);
    }
    if (plan.sheen) {
        p.setOpacity(plan.sheen->alpha);
        p.fillRect(b, lightGradient(*plan.sheen));
        p.setOpacity(plan.alpha);
    }
    if (plan.shade) {
        QColor shade = plan.shade->colour;
        shade.setAlphaF(float(plan.shade->alpha));
        p.fillRect(b, shade);
    }
    if (plan.rim) {
        if (plan.rim->edgeAlpha > 0) {
            QColor edge = Qt::black;
            edge.setAlphaF(float(plan.rim->edgeAlpha));
            p.strokePath(outline, QPen(edge, 1));
        }
        // The band is a stroke centred on the outline, and intersecting it with the pane's clip
        // leaves only its inner half, 1 to 1.6 units wide. This clip stays until the restore, so a
        // layer added after it would be confined to the band too.
        QPainterPathStroker stroker;
        stroker.setWidth(plan.rim->bandWidth);
        stroker.setCapStyle(Qt::FlatCap);
        stroker.setJoinStyle(Qt::MiterJoin);
        p.setClipPath(stroker.createStroke(outline), Qt::IntersectClip);
        p.setOpacity(plan.rim->light.alpha);
        p.fillRect(b, lightGradient(plan.rim->light));
    }
    p.restore();
    // Stroked after the restore because the pane's clip would cut off the outer half of the line.
    if (plan.outline) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(plan.alpha);
        p.strokePath(outline, QPen(*plan.outline, PanePaintPlan::outlineWidth));
        p.restore();
    }
}

constexpr std::size_t keptImageLimit = 96;
// Past this many device pixels a part is drawn straight: it would hold too much memory.
constexpr qint64 keptImageArea = 1024 * 1024;
// All the kept images of one kind together: a ring's panes at pixel ratio 2 take about 4 MiB.
constexpr qint64 keptImageBytes = 24 * 1024 * 1024;

// One store per thread, so the lookups and changes in `draw` need no lock.
KeptImages& paneImages() {
    thread_local KeptImages images;
    return images;
}

void addColour(KeptImages::Key& key, const MenuColor& c) { key.add(c.r).add(c.g).add(c.b).add(c.a); }

} // namespace

KeptImages::Key& KeptImages::Key::add(double value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
}

KeptImages::Key& KeptImages::Key::add(const QColor& colour) { return add(double(colour.rgba64())); }

KeptImages::Key& KeptImages::Key::add(const QString& text) {
    // The length goes first so that neighbouring texts can't run together: "ab" then "c" must not
    // give the same key as "a" then "bc".
    add(double(text.size()));
    bytes.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * sizeof(char16_t));
    return *this;
}

KeptImages::Key& KeptImages::Key::add(const QPainterPath& path) {
    // The element count keeps the path's numbers apart from whatever is added next, and the fill
    // rule is included because the same points can fill differently under another rule.
    add(double(path.elementCount())).add(double(path.fillRule()));
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        add(double(e.type)).add(e.x).add(e.y);
    }
    return *this;
}

KeptImages::Key& KeptImages::Key::add(const QTransform& t) {
    return add(t.m11()).add(t.m12()).add(t.m13()).add(t.m21()).add(t.m22()).add(t.m23()).add(t.m31()).add(t.m32()).add(
        t.m33());
}

// `paint` may run on `p` itself or on a fresh painter that is given only the render hints, opacity
// and transform, so it must set its own pen, brush and font. What it draws has to stay within
// `bounds` plus `pad`, or the image cuts it off, and whatever it depends on has to be in `key`.
void KeptImages::draw(QPainter& p, const QRectF& bounds, double pad, Key key,
                      const std::function<void(QPainter&)>& paint) {
    QPaintDevice* target = p.device();
    const double ratio = target ? target->devicePixelRatioF() : 1;
    const QTransform device = p.worldTransform() * QTransform::fromScale(ratio, ratio);
    // The square root of the determinant is the mean scale of the two axes. At pixel ratio 2 with
    // an entry enlarged by 1.1 it is 2.2, so a pad of 2 becomes 4.4 device pixels, plus 2 spare
    // ones.
    const double scale = std::sqrt(std::fabs(device.determinant()));
    const QRect area = device.mapRect(bounds)
                           .adjusted(-pad * scale - 2, -pad * scale - 2, pad * scale + 2, pad * scale + 2)
                           .toAlignedRect();
    // On a vector device an image would only lose sharpness.
    const bool raster = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster;
    // An image is laid down with SourceOver, so other composition modes would give another result
    // than painting directly. Widening the width to qint64 before multiplying keeps a huge area
    // from overflowing int.
    if (!target || !raster || p.compositionMode() != QPainter::CompositionMode_SourceOver || !std::isfinite(scale) ||
        area.isEmpty() || qint64(area.width()) * area.height() > keptImageArea) {
        paint(p);
        return;
    }
    // The whole transform is in the key, its translation included, so a part that moves even by a
    // fraction of a pixel counts as new. The opacity is there because it gets painted into the
    // image.
    key.add(device).add(ratio).add(p.opacity());
    ++clock;
    auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.key == key.bytes; });
    if (found == kept.end()) {
        // Seen once, it is only remembered: a part that animates would make an image per
        // frame and never draw it again.
        Kept seen{std::move(key.bytes), QImage(), QPoint(), clock};
        if (kept.size() < keptImageLimit) {
            kept.push_back(std::move(seen));
        } else {
            auto oldest = std::min_element(kept.begin(), kept.end(),
                                           [](const Kept& a, const Kept& b) { return a.used < b.used; });
            // An entry that was only remembered has a null image of 0 bytes, so this subtraction
            // holds for it too.
            held -= oldest->image.sizeInBytes();
            *oldest = std::move(seen);
        }
        paint(p);
        return;
    }
    // True on the second sighting, and also for an entry whose image was dropped to save memory;
    // that one is rebuilt at once, as its key is still known.
    if (found->image.isNull()) {
        found->at = area.topLeft();
        found->image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        found->image.setDevicePixelRatio(ratio);
        // A new QImage has undefined pixels, so it must be cleared before antialiased edges are
        // blended into it.
        found->image.fill(Qt::transparent);
        {
            QPainter inner(&found->image);
            inner.setRenderHints(p.renderHints());
            inner.setOpacity(p.opacity());
            // The shift comes after the world transform and is in logical units, since the image's
            // own pixel ratio scales it up again. An area starting at device pixel 120 at ratio 2
            // is shifted by 60.
            inner.setTransform(p.worldTransform() *
                               QTransform::fromTranslate(-area.left() / ratio, -area.top() / ratio));
            paint(inner);
        }
        // `held` has to follow each image made or dropped. An image takes at most 4 MiB under the
        // area limit, so the one about to be drawn fits the budget alone; `k != found` keeps it
        // from being dropped here.
        held += found->image.sizeInBytes();
        // Over the budget the images longest unused go first; their keys stay, cheap to keep.
        while (held > keptImageBytes) {
            auto oldest = kept.end();
            for (auto k = kept.begin(); k != kept.end(); ++k)
                if (!k->image.isNull() && k != found && (oldest == kept.end() || k->used < oldest->used)) oldest = k;
            if (oldest == kept.end()) break;
            held -= oldest->image.sizeInBytes();
            oldest->image = QImage();
        }
    }
    found->used = clock;
    // Transform and opacity are already in the pixels, so both are reset or they would apply
    // twice. Dividing by the ratio puts the image back on whole device pixels, which avoids
    // resampling.
    p.save();
    p.resetTransform();
    p.setOpacity(1);
    p.drawImage(QPointF(found->at) / ratio, found->image);
    p.restore();
}

// Most panes of a frame stand still while one of them pops; clip paths and the many fills
// under them were most of a frame's cost.
void paint(const Pass& pass, const QPainterPath& path, const MenuPaneStyle& style, double alpha) {
    const PanePaintPlan plan = planPaint(path, style, alpha);
    if (!plan.draws || !pass.painter) return;
    KeptImages::Key key;
    // Each style field that planPaint reads must be added here, or two different looks would share
    // an image. Whether there is an outline is added separately, because a missing one is keyed
    // with the same colour as a clear one.
    key.add(path).add(alpha).add(double(style.dark)).add(style.scrim).add(style.colour).add(style.lift);
    key.add(style.shade).add(style.emphasis).add(style.rim).add(style.sheen).add(style.shadow).add(style.glow);
    key.add(style.unit).add(double(style.outline.has_value()));
    for (const MenuColor& c :
         {style.tone, style.solid, style.fillTop, style.fillBody, style.glowColor, style.outline.value_or(menuClear)})
        addColour(key, c);
    // Room for the outline's half width.
    paneImages().draw(*pass.painter, plan.bounds, PanePaintPlan::outlineWidth, std::move(key),
                      [&](QPainter& p) { paintLayers(p, path, plan); });
}

// Casters that are nearly transparent or have an empty box are dropped first, so they don't widen
// the bounds. A plan that doesn't draw is returned without entries.
ShadowPlan planShadow(const Pass& pass, const MenuMaterial& material, std::span<const ShadowEntry> entries,
                      double strength) {
    ShadowPlan plan;
    for (const ShadowEntry& entry : entries)
        if (entry.alpha > 0.01 && !entry.path.boundingRect().isEmpty()) plan.entries.push_back(entry);
    const double x = strength * material.shadow;
    if (pass.hosted || plan.entries.empty() || !(x > visible)) {
        plan.entries.clear();
        return plan;
    }
    QRectF united;
    for (const ShadowEntry& entry : plan.entries) united |= entry.transform.mapRect(entry.path.boundingRect());
    plan.draws = true;
    plan.bounds = united.adjusted(-40, -44, 40, 44);
    plan.layerAlpha = std::isfinite(pass.alpha) ? std::clamp(pass.alpha, 0.0, 1.0) : 0;
    plan.offset = QPointF(0, 7 * pass.unit);
    plan.blur = 22 * pass.unit;
    plan.colour = QColor(Qt::black);
    // Dark themes get the stronger shadow: with x at 0.5 the alpha is 0.23 on dark and 0.095 on
    // light.
    plan.colour.setAlphaF(float(std::min(x * (pass.theme.dark ? 0.46 : 0.19), 1.0)));
    plan.silhouette = inkColor(MenuInk::shadowSilhouette, pass.theme.dark);
    return plan;
}

namespace {

// A group's shadow, kept while its casters stand still: the blur is the dearest part of a frame.
struct KeptShadow {
    ShadowPlan plan;
    // The painter's transform, the pixel ratio and the device's size when the shadow was first
    // seen. The layer is reused only while these three and the plan are unchanged.
    QTransform world;
    double ratio = 1;
    QSize device;
    // Made on the second frame that casts it alike: casters that move would make one a frame.
    std::optional<PaneDrawing::ShadowedLayer> made;
    std::uint64_t used = 0;
};

// A frame casts up to five (the resting and the moving entries of the face and of an open
// group, and the old face of a flip); each can hold a few MiB at pixel ratio 2.
constexpr std::size_t keptShadowLimit = 6;

bool sameEntries(const std::vector<ShadowEntry>& a, const std::vector<ShadowEntry>& b) {
    // This form of std::equal is false for lists of different length. Order counts as well, so the
    // same casters listed otherwise are taken as a new shadow.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ShadowEntry& x, const ShadowEntry& y) {
        return x.alpha == y.alpha && x.transform == y.transform && x.path == y.path;
    });
}

// `draws` is not compared because castShadow returns before the lookup for plans that don't draw.
// The entry lists come last, so a cheaper difference ends the comparison early.
bool samePlan(const ShadowPlan& a, const ShadowPlan& b) {
    return a.bounds == b.bounds && a.layerAlpha == b.layerAlpha && a.offset == b.offset && a.blur == b.blur &&
           a.colour == b.colour && a.silhouette == b.silhouette && sameEntries(a.entries, b.entries);
}

struct KeptShadows {
    std::vector<KeptShadow> kept;
    std::uint64_t clock = 0;
};

KeptShadows& keptShadows() {
    thread_local KeptShadows shadows;
    return shadows;
}

void paintSilhouettes(QPainter& layer, const ShadowPlan& plan) {
    layer.setRenderHint(QPainter::Antialiasing);
    for (const ShadowEntry& entry : plan.entries) {
        layer.save();
        // Combined with the layer's transform rather than replacing it; the save and restore
        // around it keep one entry's transform from carrying over to the next. The entry's alpha
        // replaces the silhouette colour's own.
        layer.setTransform(entry.transform, true);
        QColor fill = plan.silhouette;
        fill.setAlphaF(float(std::min(entry.alpha, 1.0)));
        QPainterPath path = entry.path;
        path.setFillRule(Qt::WindingFill);
        layer.fillPath(path, fill);
        layer.restore();
    }
}

} // namespace

void castShadow(const Pass& pass, const MenuMaterial& material, std::span<const ShadowEntry> entries, double strength) {
    const ShadowPlan plan = planShadow(pass, material, entries, strength);
    if (!plan.draws || !pass.painter) return;
    QPainter& p = *pass.painter;
    p.save();
    p.setOpacity(plan.layerAlpha);
    // A soft shadow loses nothing visible blurred at a quarter of the device's resolution,
    // and the full one costs most of a frame at pixel ratio 2.
    const PaneDrawing::Shadow shadow{plan.offset, plan.blur, plan.colour, 0.25};
    QPaintDevice* device = p.device();
    // Without a device or a running compositor the shadow is drawn afresh each time and nothing is
    // remembered. Each way out of this function has to restore the painter saved above.
    if (!device || !PaneDrawing::compositorRunning()) {
        PaneDrawing::drawWithShadow(p, plan.bounds, shadow,
                                    [&plan](QPainter& layer) { paintSilhouettes(layer, plan); });
        p.restore();
        return;
    }
    const QTransform world = p.transform();
    const double ratio = device->devicePixelRatioF();
    const QSize size(device->width(), device->height());
    KeptShadows& shadows = keptShadows();
    ++shadows.clock;
    auto found = std::find_if(shadows.kept.begin(), shadows.kept.end(), [&](const KeptShadow& kept) {
        return kept.world == world && kept.ratio == ratio && kept.device == size && samePlan(kept.plan, plan);
    });
    auto silhouettes = [&plan](QPainter& layer) { paintSilhouettes(layer, plan); };
    if (found == shadows.kept.end()) {
        KeptShadow seen{plan, world, ratio, size, std::nullopt, shadows.clock};
        if (shadows.kept.size() < keptShadowLimit) {
            shadows.kept.push_back(std::move(seen));
        } else {
            *std::min_element(shadows.kept.begin(), shadows.kept.end(), [](const KeptShadow& a, const KeptShadow& b) {
                return a.used < b.used;
            }) = std::move(seen);
        }
        PaneDrawing::drawWithShadow(p, plan.bounds, shadow, silhouettes);
        p.restore();
        return;
    }
    if (!found->made) {
        found->made = PaneDrawing::makeShadowed(p, plan.bounds, shadow, silhouettes);
        if (!found->made) {
            p.restore();
            return;
        }
    }
    found->used = shadows.clock;
    PaneDrawing::drawShadowed(p, *found->made);
    p.restore();
}

QGradientStops gradient(std::span<const MenuLightStop> stops) {
    std::string key;
    for (const MenuLightStop& stop : stops) {
        if (!key.empty()) key += ';';
        // Alpha enters the key in steps of 1/500, so nearly equal lights share one entry: 0.1234
        // and 0.1242 both round to 62. The stops kept are those of whichever came first.
        key += KestCore::Numbers::text(stop.location) + ',' + KestCore::Numbers::text(stop.white) + ',' +
               KestCore::Numbers::decimal(std::isfinite(stop.alpha) ? std::llround(stop.alpha * 500) : 0);
    }
    auto& cache = gradientCache();
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    QGradientStops made;
    for (const MenuLightStop& stop : stops) {
        const float white = float(std::clamp(stop.white, 0.0, 1.0));
        made.append({std::clamp(stop.location, 0.0, 1.0),
                     QColor::fromRgbF(white, white, white, float(std::clamp(stop.alpha, 0.0, 1.0)))});
    }
    // Checked before inserting, so the cache can reach 201 entries before it is emptied. Stops are
    // returned by value, so clearing doesn't affect those handed out earlier.
    if (cache.size() > gradientLimit) cache.clear();
    cache.emplace(std::move(key), made);
    return made;
}

std::size_t cachedGradients() { return gradientCache().size(); }

} // namespace Kestrand::MenuDrawing
