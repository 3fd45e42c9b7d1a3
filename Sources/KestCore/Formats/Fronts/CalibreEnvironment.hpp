#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace KestCore {

// What every run of the e-book converter gets: a configuration, temporary
// and home folder inside its own scratch folder, so that no run reads or
// writes the user's settings and two runs never share files. Makes the
// configuration folder.
std::vector<std::pair<std::string, std::string>> calibreEnvironment(const std::filesystem::path& scratch);

} // namespace KestCore
