// Stand-in until the application exists.
#include "Kestrand/KestrandApplication.hpp"

#include "KestCore/SystemKit/CLI/CLIParser.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"

#include <cstdlib>

namespace Kestrand {

using namespace KestCore;

int runApplicationMode(int argc, char** argv) {
    StandardCLIOutput output;
    if (argc <= 1) {
        output.out(CLIParser::help(std::nullopt));
        std::exit(0);
    }
    // Without the application, any other first word is an unknown command.
    std::exit(CLIRunner::run(std::vector<std::string>(argv + 1, argv + argc), nullptr, output));
}

} // namespace Kestrand
