#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Kestrand {

// The program's entry: command-line mode or application mode, chosen from the
// first argument alone. The caller names the conversion backend, which sits in
// a folder above this one.
struct KestrandApplication {
    using BackendMaker = std::shared_ptr<const KestCore::CLIBackend> (*)();
    static int main(int argc, char** argv, BackendMaker makeBackend);
};

// Filled by the application issues: the tray application's event loop.
int runApplicationMode(int argc, char** argv);

} // namespace Kestrand
