#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <memory>

namespace Kestrand::SystemCLI {

// Set once by the entry point before any command runs; read-only afterwards.
extern std::shared_ptr<const KestCore::CLIBackend> backend;

// A backend made by `make` when a command first asks it something: `--version`
// and `--help` never do.
std::shared_ptr<const KestCore::CLIBackend> onFirstUse(std::shared_ptr<const KestCore::CLIBackend> (*make)());

} // namespace Kestrand::SystemCLI
