#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"

#include <memory>

namespace KestCore::DocEngines {

std::vector<ConversionEngineRef> all() {
    std::vector<ConversionEngineRef> engines;
    engines.push_back(std::make_shared<LibreOfficeEngine>());
    return engines;
}

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::DocEngines
