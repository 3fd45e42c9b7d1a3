#include "Kestrand/Start/SystemCLI.hpp"

namespace Kestrand::SystemCLI {

std::shared_ptr<const KestCore::CLIBackend> backend;

} // namespace Kestrand::SystemCLI
