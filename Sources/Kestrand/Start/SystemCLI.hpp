#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <memory>

namespace Kestrand::SystemCLI {

// Set once by the entry point before any command runs; read-only afterwards.
extern std::shared_ptr<const KestCore::CLIBackend> backend;

} // namespace Kestrand::SystemCLI
