#include "KestCore/Engines/Visual/VisualEngines.hpp"

namespace KestCore::VisualEngines {

std::vector<ConversionEngineRef> all() { return {}; }

std::vector<BatchEngineRef> batch() { return {}; }

} // namespace KestCore::VisualEngines
