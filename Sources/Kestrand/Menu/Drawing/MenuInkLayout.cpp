/*
 * Measures and draws the hub's texts and symbols. Layout code asks the shared metrics object for
 * sizes, and the drawInk functions later paint the placed ink through the same font, text and
 * symbol helpers, so measured and drawn sizes agree. Where a halo is given, it goes down first as
 * a recoloured copy.
 */
#include "Kestrand/Menu/Drawing/MenuInkLayout.hpp"

#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"
#include "Kestrand/Menu/Drawing/MenuText.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Kestrand::MenuDrawing {

using KestCore::MenuKit::MenuColor;

namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A change to how drawText picks its font or wraps its lines has to be made here too, or the
// layouts will reserve the wrong room.
class FontInkMetrics final : public MenuInkMetrics {
public:
    double width(std::string_view text, double points, QFont::Weight weight, bool fixedDigits) const override {
        const QFont font = menuFont(points, weight);
        return fixedDigits ? fixedDigitsWidth(qText(text), font) : MenuText::width(qText(text), font);
    }
    double blockHeight(std::string_view text, double points, QFont::Weight weight, double width,
                       int maxLines) const override {
        return MenuText(qText(text), points, weight, maxLines).layout({0, 0}, width).rect.height();
    }
    double lineSpan(double points, QFont::Weight weight) const override {
        return MenuText::textHeight(menuFont(points, weight));
    }
    std::optional<QSizeF> symbolSize(std::string_view name, double points, QFont::Weight weight) const override {
        // Only the size is read, so the colour does not matter here.
        std::optional<QImage> image = MenuSymbols::image(name, points, Qt::black, weight);
        if (!image) return std::nullopt;
        return image->deviceIndependentSize();
    }
};

// Symbols are drawn in model space under the pass's scale: rasterise them at the pixels
// they will cover, in quarter steps so that an animated scale does not flood the cache.
double pixelRatio(const QPainter& painter) {
    const double device = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QTransform& t = painter.worldTransform();
    // The square root of the determinant is the mean scale and ignores rotation. A device ratio of
    // 2 at scale 1.1 gives 2.2, which rounds up to 2.25; the lower bound keeps a fully collapsed
    // transform from asking for a ratio of zero.
    const double scale = std::sqrt(std::abs(t.determinant()));
    return std::max(0.25, std::ceil(device * scale * 4) / 4);
}

// Multiplying the two alphas makes the halo fade together with its ink.
MenuColor haloed(const MenuColor& ink, const InkHalo& halo) {
    return {halo.color.r, halo.color.g, halo.color.b, halo.color.a * ink.a};
}

void drawText(QPainter& painter, const InkText& text, const MenuColor& color, QPointF shift) {
    if (text.text.empty()) return;
    if (text.fixedDigits) {
        const QFont font = menuFont(text.points, text.weight);
        // Fixed digits are drawn from a baseline, so the ascent is added to the rect's top. This
        // branch is a single line from the left edge and ignores the rect's width and maxLines.
        const QPointF baseline = text.rect.topLeft() + shift + QPointF(0, QFontMetricsF(font).ascent());
        drawFixedDigits(painter, baseline, qText(text.text), font, toQColor(color));
        return;
    }
    MenuText(qText(text.text), text.points, text.weight, text.maxLines)
        .draw(painter, text.rect.topLeft() + shift, text.rect.width(), toQColor(color));
}

} // namespace

const MenuInkMetrics& menuInkMetrics() {
    // Built on first use and kept until the program ends, so callers may hold on to the reference.
    static const FontInkMetrics metrics;
    return metrics;
}

std::optional<InkHalo> inkHalo(bool hosted, double halo, const MenuColor& ink) {
    if (!hosted || halo <= 0.001) return std::nullopt;
    // The ink's luminance picks the kind of halo. A strength of 1 gives the dark one an alpha of
    // 0.42, and the cap holds for strengths where the product would pass 1.
    if (ink.luminance() > 0.4) return InkHalo{{0, 0, 0, std::min(0.42 * halo, 1.0)}, QPointF(0, 0.5), 3};
    return InkHalo{{1, 1, 1, std::min(0.5 * halo, 1.0)}, QPointF(0, 0), 2.5};
}

// The halo is laid as one unblurred copy under the ink: it only has to lift the text off a
// backdrop, and a glass host is the only one that asks for it.
void drawInk(QPainter& painter, const InkText& text, const std::optional<InkHalo>& halo) {
    if (halo) drawText(painter, text, haloed(text.color, *halo), halo->offset);
    drawText(painter, text, text.color, {});
}

void drawInk(QPainter& painter, const InkSymbol& symbol, const std::optional<InkHalo>& halo) {
    auto draw = [&](const MenuColor& color, QPointF shift) {
        // The halo and the ink each ask for an image in their own colour. A name without a glyph
        // draws nothing.
        std::optional<QImage> image =
            MenuSymbols::image(symbol.name, symbol.points, toQColor(color), symbol.weight, pixelRatio(painter));
        if (image) painter.drawImage(symbol.rect.translated(shift), *image);
    };
    if (halo) draw(haloed(symbol.color, *halo), halo->offset);
    draw(symbol.color, {});
}

} // namespace Kestrand::MenuDrawing
