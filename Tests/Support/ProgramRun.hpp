#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace KestTest {

// The built Kestrand, started with LANGUAGE=en and no DISPLAY.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1; // read ends, or -1
};

// `closedOut` gives it a standard output whose reader is already gone.
Child startProgram(const std::vector<std::string>& arguments, bool closedOut = false);

// Reads to the end and closes the descriptor.
std::string readAll(int fd);

// The raw wait status.
int waitFor(const Child& child);

struct ProgramResult {
    int exit = -1; // -1 when ended by a signal
    std::string out, err;
};

// Runs the built Kestrand to its end through the core process runner, with
// LANGUAGE=en, no display and `environment` on top, in `folder` (absent:
// ours); `before` goes in front of it (a wrapper such as setpriv).
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder = {},
                         std::vector<std::pair<std::string, std::string>> environment = {},
                         const std::vector<std::string>& before = {});

} // namespace KestTest
