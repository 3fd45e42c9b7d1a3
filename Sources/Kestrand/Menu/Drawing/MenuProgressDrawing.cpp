/*
 * Works out what a progress ring looks like at one instant and draws it. The state and the pass
 * are first reduced to plain inputs, those inputs become a layout in model space, and the layout
 * is then painted; having no progress, or nothing visible, ends the chain early. The timeline's
 * phase steers the layout: an arc or ticks with a percentage before the job's result shows, then a
 * filled disc with a mark and sometimes a caption. Scaling and fading stay out of the layout's
 * coordinates and are applied to the whole disc through one transform and one opacity.
 */
#include "Kestrand/Menu/Drawing/MenuProgressDrawing.hpp"

#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"
#include "KestCore/MenuKit/Model/MenuInks.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Kestrand::MenuDrawing {

using namespace KestCore;
using namespace KestCore::MenuKit;
using Phase = ProgressTimeline::Phase;

namespace {

constexpr double pi = std::numbers::pi;

// A fraction that is no number counts as nothing done.
double clamp01(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }
double cube(double v) { return v * v * v; }

// Opacity and scale per phase: the ring grows in as the menu collapses, and shrinks away
// when it fades or hands the job off.
std::pair<double, double> opacityAndScale(Phase phase, double l) {
    switch (phase) {
    case Phase::collapsing:
        // Opacity starts to rise at 0.3 of the phase, while the scale eases out from its start: at
        // l = 0.5 the scale is already 0.7 + 0.3 × 0.875 = 0.9625. Negative local time is held at
        // 0.7, because the cubic would fall far below that, to about 0 at l = -0.5.
        return {MenuEase::inOut(clamp01((l - 0.3) / 0.7)), l < 0 ? 0.7 : 0.7 + 0.3 * (1 - cube(1 - std::min(l, 1.0)))};
    case Phase::running:
    case Phase::filling:
    case Phase::holding: return {1, 1};
    case Phase::fading: return {1 - l, 1 - 0.08 * l};
    // The cube delays the shrinking: halfway through, the scale is still 0.925, and it ends at
    // 0.4, whereas a plain fade ends at 0.92.
    case Phase::handingOff: return {1 - l, 1 - 0.6 * cube(clamp01(l))};
    case Phase::done: break;
    }
    return {0, 0};
}

} // namespace

QTransform ProgressLayout::transform() const {
    // Qt applies the leftmost factor first: the centre moves to the origin, the scale acts there,
    // and the centre moves back, so it stays put at any scale.
    return QTransform::fromTranslate(-center.x(), -center.y()) * QTransform::fromScale(scale, scale) *
           QTransform::fromTranslate(center.x(), center.y());
}

