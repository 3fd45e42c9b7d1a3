#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <vector>

// The media, subtitle and speech engines, and the join and slideshow batches.
namespace KestCore::MediaEngines {

// In registration order; the order is part of the behaviour (engine index).
std::vector<ConversionEngineRef> all();
std::vector<BatchEngineRef> batch();

} // namespace KestCore::MediaEngines
