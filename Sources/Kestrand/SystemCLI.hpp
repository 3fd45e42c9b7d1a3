#pragma once
#include "KestCore/SystemKit/CLIModel.hpp"

#include <memory>

namespace Kestrand::SystemCLI {

// Set once by the entry point before any command runs; read-only afterwards.
extern std::shared_ptr<const KestCore::CLIBackend> backend;

// The backend the program runs with. Until the kernel backend exists it lists
// the format table (no engine registered, so nothing reads or writes) and
// answers every other operation with the "no engines" message.
std::shared_ptr<const KestCore::CLIBackend> makeBackend();

} // namespace Kestrand::SystemCLI