std::optional<ProgressLayout> progressLayout(const ProgressInputs& in, const MenuInkMetrics& metrics) {
    const Phase phase = in.timeline.phase(in.now);
    if (phase == Phase::done) return std::nullopt;
    const double l = in.timeline.local(in.now);
    auto [A, S] = opacityAndScale(phase, l);
    // Also catches a fade whose local time has run past 1, where 1 - l turns negative.
    if (A <= 0.001) return std::nullopt;

    ProgressLayout out;
    out.phase = phase;
    out.local = l;
    out.opacity = A;
    out.scale = S;
    out.center = in.center;
    out.discRadius = in.radius;
    const bool dark = in.theme.dark;
    // Failure has to be stated: an ended job whose success is anything but false gets the success
    // colour and the checkmark.
    const bool failed = in.timeline.success == false;
    // Handing off is not counted as ended, so that phase keeps the accent colour and the shown
    // fraction while it shrinks.
    out.ended = phase == Phase::filling || phase == Phase::holding || phase == Phase::fading;
    out.mark = phase == Phase::holding || phase == Phase::fading;
    out.tone = !out.ended ? in.theme.accent : failed ? MenuTheme::warning : MenuTheme::success;
    if (out.mark) {
        // The pop replays at the start of the fade, as its local time starts over.
        const double at = std::max(l, 0.0);
        // The pop eases out over the first 0.2 of local time: at 0.1 it is 1 - 0.5³ = 0.875, and
        // from 0.2 on it stays 1.
        const double v = 5 * at < 1 ? 1 - 5 * at : 0;
        out.pop = 1 - cube(v);
    }
    out.fill.scrim = in.hubScrim;
    out.fill.solid = menuInk(MenuInk::hubFill, in.theme.dark);
    if (out.mark) {
        out.fill.markFill = true;
        out.fill.colour = 0.95 * out.pop;
        out.fill.fillTop = out.tone.blended(0.16, menuWhite);
        out.fill.fillBody = out.tone;
        out.fill.emphasis = 0.4 * out.pop;
    }

    if (!out.ended) out.fraction = clamp01(in.shown);
    else if (phase == Phase::filling) out.fraction = std::max(1 - cube(1 - clamp01(l)), in.timeline.fraction);
    else out.fraction = 1;

    const MenuColor ink = menuInk(MenuInk::ink, dark);
    out.halo = inkHalo(in.hosted, in.halo, ink);
    const QPointF c = in.center;
    const double Rp = in.radius;

    if (!out.mark) {
        const double r = Rp - 6;
        out.ringRadius = r;
        const MenuColor dim = dark ? MenuColor{1, 1, 1, 0.1} : MenuColor{0, 0, 0, 0.08};
        // Tests the timeline's own fraction, not the spring value that is displayed. While
        // waiting, no percentage is laid out and the arc style spins a fixed piece.
        const bool waiting = !out.ended && in.timeline.fraction <= 0;
        if (in.style == MenuProgressStyle::ticks) {
            // Rounds to the nearest tick: a fraction of 0.5 lights 20 of the 40, and 0.01 lights
            // none.
            const long lit = std::lround(40 * out.fraction);
            for (int i = 0; i < 40; ++i) {
                const double theta = i / 40.0 * 2 * pi;
                // Sine goes to x and negated cosine to y, as y grows downward; tick 0 is at the
                // top and tick 10 at the right, so lit ticks advance clockwise.
                const double s = std::sin(theta), k = std::cos(theta);
                out.ticks.push_back({QPointF(c.x() + (r - 3) * s, c.y() - (r - 3) * k),
                                     QPointF(c.x() + (r + 2.5) * s, c.y() - (r + 2.5) * k), i < lit ? out.tone : dim});
            }
        } else {
            out.track = dim;
            ProgressArc arc;
            if (waiting) {
                arc.start = std::fmod(in.now * 5.2, 2 * pi);
                // The remainder keeps the sign of the clock, so a negative start is brought back
                // into one turn.
                if (arc.start < 0) arc.start += 2 * pi;
                arc.sweep = 1.25;
            } else {
                arc.sweep = 2 * pi * out.fraction;
            }
            // A tiny arc is dropped, since its round caps would still paint a dot; this hides
            // fractions below about 0.16 %.
            if (arc.sweep > 0.01) out.arc = arc;
        }
        if (!waiting) {
            const std::string text = KestCore::Numbers::decimal(std::lround(100 * out.fraction)) + "%";
            const double points = Rp > 36 ? 15 : 12;
            const double width = metrics.width(text, points, QFont::DemiBold, true);
            const double span = metrics.lineSpan(points, QFont::DemiBold);
            out.percent = InkText{
                text, QRectF(c.x() - width / 2, c.y() - span / 2, width, span), points, QFont::DemiBold, ink, 1, true};
        }
        // The ring and the mark exclude each other: everything below applies to holding and fading
        // alone.
        return out;
    }

    const double size = 0.62 * Rp;
    const char* name = failed ? "exclamationmark" : "checkmark";
    if (std::optional<QSizeF> image = metrics.symbolSize(name, size, QFont::Bold)) {
        const double m = out.pop;
        // Grows from 0.4 to 1 with the pop, and the sine term lifts the middle: 0.82 at m = 0.5
        // instead of 0.7. It vanishes at both ends, so the mark settles at its measured size.
        const double k = 0.4 + 0.6 * m + 0.12 * std::sin(pi * m);
        const QSizeF scaled = *image * k;
        out.markSymbol = InkSymbol{name, size, QFont::Bold, menuWhite,
                                   QRectF(c - QPointF(scaled.width() / 2, scaled.height() / 2), scaled)};
    }
    // The caption offers to open the result, so it needs a stated success, an owner that handles
    // opening, and a ring arrangement. Its box is 90 wide, centred, and starts 7 below the disc's
    // edge.
    if (in.timeline.success == true && in.ringArrangement && in.opensResult) {
        std::string text = KestCore::L10n::t("menu.progress.open");
        const double height = metrics.blockHeight(text, 10.5, QFont::Medium, 90, 1);
        out.caption = InkText{std::move(text),
                              QRectF(c.x() - 45, c.y() + Rp + 7, 90, height),
                              10.5,
                              QFont::Medium,
                              in.hosted ? ink : menuInk(MenuInk::secondary, dark),
                              1,
                              false};
    }
    return out;
}

