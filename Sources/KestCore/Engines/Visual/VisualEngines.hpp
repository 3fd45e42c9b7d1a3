#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <vector>

// The image, PDF, WebP and metadata engines, and the merge batches.
namespace KestCore::VisualEngines {

// In registration order; the order is part of the behaviour (engine index).
std::vector<ConversionEngineRef> all();
std::vector<BatchEngineRef> batch();

} // namespace KestCore::VisualEngines
