/*
 * Lays out and draws the centre of the menu: the label of the pointed slice, a close mark, or a
 * summary of the files with the flip hint and face dots. hubInputs gathers what is needed from the
 * surface state and the pass, hubLayout turns it into positioned ink using font metrics alone, and
 * drawHub paints the result. Coordinates are relative to the hub's centre, with y growing
 * downwards. Rings and tile layouts take separate branches, as a ring's hole has room for wrapped
 * text and a tile hub holds two short lines.
 */
#include "Kestrand/Menu/Drawing/MenuHubDrawing.hpp"

#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Model/MenuInks.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Kestrand::MenuDrawing {

using namespace KestCore;
using namespace KestCore::MenuKit;
using KestCore::L10n::t;

namespace {

// Tile layouts outside this list get no flip hint from the hub; with a back face they still show
// the dots.
bool hasPill(CursorLayout layout) {
    return layout == CursorLayout::stack || layout == CursorLayout::grid || layout == CursorLayout::dock;
}

// Here y is the top of the block. The height is measured from the wrapped text, and an empty text
// gets height 0, which callers use to leave out its gap.
InkText block(std::string text, double x, double y, double width, double points, QFont::Weight weight, MenuColor color,
              int maxLines, const MenuInkMetrics& metrics) {
    double height = text.empty() ? 0 : metrics.blockHeight(text, points, weight, width, maxLines);
    return {std::move(text), QRectF(x, y, width, height), points, weight, color, maxLines, false};
}

// The two dots sit 9 apart, evenly about the centre line, and the shown face has the larger one in
// the accent colour.
std::vector<FaceDot> faceDots(double y, MenuFace shown, const MenuTheme& theme) {
    MenuColor idle = theme.dark ? MenuColor{1, 1, 1, 0.3} : MenuColor{0, 0, 0, 0.26};
    auto dot = [&](MenuFace face, double x) {
        bool on = face == shown;
        return FaceDot{QPointF(x, y), on ? 2.6 : 2.1, on ? theme.accent : idle};
    };
    return {dot(MenuFace::front, -4.5), dot(MenuFace::back, 4.5)};
}

// The tile hub's two lines: "PNG 3개" reads as the kind in bold over the count.
std::pair<std::string, std::string> splitSummary(const std::string& summary) {
    // The cut is at the first space, so any later ones stay in the second line. Without a space
    // the whole summary becomes the first line.
    auto space = summary.find(' ');
    std::string first = summary.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : summary.substr(space + 1);
    // A summary that starts with a space leaves the first line empty, so the rest moves up; the
    // generic label appears when both are empty.
    if (first.empty()) std::swap(first, rest);
    if (first.empty()) first = t("menu.hub.files");
    return {first, rest};
}

} // namespace

std::string flipHint(const std::string& flipKeyName, MenuFace shown) {
    return "⟳ " + flipKeyName + " " + t(shown == MenuFace::back ? "gesture.face.front" : "gesture.face.back");
}

HintLayout hintLayout(const std::string& hint, bool wheelFlip, QPointF center, bool dark,
                      const MenuInkMetrics& metrics) {
    const MenuColor color = menuInk(MenuInk::secondary, dark);
    const double textWidth = metrics.width(hint, 10.5, QFont::Medium, false);
    std::optional<QSizeF> mouse = wheelFlip ? metrics.symbolSize("computermouse", 9.5, QFont::Medium) : std::nullopt;
    // Text and mouse symbol are centred as one group with a gap of 4. A text 60 wide and a mouse
    // 10 wide start 37 left of the centre, and the mouse covers 27 to 37 on the right. A missing
    // glyph takes up no room.
    const double mouseRoom = mouse ? mouse->width() + 4 : 0;
    const double x0 = center.x() - (textWidth + mouseRoom) / 2;
    const double span = metrics.lineSpan(10.5, QFont::Medium);
    HintLayout out;
    out.text = {hint, QRectF(x0, center.y() - span / 2, textWidth, span), 10.5, QFont::Medium, color, 1, false};
    if (mouse)
        out.mouse = InkSymbol{"computermouse", 9.5, QFont::Medium, color,
                              QRectF(QPointF(x0 + textWidth + 4, center.y() - mouse->height() / 2), *mouse)};
    return out;
}

