#include "Kestrand/Kernel/AppKernel.hpp"

#include <algorithm>

namespace Kestrand {

void AppKernel::saveAnswer(const KestCore::PresetOptions& options, const std::string& presetID) {
    library_->update([&](KestCore::Library& library) {
        auto& presets = library.presets;
        auto found = std::find_if(presets.begin(), presets.end(),
                                  [&](const KestCore::Preset& preset) { return preset.id == presetID; });
        if (found == presets.end()) return;
        found->options = options;
        found->askCompression = false;
    });
}

} // namespace Kestrand
