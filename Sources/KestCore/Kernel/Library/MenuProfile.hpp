#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

enum class ProfileKind { regular, mixed };

template <> struct RawEnum<ProfileKind> {
    static constexpr auto cases = rawCases<ProfileKind>({
        {ProfileKind::regular, "regular"},
        {ProfileKind::mixed, "mixed"},
    });
};

// Which actions the cursor menu offers for one kind of file: two rings of preset ids.
struct MenuProfile {
    static constexpr int defaultSlices = 8;
    static constexpr int maxSlices = 12;

    std::string id;
    std::string name;
    std::string icon = "square.grid.2x2";
    ProfileKind kind = ProfileKind::regular;
    std::vector<FormatID> formats;
    std::vector<std::string> front;
    std::vector<std::string> back;
    LabelShow show = LabelShow::auto_;
    double labelScale = 1.0;
    bool builtIn = false;

    bool operator==(const MenuProfile&) const = default;

    void clamp();
    bool covers(const FormatID& format) const;
    // Moves the profile one place among the profiles of its own kind.
    static void move(const std::string& id, int by, std::vector<MenuProfile>& profiles);

    Json toJson() const;
    // Clamps after reading.
    static MenuProfile fromJson(const Json& value, const std::string& path);
};

namespace ProfileSelector {
std::optional<MenuProfile> select(const std::vector<FormatID>& formats, const std::vector<MenuProfile>& profiles);
std::optional<MenuProfile> select(const std::vector<std::filesystem::path>& files,
                                  const std::vector<MenuProfile>& profiles, const FormatRegistry& registry);
} // namespace ProfileSelector

namespace BuiltInProfiles {
const std::vector<MenuProfile>& all();
} // namespace BuiltInProfiles

} // namespace KestCore
