#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Platform/Json.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"

#include <algorithm>
#include <unordered_set>

namespace KestCore {

Library Library::defaults() {
    static const Library value = [] {
        Library library;
        library.schemaVersion = currentSchema;
        library.presets = BuiltInPresets::all();
        library.profiles = BuiltInProfiles::all();
        return library;
    }();
    return value;
}

std::optional<Preset> Library::preset(const std::string& id) const {
    auto found = std::find_if(presets.begin(), presets.end(), [&](const Preset& p) { return p.id == id; });
    if (found == presets.end()) return std::nullopt;
    return *found;
}

std::unordered_map<std::string, Preset> Library::presetsByID() const {
    std::unordered_map<std::string, Preset> out;
    out.reserve(presets.size());
    for (const auto& p : presets) out.emplace(p.id, p);  // emplace keeps the first of an id
    return out;
}

std::optional<MenuProfile> Library::profile(const std::vector<FormatID>& formats) const {
    return ProfileSelector::select(formats, profiles);
}

bool Library::isVisible(const Preset& preset) const {
    if (disabledFamilies.empty()) return true;
    if (preset.target)
        if (auto family = FormatRegistry::shared().familyOf(*preset.target); family && disabledFamilies.count(*family))
            return false;
    if (preset.inputFamilies &&
        std::all_of(preset.inputFamilies->begin(), preset.inputFamilies->end(),
                    [&](FormatFamily f) { return disabledFamilies.count(f) > 0; }))
        return false;
    return true;
}

void Library::migrate() {
    std::unordered_set<std::string> presetIDs;
    for (const auto& p : presets) presetIDs.insert(p.id);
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
        profile.clamp();
    }

    const auto byID = presetsByID();
    for (auto& preset : presets) {
        if (preset.kind != PresetKind::group) continue;
        std::vector<std::string> kept;
        for (const auto& child : preset.children) {
            auto found = byID.find(child);
            if (found == byID.end() || found->second.kind == PresetKind::group || child == preset.id) continue;
            kept.push_back(child);
        }
        if (kept.size() > static_cast<size_t>(Preset::maxChildren)) kept.resize(Preset::maxChildren);
        preset.children = std::move(kept);
    }
    schemaVersion = currentSchema;
}

Json Library::toJson() const {
    Json presetList = Json::array();
    for (const auto& p : presets) presetList.push_back(p.toJson());
    Json profileList = Json::array();
    for (const auto& p : profiles) profileList.push_back(p.toJson());
    Json ruleList = Json::array();
    for (const auto& r : watchRules) ruleList.push_back(r.toJson());
    // Sorted by name, not by the families' own order.
    std::vector<std::string> families;
    for (auto f : disabledFamilies) families.emplace_back(FormatFamilies::raw(f));
    std::sort(families.begin(), families.end());
    return Json{{"schemaVersion", schemaVersion},
                {"presets", presetList},
                {"profiles", profileList},
                {"watchRules", ruleList},
                {"disabledFamilies", families}};
}

Library Library::fromJson(const Json& value, const std::string& path) {
    JsonReader reader(value, path);
    Library library;
    library.schemaVersion = reader.optional<std::int64_t>("schemaVersion").value_or(0);
    library.presets = reader.optional<std::vector<Preset>>("presets").value_or(std::vector<Preset>{});
    library.profiles = reader.optional<std::vector<MenuProfile>>("profiles").value_or(std::vector<MenuProfile>{});
    library.watchRules = reader.optional<std::vector<WatchRule>>("watchRules").value_or(std::vector<WatchRule>{});
    if (const Json* families = reader.find("disabledFamilies"); families && !families->is_null()) {
        const std::string at = reader.pathOf("disabledFamilies");
        if (!families->is_array()) throw JsonError("expected an array", at);
        for (size_t i = 0; i < families->size(); ++i)
            library.disabledFamilies.insert(FormatFamilies::fromJson((*families)[i], at + "[" + std::to_string(i) + "]"));
    }
    return library;
}

} // namespace KestCore
