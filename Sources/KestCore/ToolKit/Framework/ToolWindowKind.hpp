#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// The windows tools and option dialogs run in. The eleven tool cases share
// their raw values with ToolKind; the last three are the option dialogs.
enum class ToolWindowKind {
    crop,
    clip,
    imageEdit,
    hide,
    annotate,
    background,
    metadata,
    upscale,
    pdfPages,
    mergeOrder,
    askPages,
    askCompression,
    sheetPrint,
    rename
};

template <> struct RawEnum<ToolWindowKind> {
    static constexpr auto cases = rawCases<ToolWindowKind>({
        {ToolWindowKind::crop, "crop"},
        {ToolWindowKind::clip, "clip"},
        {ToolWindowKind::imageEdit, "imageEdit"},
        {ToolWindowKind::hide, "hide"},
        {ToolWindowKind::annotate, "annotate"},
        {ToolWindowKind::background, "background"},
        {ToolWindowKind::metadata, "metadata"},
        {ToolWindowKind::upscale, "upscale"},
        {ToolWindowKind::pdfPages, "pdfPages"},
        {ToolWindowKind::mergeOrder, "mergeOrder"},
        {ToolWindowKind::askPages, "askPages"},
        {ToolWindowKind::askCompression, "askCompression"},
        {ToolWindowKind::sheetPrint, "sheetPrint"},
        {ToolWindowKind::rename, "rename"},
    });
};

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
// Always succeeds: every ToolKind has a window of the same raw value.
ToolWindowKind toolWindowKind(ToolKind tool);

} // namespace KestCore

template <> struct std::hash<KestCore::ToolWindowKind> {
    std::size_t operator()(KestCore::ToolWindowKind kind) const noexcept { return static_cast<std::size_t>(kind); }
};
