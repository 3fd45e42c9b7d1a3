#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"

namespace KestCore {

EngineStatus EngineStatus::missing(std::string_view package, std::string_view reason) {
    return {false, InstallGuide::decorate(reason, package), std::string(package)};
}

} // namespace KestCore
