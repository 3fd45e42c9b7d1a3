#include "KestCore/Engines/Docs/DocEngines.hpp"

#include "KestCore/Engines/Docs/Tools/GhostscriptEngine.hpp"
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"

namespace KestCore::DocEngines {

// Made once, so every registry shares the same engines.
std::vector<ConversionEngineRef> all() {
    static const std::vector<ConversionEngineRef> list{
        std::make_shared<PandocEngine>(),
        std::make_shared<GhostscriptEngine>(),
    };
    return list;
}

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::DocEngines
