#pragma once
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <string>
#include <vector>

// The first, simpler command line: lists the quick actions and runs one on
// files, one run after another, without the job queue.
namespace Kestrand::CommandLineMode {

// The arguments without the program name. 0 success, 1 a run failed, 2 usage.
int run(const std::vector<std::string>& arguments, KestCore::CLIOutput& output);

} // namespace Kestrand::CommandLineMode
