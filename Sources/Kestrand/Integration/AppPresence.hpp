#pragma once
// Whether the program opens when the user logs in: an XDG autostart entry of
// ours in the user's configuration folder. Qt-free; any thread.
#include <filesystem>
#include <string>

namespace Kestrand::AppPresence {

enum class LoginStatus { enabled, notRegistered, notFound };

// $XDG_CONFIG_HOME/autostart/<application id>.desktop.
std::filesystem::path autostartFile();

// The entry that starts `executable` (an absolute path) at login. Throws
// FileError when the path holds a control character.
std::string autostartEntry(const std::filesystem::path& executable);

// Writes the entry for the running program (whole, through a temporary
// file), or removes it. Throws FileError with the system's description.
void setLaunchAtLogin(bool on);

// An entry present and not hidden is enabled; none is not registered; one
// that cannot be read is not found.
LoginStatus loginStatus();

} // namespace Kestrand::AppPresence
