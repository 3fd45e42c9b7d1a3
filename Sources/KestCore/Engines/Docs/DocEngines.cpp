#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"

#include <memory>

namespace KestCore::DocEngines {

// Made once: the catalog hands out the same engines on every call.
std::vector<ConversionEngineRef> all() {
    static const std::vector<ConversionEngineRef> list = [] {
        std::vector<ConversionEngineRef> engines;
        engines.push_back(std::make_shared<const LibreOfficeEngine>());
        return engines;
    }();
    return list;
}

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::DocEngines
