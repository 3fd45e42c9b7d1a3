#pragma once
#include <string>
#include <vector>

namespace Kestrand {

// The program's entry: command-line mode or application mode, chosen from the
// first argument alone.
struct KestrandApplication {
    static int main(int argc, char** argv);
};

// Filled by the application issues: the tray application's event loop.
int runApplicationMode(int argc, char** argv);

} // namespace Kestrand
