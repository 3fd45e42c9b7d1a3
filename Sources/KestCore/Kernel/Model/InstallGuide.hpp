#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace KestCore::InstallGuide {

// The Engines folder as users see it ("~/.local/share/Kestrand/Engines").
std::string enginesFolderPath();

// The Korean install hint for a tool or package name (exact, case-sensitive).
std::optional<std::string> how(std::string_view tool);

// The message with the package's hint appended, at most once.
std::string decorate(std::string_view message, std::string_view package);

// The Debian package that installs a tool, for keys whose hint names one.
std::optional<std::string> debianPackage(std::string_view tool);

} // namespace KestCore::InstallGuide
