/*
 * Builds the job for files that settled under a watch rule. The library overload checks the rule
 * and finds its preset, then hands both to the preset overload, which fills in the request.
 */
#include "KestCore/Kernel/Watch/WatchRequest.hpp"
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace KestCore {

JobRequest watchRequest(const WatchRule& rule, const std::vector<fs::path>& files, const Preset& preset) {
    JobRequest request;
    request.preset = rule.applying(preset);
    request.files = files;
    request.title = rule.root().filename().string() + " 감시: " + preset.name;
    request.root = rule.root();
    return request;
}

std::optional<JobRequest> watchRequest(const WatchRule& rule, const std::vector<fs::path>& files,
                                       const Library& library) {
    if (!rule.enabled) return std::nullopt;
    // Comes before the preset lookup, so a rule edited or removed meanwhile ends quietly here
    // instead of throwing over its preset.
    if (std::find(library.watchRules.begin(), library.watchRules.end(), rule) == library.watchRules.end())
        return std::nullopt;
    auto preset = library.preset(rule.presetID);
    if (preset && preset->kind == PresetKind::convert) return watchRequest(rule, files, *preset);
    throw WorkError(L10n::t("preset.watchUnsupported"));
}

} // namespace KestCore
