#include "KestCore/Engines/Media/MediaEngines.hpp"

namespace KestCore::MediaEngines {

std::vector<ConversionEngineRef> all() { return {}; }

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::MediaEngines
