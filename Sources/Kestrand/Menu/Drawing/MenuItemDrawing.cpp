/*
 * Draws one menu entry in two steps: planItem works out its colours, label lines, icon, caption,
 * chevron and badge as plain data, and drawItem paints that plan under the entry's transform.
 * itemStyle separately gives the pane its look from the same slice and ItemLook. Ink without a
 * halo goes through a per-thread image store, keyed by what the ink depends on, so an entry at
 * rest need not be shaped and drawn again. Anything new that drawInk reads from the plan therefore
 * has to enter inkKey as well. Placeholder slices skip the pane and ink and get a dashed outline.
 */
#include "Kestrand/Menu/Drawing/MenuItemDrawing.hpp"

#include "KestCore/MenuKit/Geometry/TileArrangement.hpp"
#include "KestCore/MenuKit/Model/MenuInks.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace Kestrand::MenuDrawing {

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

constexpr double pi = std::numbers::pi;

// A spring that went wrong counts as at rest rather than spreading NaN into the painter.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Replaces the colour's own alpha and does not multiply it.
QColor withAlpha(const MenuColor& colour, double alpha) {
    MenuColor c = colour;
    c.a = alpha;
    return toQColor(c);
}

bool isPlaceholder(const MenuSlice& slice) { return slice.id == MenuSlice::placeholderID; }

// Symbol images are drawn at the pixel ratio they land at, in half steps so that a popping
// entry does not fill the symbol cache with one image per frame.
double symbolPixelRatio(const Pass& pass, const ItemLook& look) {
    if (!pass.painter || !pass.painter->device()) return 1;
    // The look's transform is not on the painter yet, so it is multiplied in here. A scale of 1.1
    // on a display of ratio 2 gives 2.2, which rounds up to 2.5; the result stays between 1 and 8.
    const QTransform t = look.transform * pass.painter->worldTransform();
    const double scale = std::sqrt(std::fabs(t.determinant())) * pass.painter->device()->devicePixelRatioF();
    return std::isfinite(scale) ? std::clamp(std::ceil(scale * 2) / 2, 1.0, 8.0) : 1.0;
}

// An image's size in points.
QSizeF pointSize(const QImage& image) { return QSizeF(image.size()) / image.devicePixelRatio(); }

// How an image of w × h is scaled into a square box, at most `cap`.
double fitScale(QSizeF image, double box, double cap) {
    // A side of 1 point or less is left out of the division, which avoids dividing by zero. An
    // image of 20 × 10 fits a box of 16 at 0.8, while one of 10 × 10 would grow by 1.6 and is held
    // at a cap of 1.4.
    double s = box;
    if (image.width() > 1) s = std::min(s, box / image.width());
    if (image.height() > 1) s = std::min(s, box / image.height());
    return std::min(s, cap);
}

ItemPlan::Text textRun(const std::string& text, double size, QFont::Weight weight, const QColor& colour) {
    ItemPlan::Text run;
    run.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    run.size = size;
    run.weight = weight;
    run.colour = colour;
    // The line is shaped once here, and the result serves for both measuring and drawing. The rect
    // starts at the origin; callers move it into place.
    run.shaped = menuLine(run.text, size, weight);
    run.ascent = run.shaped.ascent;
    run.rect = QRectF(0, 0, run.shaped.advance, run.shaped.ascent + run.shaped.descent);
    return run;
}

} // namespace

