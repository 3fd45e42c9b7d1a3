/*
 * Expands the option record definitions for the ring sizes in one translation unit.
 */
#include "KestCore/MenuKit/Geometry/RingMetrics.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

namespace KestCore::MenuKit {

KEST_DEFINE_OPTION_RECORD(RingMetrics)

} // namespace KestCore::MenuKit
