#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

namespace KestCore {

KEST_DEFINE_OPTION_RECORD(PresetOptions)

} // namespace KestCore