HubLayout hubLayout(const HubInputs& in, const MenuInkMetrics& metrics) {
    HubLayout out;
    const bool dark = in.theme.dark;
    const MenuColor ink = menuInk(MenuInk::ink, dark);
    const MenuColor secondary = menuInk(MenuInk::secondary, dark);
    const double R = in.hubRadius;
    const std::string hint = in.hasBack ? flipHint(in.flipKeyName, in.face) : std::string();

    if (!in.ring && in.hasBack && hasPill(in.layout)) {
        // A dock carries the pill above the hub, the others below it. With a radius of 20 the
        // pill's centre is at 36 and its box runs from 26 to 46, which leaves a gap of 6.
        const double y = in.layout == CursorLayout::dock ? -16 - R : R + 16;
        const std::string measured = in.wheelFlip ? hint + "  " : hint;
        const double width = metrics.width(measured, 10.5, QFont::Medium, false) + (in.wheelFlip ? 14 : 0) + 16;
        out.pill = FlipPill{QRectF(-width / 2, y - 10, width, 20), 10,
                            hintLayout(hint, in.wheelFlip, QPointF(0, y), dark, metrics)};
    }
    out.halo = inkHalo(in.hosted, in.halo, ink);

    const bool overHole = in.hit.kind == MenuHit::Kind::hole;
    if (in.ring) {
        // The text width follows the hub's radius: 50 gives 45 × 1.62 = 72.9. The lower bound
        // keeps a tiny hub from asking for a negative width.
        const double C = std::max(R - 5, 0.0) * 1.62;
        // A slice under the pointer wins over the hole, and the summary shows when neither
        // applies.
        if (in.slice) {
            const MenuSlice& slice = *in.slice;
            std::string second;
            MenuColor secondColor = secondary;
            // One second line is shown at most: the reason a slice is disabled comes before its
            // child count, and the count before its caption.
            if (!slice.enabled) {
                second = slice.disabledReason ? *slice.disabledReason : t("menu.hub.unavailable");
                secondColor = MenuTheme::warning;
            } else if (slice.children) {
                second = t("menu.hub.groupCount", static_cast<std::int64_t>(slice.children->size()));
            } else if (slice.caption) {
                second = *slice.caption;
            }
            // Both blocks are measured at y 0 and then moved so that the pair is centred. Heights
            // of 16 and 12 with the gap of 2 make 30, so the title starts at -15 and the caption
            // at 3.
            InkText title = block(slice.label, -C / 2, 0, C, 13, QFont::DemiBold, ink, 2, metrics);
            InkText caption = block(second, -C / 2, 0, C, 10.5, QFont::Medium, secondColor, 3, metrics);
            const double h1 = title.rect.height();
            const double h2 = caption.rect.height() > 0 ? caption.rect.height() + 2 : 0;
            const double top = -(h1 + h2) / 2;
            title.rect.moveTop(top);
            caption.rect.moveTop(top + h1 + 2);
            out.texts.push_back(std::move(title));
            if (!caption.text.empty()) out.texts.push_back(std::move(caption));
        } else if (overHole) {
            if (std::optional<QSizeF> size = metrics.symbolSize("xmark", 15, QFont::DemiBold))
                out.cross =
                    InkSymbol{"xmark", 15, QFont::DemiBold, ink, QRectF(QPointF(-size->width() / 2, -20), *size)};
            out.texts.push_back(block(in.dragMode ? t("menu.hub.dropToCancel") : t("common.close"), -C / 2, 2, C, 11,
                                      QFont::Medium, secondary, 2, metrics));
        } else {
            InkText summary = block(in.summary.empty() ? t("menu.hub.files") : in.summary, -C / 2, 0, C, 14,
                                    QFont::DemiBold, ink, 2, metrics);
            // The 26 reserves room for the hint and the dots. A summary 17 high then starts at
            // -21.5, with the hint centred at 3.5 and the dots at 15.5.
            const double h = summary.rect.height();
            const double top = -(h + (in.hasBack ? 26 : 0)) / 2;
            summary.rect.moveTop(top);
            out.texts.push_back(std::move(summary));
            if (in.hasBack) {
                out.hint = hintLayout(hint, in.wheelFlip, QPointF(0, top + h + 8), dark, metrics);
                out.dots = faceDots(top + h + 20, in.face, in.theme);
            }
        }
        return out;
    }

    // Over the hole a tile hub shows the cross alone. A pill set earlier stays in the layout and
    // is still drawn.
    if (overHole) {
        if (std::optional<QSizeF> size = metrics.symbolSize("xmark", 13, QFont::DemiBold))
            out.cross = InkSymbol{"xmark", 13, QFont::DemiBold, ink,
                                  QRectF(QPointF(-size->width() / 2, -size->height() / 2), *size)};
        return out;
    }
    auto [first, rest] = splitSummary(in.summary);
    // The lines move up by 3 to make room for the dots, which then sit at y 14.
    const double d = in.hasBack ? -3 : 0;
    const double W = 1.9 * std::max(R, 0.0);
    out.texts.push_back(block(first, -W / 2, d - 14, W, 11.5, QFont::Bold, ink, 1, metrics));
    if (!rest.empty()) out.texts.push_back(block(rest, -W / 2, d, W, 9.5, QFont::Medium, secondary, 1, metrics));
    if (in.hasBack) out.dots = faceDots(d + 17, in.face, in.theme);
    return out;
}

