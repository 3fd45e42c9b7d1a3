#include "KestCore/Engines/Docs/DocEngines.hpp"

namespace KestCore::DocEngines {

std::vector<ConversionEngineRef> all() { return {}; }

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::DocEngines
