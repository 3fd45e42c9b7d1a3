#include "Kestrand/Menu/Drawing/MenuItemDrawing.hpp"

#include "KestCore/MenuKit/Geometry/TileArrangement.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Kestrand::MenuDrawing {

using namespace KestCore::MenuKit;

namespace {

constexpr double pi = std::numbers::pi;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

} // namespace

ChevronSpot chevronPlacement(const MenuShape& shape, const ItemContext& context) {
    if (shape.midAngle) {
        const double m = *shape.midAngle;
        const double r = context.ringMetrics.outerRadius - 10;
        return {{std::sin(m) * r, -std::cos(m) * r}, m - pi / 2};
    }
    const Rect f = shape.frame();
    const Point a = shape.anchor;
    const auto* tiles = dynamic_cast<const TileArrangement*>(&context.arrangement);
    if (context.layout == CursorLayout::cross && tiles && !tiles->expansion().empty()) {
        const auto& items = tiles->items();
        std::size_t i = 0;
        for (std::size_t j = 0; j < items.size(); ++j)
            if (items[j].anchor == a) {
                i = j;
                break;
            }
        const Vector v = tiles->expansion()[std::min(i, tiles->expansion().size() - 1)];
        return {{a.x + v.dx * (f.width() / 2 - 9), a.y + v.dy * (f.height() / 2 - 8)}, std::atan2(v.dy, v.dx)};
    }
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
        ink.mix = look.open && !look.hovered ? 0 : clamp01(look.pop);
    } else {
        ink.factor = 0.62;
        ink.mix = 0;
    }
    // Ink waits until the entry has mostly unfolded, so text is never seen squashed.
    ink.g = std::pow(clamp01((look.fold - 0.25) / 0.6), 1.5);
    ink.k = ink.factor * ink.g;
    ink.alpha = opacity * ink.k;
    return ink;
}

std::string shortenedCaption(std::string_view caption, double room,
                             const std::function<double(std::string_view)>& width) {
    std::string text(caption);
    std::vector<std::string_view> characters = KestCore::Graphemes::split(text);
    while (characters.size() >= 3 && width(text) > room) {
        std::string next;
        for (std::size_t i = 0; i + 2 < characters.size(); ++i) next += characters[i];
        next += "…";
        text = std::move(next);
        characters = KestCore::Graphemes::split(text);
    }
    return text;
}

} // namespace Kestrand::MenuDrawing
