#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <memory>

namespace Kestrand::SystemCLI {

// Set once by the entry point before any command runs; read-only afterwards.
extern std::shared_ptr<const KestCore::CLIBackend> backend;

// The backend the program runs with: the standard engines and the user's library,
// built when a command first needs them.
std::shared_ptr<const KestCore::CLIBackend> makeBackend();

} // namespace Kestrand::SystemCLI
