#pragma once
// What the presets page and its preset form do to presets before the library sees them:
// the search, the fresh and copied presets, and the form's choices and their effects.
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Output/OutputRule.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// The presets the page lists, in library order: the visible ones (as a library holding
// only `disabledFamilies` judges), and with a search (trimmed) only those whose name,
// short name, target id or id holds it, case aside.
std::vector<Preset> filteredPresets(const std::vector<Preset>& presets, const std::set<FormatFamily>& disabledFamilies,
                                    std::string_view search);

// A new conversion to PNG with a fresh id, not yet stored.
Preset newPreset(const std::function<std::string()>& newID = {});
// The preset under a fresh id, named as its copy, never built in.
Preset duplicatePreset(const Preset& preset, const std::function<std::string()>& newID = {});

// The draft replaced by a fresh preset of the kind; id, names and icon kept.
Preset applyKind(const Preset& draft, PresetKind kind);
// A different tool drops the tool's argument.
Preset applyTool(Preset draft, ToolKind tool);

// True for a plain conversion, whose target the form lets the user choose.
bool editableFormat(const Preset& draft);
// The writable formats in registry order, plus the draft's own read-only target.
std::vector<FormatID> targetChoices(const Preset& draft);
// Whether the form shows the quality row for the draft.
bool showsQuality(const Preset& draft);
// The kind selector is offered only for a preset started empty and not stored yet.
bool showsKindSelector(const std::optional<Preset>& original, const Preset& initial);

// The form's output-location entries, in their order.
enum class DestinationChoice { appDefault, same, subfolder, fixed, ask };
inline constexpr DestinationChoice destinationChoices[] = {DestinationChoice::appDefault, DestinationChoice::same,
                                                           DestinationChoice::subfolder, DestinationChoice::fixed,
                                                           DestinationChoice::ask};
DestinationChoice destinationChoice(const OutputLocation& location);
// The location a choice sets; choosing what is already chosen keeps the current one.
OutputLocation locationFor(DestinationChoice choice, const OutputLocation& current);
// The text key of a choice's label.
std::string_view destinationKey(DestinationChoice choice);

// True when the draft's image options hold a quality.
bool qualityOn(const Preset& draft);
// On sets 85; off clears it, and an image record left at its defaults is dropped.
Preset setQuality(Preset draft, bool on);

// The presets a group may still take, in library order: no groups, no members yet.
std::vector<Preset> memberChoices(const std::vector<Preset>& presets, const Preset& draft);
// The form adds members only up to the group limit.
bool canAddMember(const Preset& draft);
// Every entry of the id removed.
Preset removeMember(Preset draft, const std::string& id);

} // namespace KestCore