ChevronSpot chevronPlacement(const MenuShape& shape, const ItemContext& context) {
    // Ring angles run clockwise from the top, so angle 0 lands at (0, -r). Taking off a quarter
    // turn converts to the painter's angle from the x axis, which makes the chevron point
    // outwards.
    if (shape.midAngle) {
        const double m = *shape.midAngle;
        const double r = context.ringMetrics.outerRadius - 10;
        return {{std::sin(m) * r, -std::cos(m) * r}, m - pi / 2};
    }
    const Rect f = shape.frame();
    const Point a = shape.anchor;
    const auto* tiles = dynamic_cast<const TileArrangement*>(&context.arrangement);
    if (context.layout == CursorLayout::cross && tiles && !tiles->expansion().empty()) {
        // The shape does not carry its index, so it is found again by its anchor. Without a match
        // the first direction is used.
        const auto& items = tiles->items();
        std::size_t i = 0;
        for (std::size_t j = 0; j < items.size(); ++j)
            if (items[j].anchor == a) {
                i = j;
                break;
            }
        // The condition above has ruled out an empty expansion, so size() - 1 cannot wrap around;
        // an index past the end takes the last direction.
        const Vector v = tiles->expansion()[std::min(i, tiles->expansion().size() - 1)];
        // Goes from the anchor towards the edge the group opens to. A tile 100 wide that opens
        // along (1, 0) gets its chevron 41 right of the anchor at angle 0.
        return {{a.x + v.dx * (f.width() / 2 - 9), a.y + v.dy * (f.height() / 2 - 8)}, std::atan2(v.dy, v.dx)};
    }
    // The order of these tests matters: the grid comes before the hexagon test, and the last
    // return serves every layout not matched above.
    if (context.layout == CursorLayout::grid) return {{f.midX(), f.minY() + 8}, -pi / 2};
    if (shape.isHex) return {{f.midX(), f.maxY() - 9}, pi / 2};
    if (context.layout == CursorLayout::wings || context.layout == CursorLayout::stack)
        return {{f.maxX() - 16, f.midY()}, pi / 2};
    return {{f.midX(), f.maxY() - 8}, pi / 2};
}

InkAmount inkAmount(const MenuSlice& slice, const ItemLook& look, double opacity) {
    InkAmount ink;
    if (slice.enabled) {
        ink.factor = 1;
        // An open group that is not pointed at keeps its plain ink even while its pop is still
        // settling.
        ink.mix = look.open && !look.hovered ? 0 : clamp01(look.pop);
    } else {
        ink.factor = 0.62;
        ink.mix = 0;
    }
    // Ink waits until the entry has mostly unfolded, so text is never seen squashed.
    ink.g = std::pow(clamp01((look.fold - 0.25) / 0.6), 1.5);
    ink.k = ink.factor * ink.g;
    ink.alpha = opacity * ink.k;
    // This is the final opacity for drawing, while k leaves out the entry's own fade and serves
    // for the halo threshold.
    return ink;
}

MenuPaneStyle itemStyle(const Pass& pass, const MenuSlice& slice, const ItemLook& look, const ItemContext& context) {
    const bool dark = pass.theme.dark;
    const MenuMaterial& material = context.material;
    const double scrim = material.scrim * (slice.enabled ? 1 : 0.85);
    // An open group's pane is tinted with a share of the accent, stronger in the dark theme.
    const MenuColor tone =
        look.open ? (dark ? MenuColor::bytes(38, 40, 49) : menuWhite).blended(dark ? 0.26 : 0.14, pass.theme.accent)
                  : KestCore::MenuKit::menuInk(MenuInk::sliceTone, dark);
    MenuPaneStyle style = paneStyle(pass, context.look, material, scrim, tone);
    // The pane of a placeholder is emptied of its effects, as the dashed shape is drawn in its
    // place.
    if (isPlaceholder(slice)) {
        style.scrim = 0;
        style.outline.reset();
        style.rim = 0;
        style.sheen = 0;
        style.shadow = 0;
        return style;
    }
    // The open group keeps its own steady emphasis until the pointer comes back to it.
    const double p = slice.enabled && !(look.open && !look.hovered) ? clamp01(look.pop) : 0;
    // The open group never drops below 0.26, even with no pop, so it stays marked while the
    // pointer is among its children. In the dark theme the material's accent scales the pop's
    // share.
    style.colour = std::max(dark ? p * material.accent : p, look.open ? 0.26 : 0.0);
    // A half-folded pane is darkened by 0.125 and a flat one not at all.
    style.shade = (1 - look.fold) * 0.25;
    style.emphasis = slice.enabled ? std::max(p, look.open ? 0.55 : 0.0) : 0;
    // The glow waits until the pane is more than 0.6 unfolded, and a material strength above 1
    // counts as 1.
    style.glow = look.fold > 0.6 ? p * std::min(material.glow, 1.0) : 0;
    if (!slice.enabled && look.hovered) style.outline = MenuTheme::warning;
    return style;
}

