#pragma once
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/RingMetrics.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace KestCore::MenuKit {

// How the hub draws a job's progress.
enum class MenuProgressStyle { arc, ticks };

// The look of one cursor menu, as stored under "menu.look.v1". Decoding is strict:
// every key but the three optional ones must be there, and no default fills a gap.
struct MenuLook {
    double outerRadius = 150;
    double holeRatio = 0.36;
    // Of the painted panes when there is no glass backdrop.
    double opacity = 0.98;
    bool captions = true;
    double groupRingSize = 64;
    double groupSpread = 1.0;
    double labelScale = 1.0;
    // A stored virtual key code.
    std::uint16_t flipKeyCode = KeyCode::tab;
    std::string flipKeyName = "Tab";
    bool wheelFlip = true;
    MenuProgressStyle progressStyle = MenuProgressStyle::arc;
    std::string accentHex = "#7764E8";
    double tileScale = 1.0;
    // Absent means the grid picks its own size.
    std::optional<std::int64_t> gridColumns;
    std::optional<std::int64_t> gridRows;
    // "light" or "dark" force the scheme; anything else follows the desktop.
    std::string appearance = "system";
    // Absent follows the desktop's reduce-motion setting.
    std::optional<bool> reduceMotion;

    bool operator==(const MenuLook&) const = default;

    // The ring for this look, whatever the layout: sizes clamped to what the
    // surfaces can draw, a value that is no number taken as the lower bound.
    RingMetrics ringMetrics() const;
    // The same; the fan widens its ring for more items and keeps its hole small.
    // `count` is the larger face's number of slices.
    RingMetrics ringMetrics(CursorLayout layout, std::size_t count) const;

    // Throws JsonError for a number that is not finite: JSON would hold null there,
    // and the stored look would no longer read back.
    Json toJson() const;
    static MenuLook fromJson(const Json& json, const std::string& path = "");

    static constexpr auto fields() {
        using R = MenuLook;
        using namespace Record;
        return std::tuple{
            required("outerRadius", &R::outerRadius),
            required("holeRatio", &R::holeRatio),
            required("opacity", &R::opacity),
            required("captions", &R::captions),
            required("groupRingSize", &R::groupRingSize),
            required("groupSpread", &R::groupSpread),
            required("labelScale", &R::labelScale),
            required("flipKeyCode", &R::flipKeyCode),
            required("flipKeyName", &R::flipKeyName),
            required("wheelFlip", &R::wheelFlip),
            required("progressStyle", &R::progressStyle),
            required("accentHex", &R::accentHex),
            required("tileScale", &R::tileScale),
            optional("gridColumns", &R::gridColumns),
            optional("gridRows", &R::gridRows),
            required("appearance", &R::appearance),
            optional("reduceMotion", &R::reduceMotion),
        };
    }
};

} // namespace KestCore::MenuKit

namespace KestCore {

template <> struct RawEnum<MenuKit::MenuProgressStyle> {
    using S = MenuKit::MenuProgressStyle;
    static constexpr auto cases = rawCases<S>({{S::arc, "arc"}, {S::ticks, "ticks"}});
};

} // namespace KestCore
