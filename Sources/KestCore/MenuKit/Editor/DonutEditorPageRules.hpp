#pragma once
// The menu editor page's rules that need no toolkit: the look sliders' ranges and value texts,
// the extension chips a profile row shows, the flip-key choices and the capacity badge's
// spoken text.
#include "KestCore/MenuKit/Model/MenuLook.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::MenuKit::DonutEditorPage {

enum class ValueUnit { points, percent, times };

struct LookSlider {
    std::string_view title;
    double MenuLook::*field;
    double low;
    double high;
    ValueUnit unit;
};

inline constexpr std::array<LookSlider, 6> lookSliders{{
    {"바깥 반지름", &MenuLook::outerRadius, 110, 220, ValueUnit::points},
    {"구멍 비율", &MenuLook::holeRatio, 0.25, 0.5, ValueUnit::percent},
    {"투명도", &MenuLook::opacity, 0.6, 1.0, ValueUnit::percent},
    {"글자 크기", &MenuLook::labelScale, 0.8, 1.6, ValueUnit::times},
    {"그룹 고리 크기", &MenuLook::groupRingSize, 44, 96, ValueUnit::points},
    {"그룹 퍼짐", &MenuLook::groupSpread, 0.6, 1.6, ValueUnit::times},
}};

// "150pt", "36%", "1.0배". Whole parts are cut after adding 1e-9, so two-decimal values read
// as written (0.29 is 0.28999… in binary).
std::string valueText(double value, ValueUnit unit);

// The first three extensions in upper case, and how many more there are.
struct Chips {
    std::vector<std::string> shown;
    int hidden = 0;
    bool operator==(const Chips&) const = default;
};
Chips chips(const std::vector<std::string>& extensions);

struct FlipKey {
    std::uint16_t code;
    std::string_view name;
};
inline constexpr std::array<FlipKey, 4> flipKeys{{{48, "Tab"}, {50, "`"}, {49, "Space"}, {10, "§"}}};
// The entry of this code; none for a code outside the table.
std::optional<std::size_t> flipKeyIndex(std::uint16_t code);
// The table's name, "Tab" for a code outside it.
std::string_view flipKeyName(std::uint16_t code);

// The widths of the side columns on a page this wide. The profiles take 196 and the palette 252
// while the ring column keeps room for a 380-point ring and its padding; on a narrower page both
// give way in proportion, down to 148 and 204, and the ring takes what is left.
struct Columns {
    int profiles = 196;
    int palette = 252;
    int ring = 0; // what the ring column gets, dividers taken off
    bool operator==(const Columns&) const = default;
};
inline constexpr int ringColumnWidth = 380 + 2 * 14;
inline constexpr Columns narrowest{148, 204, 0};
Columns columns(int pageWidth, int dividers = 2);

// "칸 7개, 최대 12개".
std::string capacitySpoken(std::size_t count);

} // namespace KestCore::MenuKit::DonutEditorPage