std::string shortenedCaption(std::string_view caption, double room,
                             const std::function<double(std::string_view)>& width) {
    // Cutting between graphemes keeps an accented letter or a joined emoji whole.
    const std::vector<std::string_view> characters = KestCore::Graphemes::split(caption);
    const std::size_t n = characters.size();
    // A caption of fewer than three characters is returned whole even if it is too wide.
    if (n < 3 || !(width(caption) > room)) return std::string(caption);
    // Dropping one character per pass from the end keeps the longest prefix that fits with
    // "…", down to one character; widths grow with the prefix, so it is found by halving.
    auto prefix = [&](std::size_t k) {
        // The pieces are views into the caption, so the end of the last kept one, less the
        // caption's start, is the byte length to copy.
        return std::string(caption.substr(
                   0, std::size_t(characters[k - 1].data() + characters[k - 1].size() - caption.data()))) +
               "…";
    };
    std::size_t low = 1, high = n - 2;
    while (low < high) {
        // Rounding up is what ends the loop. With low 1 and high 2 it tries 2; rounding down would
        // try 1 again and again whenever that fits.
        const std::size_t middle = (low + high + 1) / 2;
        if (width(prefix(middle)) > room) high = middle - 1;
        else low = middle;
    }
    // One character and the ellipsis come back even when they do not fit, so the result can be
    // wider than the room.
    return prefix(low);
}

