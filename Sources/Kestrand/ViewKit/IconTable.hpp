#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace Kestrand::IconTable {

// One symbol name of the interface and the icon-font glyph that draws it.
struct Icon {
    std::string_view symbol;   // "doc", "circle.circle", ...
    std::string_view material; // the font's own name: "description", "radio_button_checked", ...
    char32_t codepoint;
};

} // namespace Kestrand::IconTable

// `icons`, made at build time from the symbol table and the icon font's code points.
#include "Kestrand/ViewKit/IconTableData.hpp"

namespace Kestrand::IconTable {

// Sorted by symbol.
constexpr std::span<const Icon> all() { return icons; }

constexpr const Icon* find(std::string_view symbol) {
    auto table = all();
    std::size_t low = 0, high = table.size();
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        if (table[middle].symbol < symbol) low = middle + 1;
        else high = middle;
    }
    return low < table.size() && table[low].symbol == symbol ? &table[low] : nullptr;
}

// For names that come from data (a preset's icon): none when the table lacks it.
constexpr std::optional<char32_t> codepoint(std::string_view symbol) {
    if (const Icon* icon = find(symbol)) return icon->codepoint;
    return std::nullopt;
}

// For names written in the code: a name the table lacks does not compile.
consteval char32_t glyph(std::string_view symbol) {
    const Icon* icon = find(symbol);
    if (!icon) throw "no icon for this symbol name";
    return icon->codepoint;
}

} // namespace Kestrand::IconTable
