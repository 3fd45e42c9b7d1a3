#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// The windows tools and option dialogs run in: one a tool, in ToolKind's order and with its
// raw value, then the option dialogs.
#define KEST_TOOL_CASE(name) name,
enum class ToolWindowKind { KEST_TOOLS(KEST_TOOL_CASE) mergeOrder, askPages, askCompression };
#undef KEST_TOOL_CASE

#define KEST_TOOL_ROW(name) {ToolWindowKind::name, #name},
template <> struct RawEnum<ToolWindowKind> {
    static constexpr auto cases = rawCases<ToolWindowKind>({
        KEST_TOOLS(KEST_TOOL_ROW) // each tool's window, then the dialogs
        {ToolWindowKind::mergeOrder, "mergeOrder"},
        {ToolWindowKind::askPages, "askPages"},
        {ToolWindowKind::askCompression, "askCompression"},
    });
};
#undef KEST_TOOL_ROW

// The fixed look of a window kind. The symbol names the tool's icon; the
// window itself does not show it.
struct ToolLook {
    std::string title;
    std::string symbol;
    Size size; // in points
    Size minSize;
    bool operator==(const ToolLook&) const = default;
};

ToolLook toolLook(ToolWindowKind kind);

// Exact, case-sensitive raw text; nothing for anything else.
std::optional<ToolWindowKind> toolWindowKind(std::string_view raw);
// Every ToolKind has the window of its own raw value.
constexpr ToolWindowKind toolWindowKind(ToolKind tool) { return static_cast<ToolWindowKind>(tool); }

} // namespace KestCore

template <> struct std::hash<KestCore::ToolWindowKind> {
    std::size_t operator()(KestCore::ToolWindowKind kind) const noexcept { return static_cast<std::size_t>(kind); }
};
