/*
 * Holds the rules behind the preset list and the preset form as functions without state of their
 * own. The form passes its draft in and takes back a changed copy, so nothing here stores a
 * preset. The draft's kind, target, options and children decide which controls are offered, and
 * applyKind, applyTool, setQuality and locationFor apply what the user picks in them.
 */
#include "KestCore/SystemKit/Settings/PresetPageRules.hpp"

#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace KestCore {

namespace {

// Lowercases only the text searched; the second argument must already be lowercase or a match can
// be missed.
bool holds(std::string_view text, const std::string& lowered) {
    return Unicode::lowercase(text).find(lowered) != std::string::npos;
}

std::string freshID(const std::function<std::string()>& newID) { return newID ? newID() : makeUUID(); }

} // namespace

std::vector<Preset> filteredPresets(const std::vector<Preset>& presets, const std::set<FormatFamily>& disabledFamilies,
                                    std::string_view search) {
    // A library without presets, built only to ask isVisible(), so that the page follows the
    // library's own visibility rule instead of repeating it.
    Library judge;
    judge.schemaVersion = 1;
    judge.disabledFamilies = disabledFamilies;
    // A search of nothing but whitespace becomes an empty query, which keeps every visible preset.
    const std::string query = Unicode::lowercase(Unicode::trimWhitespace(search));
    std::vector<Preset> kept;
    for (const Preset& preset : presets) {
        if (!judge.isVisible(preset)) continue;
        // A preset without a target offers an empty text here, which a non-empty query cannot
        // match.
        if (!query.empty() && !holds(preset.name, query) && !holds(preset.shortName, query) &&
            !holds(preset.target ? preset.target->raw : std::string(), query) && !holds(preset.id, query))
            continue;
        kept.push_back(preset);
    }
    return kept;
}

Preset newPreset(const std::function<std::string()>& newID) {
    Preset preset;
    preset.id = freshID(newID);
    preset.icon = "arrow.triangle.2.circlepath";
    preset.target = FormatID("png");
    return preset;
}

Preset duplicatePreset(const Preset& preset, const std::function<std::string()>& newID) {
    // Copies everything first, so options, children and output settings carry over; only the id,
    // name and built-in mark are then replaced.
    Preset copy = preset;
    copy.id = freshID(newID);
    copy.name = L10n::t("preset.copyName", preset.name);
    copy.builtIn = false;
    return copy;
}

Preset applyKind(const Preset& draft, PresetKind kind) {
    // Starting from a fresh record rather than the draft drops what belonged to the former kind,
    // such as options, children or a tool argument. This happens even when the kind is unchanged,
    // so calling it again discards edits.
    Preset fresh;
    fresh.id = draft.id;
    fresh.name = draft.name;
    fresh.shortName = draft.shortName;
    fresh.icon = draft.icon;
    fresh.kind = kind;
    if (kind == PresetKind::convert) fresh.target = FormatID("png");
    if (kind == PresetKind::tool) fresh.tool = ToolKind::crop;
    return fresh;
}

Preset applyTool(Preset draft, ToolKind tool) {
    // Picking the current tool again must not lose its argument, hence the early return.
    if (draft.tool == tool) return draft;
    draft.tool = tool;
    draft.toolArgument.reset();
    return draft;
}

bool editableFormat(const Preset& draft) {
    return draft.kind == PresetKind::convert && draft.mode == EdgeMode::convert && !draft.batch && !draft.recipe;
}

std::vector<FormatID> targetChoices(const Preset& draft) {
    std::vector<FormatID> choices;
    for (const FormatInfo& format : FormatRegistry::shared().formats())
        if (!format.readOnly || format.id == draft.target) choices.push_back(format.id);
    return choices;
}

bool showsQuality(const Preset& draft) {
    if (draft.kind != PresetKind::convert || draft.recipe) return false;
    // Existing image options are enough, whatever the target; without them the target has to
    // belong to the image family.
    if (draft.options.image) return true;
    return draft.target && FormatRegistry::shared().familyOf(*draft.target) == FormatFamily::image;
}

bool showsKindSelector(const std::optional<Preset>& original, const Preset& initial) {
    return !original && initial.name.empty();
}

DestinationChoice destinationChoice(const OutputLocation& location) {
    switch (location.kind) {
    case OutputLocation::Kind::default_: return DestinationChoice::appDefault;
    case OutputLocation::Kind::same: return DestinationChoice::same;
    case OutputLocation::Kind::subfolder: return DestinationChoice::subfolder;
    case OutputLocation::Kind::custom: return DestinationChoice::fixed;
    case OutputLocation::Kind::askEveryTime: return DestinationChoice::ask;
    }
    return DestinationChoice::appDefault;
}

OutputLocation locationFor(DestinationChoice choice, const OutputLocation& current) {
    // Keeps the details of the current location: a custom folder stays as it is when "fixed" is
    // picked again. Going to "ask" and back to "fixed" does lose it and gives ~/Downloads, since
    // only the current location is known here.
    if (destinationChoice(current) == choice) return current;
    switch (choice) {
    case DestinationChoice::appDefault: return OutputLocation::default_();
    case DestinationChoice::same: return OutputLocation::same();
    case DestinationChoice::subfolder: return OutputLocation::converted();
    case DestinationChoice::fixed: return OutputLocation::custom("~/Downloads", false);
    case DestinationChoice::ask: return OutputLocation::askEveryTime();
    }
    return current;
}

std::string_view destinationKey(DestinationChoice choice) {
    switch (choice) {
    case DestinationChoice::appDefault: return "common.default";
    case DestinationChoice::same: return "general.output.same";
    case DestinationChoice::subfolder: return "preset.subfolder";
    case DestinationChoice::fixed: return "general.output.folder";
    case DestinationChoice::ask: return "preset.ask";
    }
    return "common.default";
}

bool qualityOn(const Preset& draft) { return draft.options.image && draft.options.image->quality; }

Preset setQuality(Preset draft, bool on) {
    ImageOptions image = draft.options.image.value_or(ImageOptions());
    image.quality = on ? std::optional<int>(85) : std::nullopt;
    // Other image options that differ from their defaults keep the record alive when the quality
    // is cleared. Dropping a default record matters to showsQuality, which takes the mere presence
    // of one as a reason to show the row.
    if (image == ImageOptions()) draft.options.image.reset();
    else draft.options.image = image;
    return draft;
}

std::vector<Preset> memberChoices(const std::vector<Preset>& presets, const Preset& draft) {
    std::vector<Preset> choices;
    for (const Preset& preset : presets)
        if (preset.kind != PresetKind::group &&
            std::find(draft.children.begin(), draft.children.end(), preset.id) == draft.children.end())
            choices.push_back(preset);
    return choices;
}

// Strictly below the limit, so a draft at or above it takes no more. memberChoices does not check
// this, so the form has to ask both.
bool canAddMember(const Preset& draft) { return draft.children.size() < std::size_t(Preset::maxChildren); }

Preset removeMember(Preset draft, const std::string& id) {
    std::erase(draft.children, id);
    return draft;
}

} // namespace KestCore
