#include "Kestrand/Start/SystemCLI.hpp"

#include "Kestrand/Kernel/KernelCLIBackend.hpp"

namespace Kestrand::SystemCLI {

std::shared_ptr<const KestCore::CLIBackend> backend;

std::shared_ptr<const KestCore::CLIBackend> makeBackend() { return KernelCLIBackend::standard(); }

} // namespace Kestrand::SystemCLI
