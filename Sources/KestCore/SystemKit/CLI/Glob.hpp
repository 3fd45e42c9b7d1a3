#pragma once
#include <string_view>

namespace KestCore::Glob {

// Whether a file name (last path component) matches one "--include" pattern:
// case-insensitive; a pattern without "*" or "?" names an extension (leading
// dot optional) or the whole name; "*" is any run, "?" one user-perceived
// character; no classes, no escapes. Used by the command line's convert and
// watch; watch-folder rules use fnmatch patterns instead.
bool match(std::string_view pattern, std::string_view name);

} // namespace KestCore::Glob
