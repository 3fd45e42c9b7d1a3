#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <vector>

// The document engines, and the document archive batch.
namespace KestCore::DocEngines {

// In registration order; the order is part of the behaviour (engine index).
std::vector<ConversionEngineRef> all();
std::vector<BatchEngineRef> batch();

} // namespace KestCore::DocEngines
