#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <vector>

// The document engines, and the document archive batch.
namespace KestCore::DocEngines {

// In registration order; the order is part of the behaviour (engine index).
// Every call yields the same engines.
std::vector<ConversionEngineRef> all();
// The same list; with the flag the office-suite engine is replaced in its
// place by a copy that is the preferred one.
std::vector<ConversionEngineRef> all(bool preferLibreOffice);
std::vector<BatchEngineRef> batch();

} // namespace KestCore::DocEngines
