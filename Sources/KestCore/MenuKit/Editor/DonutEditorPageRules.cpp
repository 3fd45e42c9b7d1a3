/*
 * Works out what the editor page shows without touching any widget: value texts, format chips,
 * flip key lookups, the spoken capacity and the column widths. The functions keep no state and
 * depend only on their arguments and on constants.
 */
#include "KestCore/MenuKit/Editor/DonutEditorPageRules.hpp"

#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::MenuKit::DonutEditorPage {

std::string valueText(double value, ValueUnit unit) {
    // Locale-free: the window system sets a locale in which printf may write "1,0".
    const auto whole = [](double v) {
        // The nudge away from zero makes up for binary fractions before truncating: 0.29 * 100
        // falls just below 29 and would otherwise show as 28%.
        return Numbers::decimal(static_cast<std::int64_t>(std::trunc(v + (v < 0 ? -1e-9 : 1e-9))));
    };
    switch (unit) {
    case ValueUnit::points: return whole(value) + "pt";
    case ValueUnit::percent: return whole(value * 100) + "%";
    case ValueUnit::times: break;
    }
    const std::int64_t tenths = std::llround(std::abs(value) * 10);
    // The sign is written separately and only if a tenth remains: -1.25 gives "-1.3", while -0.04
    // rounds to "0.0" without a minus.
    return std::string(value < 0 && tenths > 0 ? "-" : "") + Numbers::decimal(tenths / 10) + "." +
           Numbers::decimal(tenths % 10) + "배";
}

Chips chips(const std::vector<std::string>& extensions) {
    Chips out;
    for (std::size_t i = 0; i < extensions.size() && i < 3; ++i) out.shown.push_back(Unicode::uppercase(extensions[i]));
    // Five extensions show three chips and count 2 as hidden.
    out.hidden = extensions.size() > 3 ? static_cast<int>(extensions.size() - 3) : 0;
    return out;
}

std::optional<std::size_t> flipKeyIndex(std::uint16_t code) {
    for (std::size_t i = 0; i < flipKeys.size(); ++i)
        if (flipKeys[i].code == code) return i;
    return std::nullopt;
}

std::string_view flipKeyName(std::uint16_t code) {
    const auto index = flipKeyIndex(code);
    // An unknown code gets the first key's name.
    return index ? flipKeys[*index].name : flipKeys[0].name;
}

std::string capacitySpoken(std::size_t count) {
    return "칸 " + std::to_string(count) + "개, 최대 " + std::to_string(DonutEditorModel::maxSlices) + "개";
}

Columns columns(int pageWidth, int dividers) {
    constexpr Columns wide{};
    Columns out = wide;
    const int sides = pageWidth - dividers - ringColumnWidth;
    // Both side columns shrink by the same share, but not below their minimum.
    if (sides < wide.profiles + wide.palette) {
        const double share = std::max(0, sides) / double(wide.profiles + wide.palette);
        out.profiles = std::max(narrowest.profiles, int(std::lround(wide.profiles * share)));
        out.palette = std::max(narrowest.palette, int(std::lround(wide.palette * share)));
    }
    // The ring takes what is left, so rounding in the sides leaves no gap.
    out.ring = std::max(0, pageWidth - dividers - out.profiles - out.palette);
    return out;
}

} // namespace KestCore::MenuKit::DonutEditorPage
