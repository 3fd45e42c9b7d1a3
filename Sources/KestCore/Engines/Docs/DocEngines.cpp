#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"

namespace KestCore::DocEngines {

// The archive engine takes the tenth place once the nine before it are in.
std::vector<ConversionEngineRef> all() { return {std::make_shared<DocArchiveEngine>()}; }

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::DocEngines
