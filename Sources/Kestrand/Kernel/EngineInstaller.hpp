#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace Kestrand::EngineInstaller {

// The installer name the script takes for a package on this processor, or none.
std::optional<std::string> installerName(const std::string& package, const std::string& arch);

// The processor name (uname's machine field), e.g. "x86_64" or "aarch64".
std::string machine();

// Runs the installer script for the package, attached to the terminal.
// `script` overrides where the script is looked for (tests).
void install(const std::string& package, const KestCore::CLIInstallProgressHandler& progress,
             const std::optional<std::filesystem::path>& script = std::nullopt);

} // namespace Kestrand::EngineInstaller
