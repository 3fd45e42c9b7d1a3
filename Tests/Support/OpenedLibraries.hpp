#pragma once
// What shared libraries a run of the built Kestrand maps, as strace sees it.
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace KestTest {

// The shared libraries the program opened, as strace saw them (successful
// opens only), its threads included and the programs it started left out.
// `arguments` are shell words, run in `home`, which is also its HOME.
inline std::vector<std::string> openedLibraries(const TempFolder& home, const std::string& arguments) {
    namespace fs = std::filesystem;
    const fs::path log = home / "opens.log";
    runShell("cd '" + home.path().string() + "' && HOME='" + home.path().string() +
             "' strace -f -qq -e trace=openat,open,execve -o '" + log.string() + "' '" + KEST_PROGRAM + "' " +
             arguments + " >/dev/null 2>&1");
    std::vector<std::pair<std::string, std::string>> calls; // pid, call
    std::istringstream lines(readText(log));
    for (std::string line; std::getline(lines, line);)
        if (const auto space = line.find(' '); space != std::string::npos)
            calls.emplace_back(line.substr(0, space), line.substr(space + 1));
    std::set<std::string> children;
    for (const auto& [pid, call] : calls)
        if (!calls.empty() && pid != calls.front().first && call.find("execve(") != std::string::npos)
            children.insert(pid);
    std::vector<std::string> found;
    for (const auto& [pid, call] : calls) {
        const auto open = call.find('"'), close = call.find('"', open + 1);
        if (children.count(pid) || call.find("open") == std::string::npos || open == std::string::npos ||
            close == std::string::npos || call.find("= -1") != std::string::npos)
            continue;
        const std::string file = fs::path(call.substr(open + 1, close - open - 1)).filename().string();
        if (file.find(".so") != std::string::npos) found.push_back(file);
    }
    return found;
}

// Whether one of `libraries` is `name` (a file name's start).
inline bool openedLibrary(const std::vector<std::string>& libraries, const std::string& name) {
    return std::any_of(libraries.begin(), libraries.end(),
                       [&](const std::string& l) { return l.rfind(name, 0) == 0; });
}

} // namespace KestTest
