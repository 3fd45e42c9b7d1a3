#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/RecordCodec.hpp"

namespace KestCore {

KEST_DEFINE_OPTION_RECORD(PresetOptions)

} // namespace KestCore
