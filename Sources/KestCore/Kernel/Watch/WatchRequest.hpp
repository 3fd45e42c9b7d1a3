#pragma once
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Kernel/Library/WatchRule.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace KestCore {

struct Library;

// The job a watch rule starts for files that settled in its folder: the
// preset as the rule applies it, titled after the watched folder.
JobRequest watchRequest(const WatchRule& rule, const std::vector<fs::path>& files, const Preset& preset);
// With the rule's preset looked up in the library. Nothing when the rule is
// disabled or no longer stored as it is in the library; throws WorkError
// "preset.watchUnsupported" when its preset is missing or does not convert.
std::optional<JobRequest> watchRequest(const WatchRule& rule, const std::vector<fs::path>& files,
                                       const Library& library);

} // namespace KestCore
