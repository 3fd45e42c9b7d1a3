#include "KestCore/Engines/Docs/DocEngines.hpp"

#include "KestCore/Engines/Docs/Tools/GhostscriptEngine.hpp"
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"

namespace KestCore::DocEngines {

std::vector<ConversionEngineRef> all() {
    return {
        std::make_shared<PandocEngine>(),
        std::make_shared<GhostscriptEngine>(),
    };
}

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::DocEngines
