/*
 * Resolves a symbol name to its codepoint in the icon font and draws it through the view kit's
 * shared image cache.
 */
#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"

#include "Kestrand/ViewKit/IconTable.hpp"

namespace Kestrand::MenuSymbols {

std::optional<QImage> image(std::string_view name, double size, const QColor& colour, QFont::Weight weight,
                            double pixelRatio) {
    const std::optional<char32_t> codepoint = IconTable::codepoint(name);
    if (!codepoint || SymbolIcons::fontFamily().isEmpty()) return std::nullopt;
    // A pixel ratio of zero or less is drawn at 1.
    return SymbolIcons::cachedImage(*codepoint, colour, size, pixelRatio > 0 ? pixelRatio : 1, int(weight));
}

std::size_t cached() { return SymbolIcons::cachedImages(); }

} // namespace Kestrand::MenuSymbols
