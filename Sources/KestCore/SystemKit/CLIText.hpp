#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::CLIText {

// The text of a "cli." key in the current language, arguments put in.
std::string t(std::string_view key, const std::vector<std::string>& args = {});

} // namespace KestCore::CLIText
