#pragma once
#include <string>
#include <sys/types.h>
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

ProgramResult runProgram(const std::vector<std::string>& arguments);

} // namespace KestTest
