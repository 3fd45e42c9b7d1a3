#include "Kestrand/Kernel/AppKernel.hpp"

#include <algorithm>

namespace Kestrand {

void AppKernel::saveAnswer(const KestCore::PresetOptions& options, const std::string& presetID) {
    // A password typed for this run stays with this run; the stored preset
    // keeps only that one is needed, so that its next run asks again.
    KestCore::PresetOptions stored = options;
    stored.forgetPasswords();
    library_->update([&](KestCore::Library& library) {
        auto& presets = library.presets;
        auto found = std::find_if(presets.begin(), presets.end(),
                                  [&](const KestCore::Preset& preset) { return preset.id == presetID; });
        if (found == presets.end()) return;
        found->options = stored;
        found->askCompression = false;
    });
}

} // namespace Kestrand
