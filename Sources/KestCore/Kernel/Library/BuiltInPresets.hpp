#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KestCore {

// The factory set of actions every library starts with.
namespace BuiltInPresets {

// The 70 one-click conversion targets with their icons, in table order.
const std::vector<std::pair<FormatID, std::string>>& conversionTargets();
// The 150 built-in presets; built once, safely from several threads.
const std::vector<Preset>& library();
// The table followed by the recipe presets, each marked built in.
std::vector<Preset> all();
std::optional<Preset> preset(const std::string& id);

// The presets the recipe catalogue offers; empty until a source is set.
std::vector<Preset> recipePresets();
// Set by the layer that holds the recipe catalogue; asked on every call.
void setRecipePresetSource(std::function<std::vector<Preset>()> source);

} // namespace BuiltInPresets
} // namespace KestCore
