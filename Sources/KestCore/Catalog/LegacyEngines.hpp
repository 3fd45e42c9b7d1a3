#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"

#include <vector>

// The recipe catalogue offered as engines (ids begin with "legacy.").
namespace KestCore::LegacyEngines {

std::vector<ConversionEngineRef> all(const FormatRegistry& registry);
std::vector<BatchEngineRef> batch(const FormatRegistry& registry);

} // namespace KestCore::LegacyEngines
