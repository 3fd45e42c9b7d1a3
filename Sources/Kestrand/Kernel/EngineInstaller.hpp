#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KestCore {
class MainQueue;
}

namespace Kestrand::EngineInstaller {

// The installer name the script takes for a package on this processor, or none.
std::optional<std::string> installerName(const std::string& package, const std::string& arch);

// The processor name (uname's machine field), e.g. "x86_64" or "aarch64".
std::string machine();

// Runs the installer script for the package, attached to the terminal.
// `script` overrides where the script is looked for (tests).
void install(const std::string& package, const KestCore::CLIInstallProgressHandler& progress,
             const std::optional<std::filesystem::path>& script = std::nullopt);

// The installer script, `script` when given (tests); none when it is missing.
std::optional<std::filesystem::path> scriptFile(const std::optional<std::filesystem::path>& script = std::nullopt);

// The window's form: the script runs with exactly [script, installer] on a
// worker thread, without a terminal (it asks for the administrator password
// itself), its output dropped, and detached, so that quitting never stops a
// package installation halfway. `done` hears on `main` whether it worked.
// Only for names installerName accepts: anything else is not started and
// answers false.
void installInBackground(const std::string& tool, const std::filesystem::path& script,
                         std::shared_ptr<KestCore::MainQueue> main, std::function<void(bool)> done);

} // namespace Kestrand::EngineInstaller
