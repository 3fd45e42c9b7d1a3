#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::CLIParser {

inline constexpr std::array<std::string_view, 6> subcommands{"convert", "watch",   "formats",
                                                             "presets", "engines", "help"};

// True for the first words that belong to the subcommand command line.
bool handles(std::string_view word);
// Words without the program name; relative paths resolve against `cwd`.
// Throws CLIUsageError only.
CLICommand parse(const std::vector<std::string>& words, const fs::path& cwd);
// Whether the words ask for JSON lines ("--json" before any "--"), also when
// they cannot be parsed: a usage error is then written as a JSON line too.
bool wantsJSON(const std::vector<std::string>& words);
// The help text of a topic (no line feed at the end).
std::string help(const std::optional<std::string>& topic);
// "~" and "~user" expanded, made absolute against `cwd`, "." and ".." removed
// textually; the file system is not consulted.
fs::path resolvePath(const std::string& text, const fs::path& cwd);

} // namespace KestCore::CLIParser
