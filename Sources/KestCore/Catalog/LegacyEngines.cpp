#include "KestCore/Catalog/LegacyEngines.hpp"

namespace KestCore::LegacyEngines {

std::vector<ConversionEngineRef> all(const FormatRegistry&) { return {}; }

std::vector<BatchEngineRef> batch(const FormatRegistry&) { return {}; }

} // namespace KestCore::LegacyEngines
