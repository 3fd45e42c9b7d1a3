#pragma once
#include "KestCore/Kernel/Library/MenuProfile.hpp"
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Library/WatchRule.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestCore {

// The user's own configuration of actions: presets, menu profiles, watch
// rules and the families switched off. Stored as library.json.
struct Library {
    static constexpr std::int64_t currentSchema = 1;

    std::int64_t schemaVersion = 0;
    std::vector<Preset> presets;
    std::vector<MenuProfile> profiles;
    std::vector<WatchRule> watchRules;
    std::set<FormatFamily> disabledFamilies;

    bool operator==(const Library&) const = default;

    // The built-in presets and profiles, schema 1, nothing else.
    static Library defaults();
    // The same, made once for the process and shared instead of copied.
    static const std::shared_ptr<const Library>& sharedDefaults();

    // The first preset with the id (ids compare case-sensitively).
    std::optional<Preset> preset(const std::string& id) const;
    // For a repeated id the first preset wins, as in preset().
    std::unordered_map<std::string, Preset> presetsByID() const;
    std::optional<MenuProfile> profile(const std::vector<FormatID>& formats) const;
    // Hidden when the target's family is off, or every listed input family is.
    bool isVisible(const Preset& preset) const;

    // Restores what every library must hold: built-ins present (stored ones
    // with a built-in id win), rings and group children naming existing
    // presets within their limits, schema 1. Running it twice changes nothing more.
    void migrate();

    // All five keys; the families as an array sorted by name.
    Json toJson() const;
    // Absent or null keys take their empty values (version 0); a value of the
    // wrong kind or an element that does not decode fails the whole library.
    static Library fromJson(const Json& value, const std::string& path = {});
};

enum class LibraryImportMode { replace, merge };

} // namespace KestCore
