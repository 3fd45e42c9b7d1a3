#pragma once
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

// The four drop surfaces that stay on screen.
enum class FixedSurface { island, edge, bottom, widget };

template <> struct RawEnum<FixedSurface> {
    static constexpr auto cases = rawCases<FixedSurface>({
        {FixedSurface::island, "Dynamic Island"},
        {FixedSurface::edge, "Edge Sidebar"},
        {FixedSurface::bottom, "Bottom Dock"},
        {FixedSurface::widget, "Drop Widget"},
    });
};

// How the cursor menu and the fixed surfaces look and behave. Stored whole under
// "interface.v1"; the field order is the order of the stored object's keys.
struct InterfaceConfig {
    MenuKit::CursorLayout layout = MenuKit::CursorLayout::radial;
    // When true the island is the drag mode and shows whatever `enabled` says.
    std::optional<bool> notchPrimary = true;
    std::string accent = "청록";
    double scale = 1.0;
    double opacity = 0.95;
    bool animate = true;
    // "왼쪽" puts the sidebar on the left edge; any other text on the right.
    std::string edgeSide = "오른쪽";
    std::set<std::string> enabled{"Dynamic Island"};
    std::vector<std::string> favorites{"image-jpg", "webp", "image-pdf", "resize", "pack-zip"};
    // Items on one page, by layout raw name; kept as stored, the pages clamp it.
    std::optional<std::map<std::string, std::int64_t>> counts;
    std::optional<std::int64_t> gridCols;
    std::optional<std::int64_t> gridRows;
    std::optional<std::map<std::string, std::vector<std::string>>> pinnedByGroup;
    std::map<std::string, MenuKit::CursorLayout> byType;

    bool operator==(const InterfaceConfig&) const = default;

    // Items on one page of `layout`, when the record says.
    std::optional<std::int64_t> capacity(MenuKit::CursorLayout layout) const;
    bool shows(FixedSurface surface) const;

    // Throws JsonError for a scale or opacity that is no finite number: JSON cannot
    // hold it, and writing null would make the whole record unreadable.
    Json toJson() const;
    // Strict: a required key missing or null, a value of the wrong kind or an
    // unknown layout fails the whole record; unknown keys are ignored.
    static InterfaceConfig fromJson(const Json& value, const std::string& path = "");
};

} // namespace KestCore
