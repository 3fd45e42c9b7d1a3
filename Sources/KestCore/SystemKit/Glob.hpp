#pragma once
#include <string_view>

namespace KestCore::Glob {

// Whether a file name (last path component) matches one "--include" pattern:
// case-insensitive; a pattern without "*" or "?" names an extension (leading
// dot optional) or the whole name; "*" is any run, "?" one user-perceived
// character; no classes, no escapes. Used by the watch command and by the
// watch-folder engine.
bool match(std::string_view pattern, std::string_view name);

} // namespace KestCore::Glob
