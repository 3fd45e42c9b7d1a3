#pragma once
#include <filesystem>

namespace KestCore::Paths {

namespace fs = std::filesystem;

// The user's home folder ($HOME, else the password database).
fs::path home();
// ${XDG_DATA_HOME:-~/.local/share} and ${XDG_CONFIG_HOME:-~/.config}.
fs::path dataHome();
fs::path configHome();
// ${XDG_DATA_HOME:-~/.local/share}/Kestrand: settings, library, history, Engines/.
fs::path applicationFolder();
// ${XDG_CACHE_HOME:-~/.cache}/Kestrand: job work folders.
fs::path cacheFolder();
// The XDG download folder (user-dirs.dirs), else ~/Downloads.
fs::path downloadsFolder();
// applicationFolder()/Engines: outside programs placed by hand.
fs::path enginesFolder();
// The folder of the running executable (from /proc/self/exe).
fs::path executableFolder();

// Shows a path with the home folder written as "~".
std::string abbreviated(const fs::path& path);
// Expands a leading "~", "~/" or "~user" to that home folder (an unknown user stays as written).
fs::path expandTilde(const std::string& text);

// The extension without its dot, lower-cased; "" when there is none.
std::string lowerExtension(const fs::path& path);

} // namespace KestCore::Paths
