#pragma once
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QColor>
#include <QFont>
#include <QImage>

#include <cstddef>
#include <optional>
#include <string_view>

// Tinted symbol images for the menus, the drag menu and the editor's canvas, kept in the view
// kit's one cache of symbol images by name, size, colour, weight and pixel ratio. Main thread only.
namespace Kestrand::MenuSymbols {

// The symbol `name` of the icon table drawn in `colour` on a square of `size` points, at
// `pixelRatio`. The icon font has one weight: `weight` only tells cached images apart.
// None for a name the table lacks or when the icon font is missing; nothing is cached then.
std::optional<QImage> image(std::string_view name, double size, const QColor& colour, QFont::Weight weight,
                            double pixelRatio = 1);

// What the cache holds now, and its bound (it is emptied whole before one more would pass it).
std::size_t cached();
inline constexpr std::size_t cacheLimit = SymbolIcons::cacheLimit;

} // namespace Kestrand::MenuSymbols
