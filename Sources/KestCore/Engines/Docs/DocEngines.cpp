#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"

namespace KestCore::DocEngines {

// One set for the process: the registry tells engines apart by identity.
// The archive engine takes the tenth place once the nine before it are in.
std::vector<ConversionEngineRef> all() {
    static const std::vector<ConversionEngineRef> engines{std::make_shared<const DocArchiveEngine>()};
    return engines;
}

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::DocEngines