// Nothing is painted here; the painter is read just for the pixel ratio. The plan is returned
// early for a placeholder, and again when the ink is too faint to draw, in which case the pane may
// still be painted.
ItemPlan planItem(const Pass& pass, const MenuShape& shape, const MenuSlice& slice, const LabelPlacement* placement,
                  const ItemLook& look, const ItemContext& context, bool ring) {
    ItemPlan plan;
    plan.alpha = look.alpha * pass.alpha;
    const bool dark = pass.theme.dark;
    const double ratio = symbolPixelRatio(pass, look);
    if (isPlaceholder(slice)) {
        ItemPlan::Placeholder spot;
        spot.fill = withAlpha(pass.theme.accent, 0.2);
        spot.stroke = withAlpha(pass.theme.accent, 0.8);
        // A spot 30 wide or less gets no plus sign, just its fill and outline.
        if (shape.frame().width() > 30) {
            const double size = ItemPlan::Placeholder::plusSize;
            if (auto image = MenuSymbols::image("plus", size, toQColor(pass.theme.accent), QFont::Bold, ratio)) {
                const QSizeF own = pointSize(*image);
                const QPointF at(shape.anchor.x - own.width() / 2, shape.anchor.y - own.height() / 2);
                spot.plus = ItemPlan::Placeholder::Plus{QRectF(at, own), std::move(*image)};
            }
        }
        plan.placeholder = std::move(spot);
        return plan;
    }
    plan.paintsPane = !pass.hosted;
    plan.ink = inkAmount(slice, look, plan.alpha);
    // Written as a negated comparison so that a NaN alpha also ends here, without ink.
    if (!(plan.ink.alpha > inkThreshold)) return plan;
    plan.drawsInk = true;

    const double mix = plan.ink.mix;
    const MenuColor accentInk = MenuTheme::accentPaint(pass.theme.accent).ink;
    const MenuColor label = KestCore::MenuKit::menuInk(MenuInk::ink, dark).blended(mix, accentInk);
    MenuColor symbol = KestCore::MenuKit::menuInk(MenuInk::symbol, dark).blended(mix, accentInk);
    symbol.a = 0.94;
    MenuColor caption = KestCore::MenuKit::menuInk(MenuInk::secondary, dark).blended(mix, accentInk);
    // The caption's alpha goes from 0.94 at rest to 0.86 when fully popped.
    caption.a = 0.94 - 0.08 * mix;
    plan.label = toQColor(label);
    plan.symbol = toQColor(symbol);
    plan.caption = toQColor(caption);

    const double halo = context.material.halo;
    // Barely unfolded ink gets no halo, and neither does an entry whose pane is painted here.
    if (plan.ink.k > 0.3 && pass.hosted && halo > 0.001) {
        // Light ink gets a dark halo under it, dark ink a light one, so it reads over any glass.
        if (label.luminance() > 0.4)
            plan.halo = ItemPlan::Halo{withAlpha(menuBlack, std::min(0.42 * halo, 1.0)), QPointF(0, 0.5 * pass.unit),
                                       3 * pass.unit};
        else
            plan.halo = ItemPlan::Halo{withAlpha(menuWhite, std::min(0.5 * halo, 1.0)), QPointF(0, 0), 2.5 * pass.unit};
    }

    if (placement) {
        const LabelPlacement& p = *placement;
        ItemPlan::Block block;
        block.centre = QPointF(p.center.x, p.center.y);
        block.rotation = p.rotation;
        // Ring labels are placed again from their radius and the slice's middle angle, and turned
        // to suit the label's direction. Other labels keep the centre and rotation the fitter gave
        // them.
        if (shape.midAngle && p.radius > 0) {
            const double m = *shape.midAngle;
            block.centre = QPointF(p.radius * std::sin(m), -p.radius * std::cos(m));
            block.rotation = LabelFitter::labelRotation(p.direction, m);
        }

        std::optional<std::string> captionText = p.caption;
        QColor captionColour = plan.caption;
        // The reason takes over an existing caption's line and is not added where the fit left no
        // caption. Ring slices are left out because the hub shows their reason.
        if (!slice.enabled && look.hovered && !ring && slice.disabledReason) {
            // Pointing at a disabled tile says why, in the caption's place.
            if (captionText) {
                captionText = slice.disabledReason;
                captionColour = toQColor(MenuTheme::warning);
            }
        }

        const double lineTextHeight = [&] {
            // An empty line still has the font's ascent and descent, which gives one text height
            // for every label line whatever its characters.
            const MenuLine empty = menuLine(QString(), p.fontSize, QFont::DemiBold);
            return empty.ascent + empty.descent;
        }();
        auto addLine = [&](const std::string& text, double x, double& y, bool centred) {
            ItemPlan::Text run = textRun(text, p.fontSize, QFont::DemiBold, plan.label);
            // The text is centred in its line: a height of 14 in a line of 18 starts 2 lower. y is
            // passed by reference, so each call moves the next line down.
            run.rect.moveTopLeft(QPointF(centred ? -run.rect.width() / 2 : x, y + (p.lineHeight - lineTextHeight) / 2));
            block.lines.push_back(run);
            y += p.lineHeight;
        };
        auto addCaption = [&](double x, double y, bool centred) {
            if (!captionText) return;
            // Narrow blocks still leave room for a short caption: a width of 30 gives 48, and a
            // width of 100 gives 108.
            const double room = std::max(p.block.width, 40.0) + 8;
            const std::string shown = shortenedCaption(*captionText, room, [&](std::string_view t) {
                return menuLine(QString::fromUtf8(t.data(), qsizetype(t.size())), p.captionSize, QFont::Medium).advance;
            });
            ItemPlan::Text run = textRun(shown, p.captionSize, QFont::Medium, captionColour);
            run.rect.moveTopLeft(QPointF(centred ? -run.rect.width() / 2 : x, y + 1));
            block.caption = run;
        };

        if (!p.iconLeading) {
            double y = -p.block.height / 2;
            if (p.showIcon && slice.symbol) {
                // An icon without label lines may fill the block's whole height; with lines it
                // keeps to the fitted icon size.
                const bool bare = p.lines.empty();
                const double size = p.iconSize * (bare ? 0.82 : 0.8);
                const double box = bare ? p.block.height : p.iconSize;
                if (auto image = MenuSymbols::image(*slice.symbol, size, plan.symbol, QFont::DemiBold, ratio)) {
                    const QSizeF drawn = pointSize(*image) * fitScale(pointSize(*image), box, 1.4);
                    block.icon = ItemPlan::Icon{
                        *slice.symbol, size, plan.symbol,
                        QRectF(-drawn.width() / 2, y + (box - drawn.height()) / 2, drawn.width(), drawn.height()),
                        std::move(*image)};
                }
                // The room is used up even if the symbol has no image, so the lines below stay
                // where the fit placed them.
                y += box + (bare ? 0 : 3);
            }
            for (const std::string& line : p.lines) addLine(line, 0, y, true);
            addCaption(0, y, true);
        } else {
            // The lines and the caption are centred together next to the icon. A caption size of
            // 10 counts as 13 high.
            const double hc = captionText ? std::ceil(p.captionSize * 1.22) : 0;
            const double total = p.lineHeight * double(p.lines.size()) + hc;
            const double left = -p.block.width / 2;
            if (slice.symbol) {
                const double size = p.iconSize * 0.72;
                if (auto image = MenuSymbols::image(*slice.symbol, size, plan.symbol, QFont::DemiBold, ratio)) {
                    const QSizeF drawn = pointSize(*image) * fitScale(pointSize(*image), p.iconSize, 1.2);
                    block.icon = ItemPlan::Icon{*slice.symbol, size, plan.symbol,
                                                QRectF(left + (p.iconSize - drawn.width()) / 2, -drawn.height() / 2,
                                                       drawn.width(), drawn.height()),
                                                std::move(*image)};
                }
            }
            // The text column starts after the icon's box and a gap of 8, whether or not an icon
            // was found, so labels in neighbouring entries can line up.
            const double x = left + p.iconSize + 8;
            double y = -total / 2;
            for (const std::string& line : p.lines) addLine(line, x, y, false);
            addCaption(x, y, false);
        }
        plan.block = std::move(block);
    }

    if (slice.children) {
        const ChevronSpot spot = chevronPlacement(shape, context);
        // The chevron's alpha goes from 0.6 at rest to 0.85 when the entry is fully popped.
        plan.chevron = ItemPlan::Chevron{QPointF(spot.point.x, spot.point.y), spot.angle,
                                         withAlpha(label, std::min(0.25 * mix + 0.6, 1.0))};
    }

    // The badge marks a disabled tile at rest and makes way once the pointer is on it.
    if (!slice.enabled && !ring && !look.hovered) {
        const Rect f = shape.frame();
        // The top right corner of a hexagon's bounding box lies outside the shape, so there the
        // badge moves in towards the middle of the top edge.
        const QPointF at =
            shape.isHex ? QPointF(f.midX() + 0.17 * f.width(), f.minY() + 5) : QPointF(f.maxX() - 17, f.minY() + 6);
        ItemPlan::Badge badge;
        badge.colour = inkColor(MenuInk::secondary, dark);
        badge.rect = QRectF(at, QSizeF(11, 11));
        // The image may be missing, so drawing and the cache key both test for it along with the
        // badge.
        badge.image = MenuSymbols::image(badge.symbol, badge.size, badge.colour, QFont::DemiBold, ratio);
        plan.badge = std::move(badge);
    }
    return plan;
}

