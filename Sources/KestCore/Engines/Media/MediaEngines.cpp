#include "KestCore/Engines/Media/MediaEngines.hpp"

#include "KestCore/Engines/Media/Subtitles/SubtitleEngine.hpp"
#include "KestCore/Engines/Media/Subtitles/WhisperEngine.hpp"
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/JoinMediaEngine.hpp"
#include "KestCore/Engines/Media/Video/SlideshowEngine.hpp"

namespace KestCore::MediaEngines {

// One set for the process: the registry tells engines apart by identity.
// Making them looks for nothing and starts nothing.
std::vector<ConversionEngineRef> all() {
    static const std::vector<ConversionEngineRef> engines{std::make_shared<const FFmpegEngine>(),
                                                          std::make_shared<const SubtitleEngine>(),
                                                          std::make_shared<const WhisperEngine>()};
    return engines;
}

// The join first: a batch both accept (GIF files only) goes to it.
std::vector<BatchEngineRef> batch() {
    static const std::vector<BatchEngineRef> engines{std::make_shared<const JoinMediaEngine>(),
                                                     std::make_shared<const SlideshowEngine>()};
    return engines;
}

} // namespace KestCore::MediaEngines
