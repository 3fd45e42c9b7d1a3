#pragma once
#include <functional>
#include <string>
#include <vector>

namespace KestCore::PreferredLanguages {

// Reads one environment variable; nullptr when unset.
using Environment = std::function<const char*(const char*)>;

// The user's preferred language tags, most preferred first: each entry of LANGUAGE (a colon
// list), then the locale that governs messages (LC_ALL, else LC_MESSAGES, else LANG).
// ".codeset" and "@modifier" are cut off, so "ko_KR.UTF-8" gives "ko_KR" and "C.UTF-8" "C".
std::vector<std::string> fromEnvironment(const Environment& environment);
// The same for the process environment.
std::vector<std::string> current();

} // namespace KestCore::PreferredLanguages
