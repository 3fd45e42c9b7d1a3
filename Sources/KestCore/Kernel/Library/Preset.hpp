#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Kernel/Output/OutputRule.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestCore {

enum class PresetKind { convert, group, tool, copyToFolder };
// The tools, once: the tool presets' kinds and the first windows of ToolWindowKind, each
// spelt in stored files as it is named here.
#define KEST_TOOLS(TOOL)                                                                                               \
    TOOL(crop)                                                                                                         \
    TOOL(clip)                                                                                                         \
    TOOL(imageEdit)                                                                                                    \
    TOOL(hide)                                                                                                         \
    TOOL(annotate)                                                                                                     \
    TOOL(background)                                                                                                   \
    TOOL(metadata)                                                                                                     \
    TOOL(upscale)                                                                                                      \
    TOOL(pdfPages)                                                                                                     \
    TOOL(sheetPrint)                                                                                                   \
    TOOL(rename)
#define KEST_TOOL_CASE(name) name,
enum class ToolKind { KEST_TOOLS(KEST_TOOL_CASE) };
#undef KEST_TOOL_CASE
enum class LabelShow { auto_, iconText, text, icon };
enum class LabelDirection { auto_, straight, outward, along };

template <> struct RawEnum<PresetKind> {
    static constexpr auto cases = rawCases<PresetKind>({
        {PresetKind::convert, "convert"},
        {PresetKind::group, "group"},
        {PresetKind::tool, "tool"},
        {PresetKind::copyToFolder, "copyToFolder"},
    });
};
#define KEST_TOOL_ROW(name) {ToolKind::name, #name},
template <> struct RawEnum<ToolKind> { static constexpr auto cases = rawCases<ToolKind>({KEST_TOOLS(KEST_TOOL_ROW)}); };
#undef KEST_TOOL_ROW
template <> struct RawEnum<LabelShow> {
    static constexpr auto cases = rawCases<LabelShow>({
        {LabelShow::auto_, "auto"},
        {LabelShow::iconText, "iconText"},
        {LabelShow::text, "text"},
        {LabelShow::icon, "icon"},
    });
};
template <> struct RawEnum<LabelDirection> {
    static constexpr auto cases = rawCases<LabelDirection>({
        {LabelDirection::auto_, "auto"},
        {LabelDirection::straight, "straight"},
        {LabelDirection::outward, "outward"},
        {LabelDirection::along, "along"},
    });
};

// The families a tool window can open; absent means every format.
std::optional<std::set<FormatFamily>> toolFamilies(ToolKind tool);

// What a batch kind needs and makes.
bool batchNeedsSeveral(BatchKind kind);
std::optional<FormatID> batchNaturalInput(BatchKind kind);
std::optional<FormatID> batchDefaultOutput(BatchKind kind);

struct Preset;

// What the route planner is asked for, and the options the engines get.
// Frame and live-photo presets make a folder of pictures, so they plan to
// the folder, whatever picture type their target names; a frame preset
// aimed at JPEG asks for JPEG frames unless it names a codec itself. A
// picture or a comic book holds its letters as pixels, so plain text from
// one is asked for as text recognition.
struct PlannerTarget {
    FormatID format;
    PresetOptions options;
    EdgeMode mode = EdgeMode::convert;
};
PlannerTarget plannerTarget(const Preset& preset, const FormatID& source);

// One action a user can start on files.
struct Preset {
    static constexpr int maxChildren = 6;

    std::string id;
    std::string name;
    std::string shortName;
    std::string icon = "questionmark.square";
    PresetKind kind = PresetKind::convert;
    std::optional<FormatID> target;
    EdgeMode mode = EdgeMode::convert;
    std::optional<BatchKind> batch;
    std::optional<ToolKind> tool;
    std::optional<std::string> toolArgument;
    std::vector<std::string> children;
    PresetOptions options;
    OutputRule output;
    bool askCompression = false;
    LabelShow show = LabelShow::auto_;
    LabelDirection direction = LabelDirection::auto_;
    std::optional<std::string> recipe;
    std::optional<std::set<FormatID>> inputFormats;
    std::optional<std::set<FormatFamily>> inputFamilies;
    bool builtIn = false;

    bool operator==(const Preset&) const = default;

    // The problems that keep the preset from being saved, in order; empty when valid.
    std::vector<std::string> validate(const std::unordered_map<std::string, Preset>& presets) const;

    Json toJson() const;
    // A target that could not be part of a file name fails the preset.
    static Preset fromJson(const Json& value, const std::string& path);
};

} // namespace KestCore