void drawProgress(const Pass& pass, const ProgressLayout& layout, const MenuLook& look, const MenuMaterial& material) {
    const QPointF c = layout.center;
    const QPainterPath disc = toQPainterPath(MenuPaths::circle(layout.discRadius, {c.x(), c.y()}));
    const QTransform transform = layout.transform();
    MenuPaneStyle style = paneStyle(pass, look, material, layout.fill.scrim, layout.fill.solid);
    // The style comes from the pass and the look; the result's colours replace its fill
    // afterwards, so the order matters.
    if (layout.fill.markFill) {
        style.colour = layout.fill.colour;
        style.fillTop = layout.fill.fillTop;
        style.fillBody = layout.fill.fillBody;
        style.emphasis = layout.fill.emphasis;
    }
    // The plate is handed over before the early return, so a pass that only gathers panes still
    // receives the disc. It gets the layout's opacity without the pass's alpha.
    if (pass.plate) pass.plate(disc, transform, style, layout.opacity);
    if (!pass.inks || !pass.painter) return;

    const ShadowEntry shadow{disc, transform, layout.opacity};
    // Cast before the painter takes the transform, because the entry carries its own; inside the
    // scaled painter the disc would be scaled twice.
    castShadow(pass, material, std::span(&shadow, 1), 1);
    QPainter& p = *pass.painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(transform, true);
    const double alpha = layout.opacity * pass.alpha;
    if (!pass.hosted) paint(pass, disc, style, alpha);
    // Replaces the painter's opacity rather than multiplying it, so the pass's alpha is already
    // folded in; the restore at the end undoes it.
    p.setOpacity(alpha);

    auto pen = [](const MenuColor& color, double width) {
        QPen out(toQColor(color), width);
        // Round caps add half the pen's width at each end, so a tick 5.5 long covers 7.5 with its
        // pen of 2.
        out.setCapStyle(Qt::RoundCap);
        return out;
    };
    p.setBrush(Qt::NoBrush);
    for (const ProgressTick& tick : layout.ticks) {
        p.setPen(pen(tick.color, 2));
        p.drawLine(tick.from, tick.to);
    }
    const Point centre{c.x(), c.y()};
    if (layout.track) {
        p.setPen(pen(*layout.track, layout.lineWidth));
        p.drawPath(toQPainterPath(MenuPaths::circle(layout.ringRadius, centre)));
    }
    if (layout.arc) {
        // From the top, clockwise on screen: the plane's angles less a quarter turn.
        Path arc;
        arc.addArc(centre, layout.ringRadius, layout.arc->start - pi / 2,
                   layout.arc->start + layout.arc->sweep - pi / 2, false);
        p.setPen(pen(layout.tone, layout.lineWidth));
        p.drawPath(toQPainterPath(arc));
    }
    if (layout.percent) drawInk(p, *layout.percent, layout.halo);
    if (layout.markSymbol) drawInk(p, *layout.markSymbol, std::nullopt);
    if (layout.caption) drawInk(p, *layout.caption, layout.halo);
    p.restore();
}

// Copies what the layout needs out of the live state, so the layout can be computed from plain
// values without a painter. The theme and the hosted flag come from the pass, the rest from the
// state and the clock.
std::optional<ProgressInputs> progressInputs(const MenuSurfaceState& state, const Pass& pass, double now) {
    if (!state.progress) return std::nullopt;
    const MenuSurfaceState::Progress& progress = *state.progress;
    ProgressInputs in;
    in.timeline = progress.timeline;
    in.center = QPointF(progress.center.x, progress.center.y);
    in.shown = progress.shown.value;
    in.now = now;
    in.radius = state.progressRadius();
    in.ringArrangement = !MenuArrangements::tileKind(state.layout()).has_value();
    in.opensResult = bool(state.onOpenResult);
    in.style = state.look().progressStyle;
    in.theme = pass.theme;
    in.hubScrim = state.material.hubScrim;
    in.hosted = pass.hosted;
    in.halo = state.material.halo;
    return in;
}

void drawProgress(const Pass& pass, const MenuSurfaceState& state, double now) {
    std::optional<ProgressInputs> in = progressInputs(state, pass, now);
    if (!in) return;
    // With no layout the disc is skipped entirely: no plate is handed over and no shadow is cast.
    if (std::optional<ProgressLayout> layout = progressLayout(*in, menuInkMetrics()))
        drawProgress(pass, *layout, state.look(), state.material);
}

} // namespace Kestrand::MenuDrawing