void drawHint(QPainter& painter, const HintLayout& hint, const std::optional<InkHalo>& halo) {
    drawInk(painter, hint.text, halo);
    if (hint.mouse) drawInk(painter, *hint.mouse, halo);
}

void drawHub(const Pass& pass, const HubLayout& layout, const MenuLook& look, const MenuMaterial& material,
             double alpha) {
    // A pass that only gathers panes for the glass host leaves here, so even the pill is not
    // handed on.
    if (!pass.painter || !pass.inks) return;
    QPainter& p = *pass.painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha);
    if (layout.pill) {
        QPainterPath pill;
        pill.addRoundedRect(layout.pill->rect, layout.pill->corner, layout.pill->corner);
        MenuPaneStyle style = paneStyle(pass, look, material, 0, menuInk(MenuInk::hubFill, pass.theme.dark));
        style.sheen = 0;
        paint(pass, pill, style, alpha);
        // The opacity is set again so that the hint does not depend on what painting the pane left
        // on the painter. The hint takes no halo, as it lies on the pill's own pane.
        p.setOpacity(alpha);
        drawHint(p, layout.pill->hint);
    }
    if (layout.cross) drawInk(p, *layout.cross, layout.halo);
    for (const InkText& text : layout.texts) drawInk(p, text, layout.halo);
    if (layout.hint) drawHint(p, *layout.hint, layout.halo);
    // Without this the dots would be outlined with whatever pen the text drawing left behind.
    p.setPen(Qt::NoPen);
    for (const FaceDot& dot : layout.dots) {
        p.setBrush(toQColor(dot.color));
        p.drawEllipse(dot.center, dot.radius, dot.radius);
    }
    p.restore();
}

// Gives nothing while the scene has no arrangement, as there is no hub radius to lay out against.
// The theme and hosting come from the pass, the rest from the state.
std::optional<HubInputs> hubInputs(const MenuSurfaceState& state, const Pass& pass) {
    const MenuSurfaceState::MenuScene& scene = state.scene();
    if (!scene.arrangement) return std::nullopt;
    HubInputs in;
    in.ring = !MenuArrangements::tileKind(state.layout()).has_value();
    in.layout = state.layout();
    in.hubRadius = scene.arrangement->hubRadius();
    in.hit = state.hit();
    in.slice = state.slice(state.hit());
    in.dragMode = state.mode() == MenuSurfaceState::Mode::drag;
    in.summary = state.summary();
    in.face = state.face();
    // Through faces(), so that the editor's canvas shows dots for the faces it edits.
    in.hasBack = !state.faces().back.empty() || state.face() == MenuFace::back;
    in.flipKeyName = state.look().flipKeyName;
    in.wheelFlip = state.look().wheelFlip;
    in.theme = pass.theme;
    in.hosted = pass.hosted;
    in.halo = state.material.halo;
    return in;
}

void drawHub(const Pass& pass, const MenuSurfaceState& state, double alpha) {
    std::optional<HubInputs> in = hubInputs(state, pass);
    if (!in) return;
    drawHub(pass, hubLayout(*in, menuInkMetrics()), state.look(), state.material, alpha);
}

} // namespace Kestrand::MenuDrawing