namespace {

void drawText(QPainter& painter, const ItemPlan::Text& run) {
    drawMenuLine(painter, run.shaped, run.rect.topLeft(), run.colour);
}

void drawPlaceholder(const Pass& pass, const MenuShape& shape, const ItemPlan& plan) {
    QPainter& painter = *pass.painter;
    const ItemPlan::Placeholder& spot = *plan.placeholder;
    const QPainterPath path = toQPainterPath(shape.path);
    painter.setOpacity(plan.alpha);
    painter.fillPath(path, spot.fill);
    QPen pen(spot.stroke, ItemPlan::Placeholder::lineWidth);
    // Qt counts dashes in pen widths.
    pen.setDashPattern({5 / ItemPlan::Placeholder::lineWidth, 4 / ItemPlan::Placeholder::lineWidth});
    pen.setDashOffset(0);
    painter.strokePath(path, pen);
    if (spot.plus) painter.drawImage(spot.plus->rect, spot.plus->image);
}

// Everything of an entry but its pane, at `opacity`.
void drawInk(QPainter& painter, const ItemPlan& plan, double opacity) {
    painter.setOpacity(opacity);
    if (plan.block) {
        const ItemPlan::Block& block = *plan.block;
        painter.save();
        // The block's rects are relative to its centre, so the painter moves there first and then
        // turns about it. Angles are kept in radians, and QPainter takes degrees.
        painter.translate(block.centre);
        if (block.rotation != 0) painter.rotate(block.rotation * 180 / pi);
        if (block.icon) painter.drawImage(block.icon->rect, block.icon->image);
        for (const ItemPlan::Text& line : block.lines) drawText(painter, line);
        if (block.caption) drawText(painter, *block.caption);
        painter.restore();
    }
    if (plan.chevron) {
        const ItemPlan::Chevron& chevron = *plan.chevron;
        painter.save();
        painter.translate(chevron.point);
        painter.rotate(chevron.angle * 180 / pi);
        painter.setPen(QPen(chevron.colour, ItemPlan::Chevron::lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(ItemPlan::Chevron::path.data(), int(ItemPlan::Chevron::path.size()));
        painter.restore();
    }
    if (plan.badge && plan.badge->image) {
        // setOpacity replaces the earlier value, so the ink's opacity has to be multiplied in
        // again.
        painter.setOpacity(opacity * plan.badge->opacity);
        painter.drawImage(plan.badge->rect, *plan.badge->image);
    }
}

void addText(KeptImages::Key& key, const ItemPlan::Text& run) {
    key.add(run.text).add(run.size).add(double(run.weight)).add(run.colour).add(run.ascent);
    key.add(run.rect.x()).add(run.rect.y()).add(run.rect.width()).add(run.rect.height());
}

void addRect(KeptImages::Key& key, const QRectF& r) { key.add(r.x()).add(r.y()).add(r.width()).add(r.height()); }

// What an entry's ink depends on, and the model-space rectangle it stays in.
std::pair<KeptImages::Key, QRectF> inkKey(const ItemPlan& plan, double opacity) {
    // The key has to cover whatever drawInk reads; a value left out would let an old image be
    // shown after that value changed. The reach is the union of the parts' rectangles, because ink
    // outside it could be cut off.
    KeptImages::Key key;
    QRectF reach;
    key.add(opacity);
    if (plan.block) {
        const ItemPlan::Block& block = *plan.block;
        // This must stay the same placement that drawInk gives the painter, or the reach would
        // miss turned labels.
        QTransform placed = QTransform::fromTranslate(block.centre.x(), block.centre.y());
        placed.rotate(block.rotation * 180 / pi);
        key.add(placed);
        if (block.icon) {
            key.add(QString::fromStdString(block.icon->symbol)).add(block.icon->size).add(block.icon->colour);
            addRect(key, block.icon->rect);
            reach |= placed.mapRect(block.icon->rect);
        }
        // The count keeps two plans with different numbers of lines from running together into the
        // same sequence of values.
        key.add(double(block.lines.size()));
        for (const ItemPlan::Text& line : block.lines) {
            addText(key, line);
            reach |= placed.mapRect(line.rect);
        }
        key.add(double(block.caption.has_value()));
        if (block.caption) {
            addText(key, *block.caption);
            reach |= placed.mapRect(block.caption->rect);
        }
    }
    key.add(double(plan.chevron.has_value()));
    if (plan.chevron) {
        key.add(plan.chevron->point.x())
            .add(plan.chevron->point.y())
            .add(plan.chevron->angle)
            .add(plan.chevron->colour);
        // A square of 12 around the point is taken whatever the chevron's angle.
        reach |= QRectF(plan.chevron->point - QPointF(6, 6), QSizeF(12, 12));
    }
    key.add(double(plan.badge && plan.badge->image));
    if (plan.badge && plan.badge->image) {
        key.add(QString::fromStdString(plan.badge->symbol)).add(plan.badge->size).add(plan.badge->colour);
        key.add(plan.badge->opacity);
        addRect(key, plan.badge->rect);
        reach |= plan.badge->rect;
    }
    return {std::move(key), reach};
}

KeptImages& inkImages() {
    // Each thread keeps its own images, so no lock is needed here.
    thread_local KeptImages images;
    return images;
}

// Shaping and drawing text is the dearest part of an entry; its ink mostly stands still.
void drawKeptInk(QPainter& painter, const ItemPlan& plan, double opacity) {
    // The opacity is part of the key, so a fading entry is drawn anew at each step.
    auto [key, reach] = inkKey(plan, opacity);
    // Glyphs may reach a little past their advance and ascent.
    inkImages().draw(painter, reach, 4, std::move(key), [&](QPainter& into) { drawInk(into, plan, opacity); });
}

} // namespace

void drawItem(const Pass& pass, const MenuShape& shape, const MenuSlice& slice, const LabelPlacement* placement,
              const ItemLook& look, const MenuPaneStyle& style, const ItemContext& context, bool ring) {
    if (!pass.painter) return;
    QPainter& painter = *pass.painter;
    // The plan has to be made before the transform is set below. symbolPixelRatio multiplies the
    // look's transform by the painter's, and would otherwise count it twice.
    const ItemPlan plan = planItem(pass, shape, slice, placement, look, context, ring);
    painter.save();
    // Combining keeps the pass's own scale and position: a point goes through the entry's
    // transform first and then through the one already set.
    painter.setTransform(look.transform, true);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (plan.placeholder) {
        drawPlaceholder(pass, shape, plan);
    } else {
        // The pane goes down before the ink that lies on it. With a glass host the plan turns this
        // off, and the ink is drawn alone.
        if (plan.paintsPane) paint(pass, toQPainterPath(shape.path), style, plan.alpha);
        if (plan.drawsInk && plan.halo) {
            painter.setOpacity(plan.ink.alpha);
            PaneDrawing::Shadow halo{plan.halo->offset, plan.halo->blur, plan.halo->colour};
            // Ink stays inside its pane, give or take the blur.
            const QRectF bounds = toQPainterPath(shape.path).boundingRect().adjusted(-12, -12, 12, 12);
            // Drawn straight into the pass when no layer is made, else into a layer that the
            // pass then blends at the ink's opacity.
            PaneDrawing::drawWithShadow(painter, bounds, halo, [&](QPainter& into) {
                drawInk(into, plan, &into == &painter ? plan.ink.alpha : 1.0);
            });
        } else if (plan.drawsInk) {
            // Kept images serve just the ink without a halo; the halo branch above draws its ink
            // anew each time.
            drawKeptInk(painter, plan, plan.ink.alpha);
        }
    }
    painter.restore();
}

} // namespace Kestrand::MenuDrawing
