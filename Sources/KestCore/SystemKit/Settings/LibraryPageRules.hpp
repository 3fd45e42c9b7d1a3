#pragma once
// What the families and watch-folder pages write into the library: the include filter's text
// form, the rule the add button makes, and one family switched on or off.
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Library/WatchRule.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// The patterns joined with ", ".
std::string includeText(const std::vector<std::string>& include);
// Pieces between "," and ";", trimmed of spaces and tabs (line breaks stay), empty ones
// dropped; case and repeats kept as typed.
std::vector<std::string> parseInclude(std::string_view text);

// A fresh enabled rule on the folder as chosen (absolute), tied to the first convert preset
// in library order, or to none.
WatchRule newWatchRule(const std::string& folderPath, const std::vector<Preset>& presets,
                       const std::function<std::string()>& newID = {});

// The set with the family flipped.
std::set<FormatFamily> toggleFamily(std::set<FormatFamily> families, FormatFamily family);

} // namespace KestCore
