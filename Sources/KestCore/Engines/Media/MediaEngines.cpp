#include "KestCore/Engines/Media/MediaEngines.hpp"

#include "KestCore/Engines/Media/Subtitles/SubtitleEngine.hpp"
#include "KestCore/Engines/Media/Subtitles/WhisperEngine.hpp"
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"

namespace KestCore::MediaEngines {

// One set for the process: the registry tells engines apart by identity.
// Making them looks for nothing and starts nothing.
std::vector<ConversionEngineRef> all() {
    static const std::vector<ConversionEngineRef> engines{std::make_shared<const FFmpegEngine>(),
                                                          std::make_shared<const SubtitleEngine>(),
                                                          std::make_shared<const WhisperEngine>()};
    return engines;
}

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::MediaEngines
