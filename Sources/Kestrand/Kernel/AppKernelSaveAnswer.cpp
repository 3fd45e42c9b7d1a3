#include "Kestrand/Kernel/AppKernel.hpp"

#include <algorithm>

namespace Kestrand {

void AppKernel::saveAnswer(const KestCore::PresetOptions& options, const std::string& presetID) {
    // A password typed for this run stays with this run; the stored preset
    // must not even remember that one was given.
    KestCore::PresetOptions stored = options;
    if (stored.pdf) {
        stored.pdf->password.reset();
        stored.pdf->needsPassword = false;
    }
    if (stored.archive) {
        stored.archive->password.reset();
        stored.archive->needsPassword = false;
    }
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
