#pragma once
#include "KestCore/Kernel/EngineRegistry.hpp"

#include <memory>
#include <string>
#include <vector>

namespace KestCore::EngineCatalog {

// Visual, then media, then document engines.
std::vector<ConversionEngineRef> conversion();
std::vector<BatchEngineRef> batch();

// A new registry: the family engines, then the recipe engines; batch
// engines likewise, recipe batches last. Also ignores broken pipes.
std::shared_ptr<EngineRegistry> standard(std::vector<std::string> priorityOrder = EngineRegistry::defaultPriorityOrder());

} // namespace KestCore::EngineCatalog
