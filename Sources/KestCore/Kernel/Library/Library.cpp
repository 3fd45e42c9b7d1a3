/*
 * Builds, queries, repairs and serializes the library value that LibraryStore keeps. Defaults come
 * from the built-in presets and profiles, while stored data comes through fromJson(), which only
 * decodes; a caller then runs migrate() to restore missing built-ins and drop references that lead
 * nowhere. Lookups by id follow one rule, that the first preset of an id counts, and migrate()
 * relies on it too. One field table drives both directions of the JSON.
 */
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace KestCore {

Library Library::defaults() { return *sharedDefaults(); }

const std::shared_ptr<const Library>& Library::sharedDefaults() {
    // Never destroyed: a command that ends at once should not take it apart.
    static const auto* value = new std::shared_ptr<const Library>([] {
        // Watch rules and disabled families stay empty, so no family is hidden in the defaults.
        auto library = std::make_shared<Library>();
        library->schemaVersion = currentSchema;
        library->presets = BuiltInPresets::all();
        library->profiles = BuiltInProfiles::all();
        return library;
    }());
    return *value;
}

std::optional<Preset> Library::preset(const std::string& id) const {
    auto found = std::find_if(presets.begin(), presets.end(), [&](const Preset& p) { return p.id == id; });
    if (found == presets.end()) return std::nullopt;
    return *found;
}

std::unordered_map<std::string, Preset> Library::presetsByID() const {
    std::unordered_map<std::string, Preset> out;
    out.reserve(presets.size());
    for (const auto& p : presets) out.emplace(p.id, p); // emplace keeps the first of an id
    return out;
}

std::optional<MenuProfile> Library::profile(const std::vector<FormatID>& formats) const {
    return ProfileSelector::select(formats, profiles);
}

bool Library::isVisible(const Preset& preset) const {
    if (disabledFamilies.empty()) return true;
    // A target whose family the registry does not know cannot be switched off, so it falls through
    // to the input check.
    if (preset.target)
        if (auto family = FormatRegistry::shared().familyOf(*preset.target); family && disabledFamilies.count(*family))
            return false;
    // One input family still on is enough: inputs {A, B} with only A disabled stay visible, with
    // both disabled they are hidden.
    if (preset.inputFamilies && std::all_of(preset.inputFamilies->begin(), preset.inputFamilies->end(),
                                            [&](FormatFamily f) { return disabledFamilies.count(f) > 0; }))
        return false;
    return true;
}

void Library::migrate() {
    std::unordered_set<std::string> presetIDs;
    for (const auto& p : presets) presetIDs.insert(p.id);
    // insert() reports true only for a new id, so a stored preset is left alone and a missing
    // built-in goes to the end. Afterwards presetIDs holds the built-ins as well, which the
    // pruning of rings below needs: otherwise a ring would lose a built-in that was absent from
    // the file.
    for (const auto& p : BuiltInPresets::all())
        if (presetIDs.insert(p.id).second) presets.push_back(p);

    std::unordered_set<std::string> profileIDs;
    for (const auto& p : profiles) profileIDs.insert(p.id);
    for (const auto& p : BuiltInProfiles::all())
        if (profileIDs.insert(p.id).second) profiles.push_back(p);

    auto unknown = [&](const std::string& id) { return !presetIDs.count(id); };
    for (auto& profile : profiles) {
        std::erase_if(profile.front, unknown);
        std::erase_if(profile.back, unknown);
        // Clamped after the erasing, so that dead ids take no room from live ones.
        profile.clamp();
    }

    // The first preset of each id, as presetsByID() keeps it, without copying
    // the list: only children change below, never an id, a kind or the list's length.
    std::unordered_map<std::string_view, const Preset*> byID;
    // Keys and pointers reach into presets, so this must come after the push_back above, which can
    // move the elements.
    byID.reserve(presets.size());
    for (const auto& p : presets) byID.emplace(p.id, &p);
    for (auto& preset : presets) {
        if (preset.kind != PresetKind::group) continue;
        std::vector<std::string> kept;
        for (const auto& child : preset.children) {
            auto found = byID.find(child);
            // The test against the own id matters when ids repeat: if the first preset of an id is
            // an action and a later one a group, the lookup finds the action and would let that
            // group contain itself.
            if (found == byID.end() || found->second->kind == PresetKind::group || child == preset.id) continue;
            kept.push_back(child);
        }
        // Cut after filtering, keeping the earliest valid children in their order.
        if (kept.size() > static_cast<size_t>(Preset::maxChildren)) kept.resize(Preset::maxChildren);
        preset.children = std::move(kept);
    }
    schemaVersion = currentSchema;
}

namespace {

// Sorted by name, not by the families' own order.
struct FamiliesByName {
    // The set iterates in enum order; sorting the names keeps the text the same if the enum is
    // rearranged.
    static Json encode(const std::set<FormatFamily>& families) {
        std::vector<std::string> names;
        for (auto f : families) names.emplace_back(FormatFamilies::raw(f));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Errors name the element, so the third one fails at path[2]. Repeated names collapse in the
    // set.
    static std::set<FormatFamily> decode(const Json& value, const std::string& path) {
        if (!value.is_array()) throw JsonError("expected an array", path);
        std::set<FormatFamily> out;
        for (size_t i = 0; i < value.size(); ++i)
            out.insert(FormatFamilies::fromJson(value[i], path + "[" + std::to_string(i) + "]"));
        return out;
    }
};

// Encoding and decoding share this table; a field of Library left out of it would be neither
// written nor read.
constexpr auto libraryFields() {
    using R = Library;
    using namespace Record;
    return std::tuple{
        required("schemaVersion", &R::schemaVersion),
        required("presets", &R::presets),
        required("profiles", &R::profiles),
        required("watchRules", &R::watchRules),
        required("disabledFamilies", &R::disabledFamilies).via<FamiliesByName>(),
    };
}

} // namespace

Json Library::toJson() const { return Record::encode(*this, libraryFields()); }

Library Library::fromJson(const Json& value, const std::string& path) {
    return Record::decode<Library>(value, path, libraryFields(), {Record::Mode::defaulted, Record::Wording::reader});
}

} // namespace KestCore
