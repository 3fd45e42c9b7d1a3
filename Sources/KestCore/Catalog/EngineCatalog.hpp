#pragma once
#include "KestCore/Kernel/Model/EngineRegistry.hpp"

#include <memory>
#include <string>
#include <vector>

namespace KestCore::EngineCatalog {

// Visual, then media, then document engines.
std::vector<ConversionEngineRef> conversion();
std::vector<BatchEngineRef> batch();

// A new registry: the family engines, then the recipe engines; batch
// engines likewise, recipe batches last. Also ignores broken pipes.
std::shared_ptr<EngineRegistry>
standard(std::vector<std::string> priorityOrder = EngineRegistry::defaultPriorityOrder());

// A registry of the recipe engines alone.
std::shared_ptr<EngineRegistry> withLegacyEngines(std::vector<std::string> priorityOrder);

} // namespace KestCore::EngineCatalog
