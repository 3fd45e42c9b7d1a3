// Stand-ins until the application and the older action command line exist.
#include "Kestrand/KestrandApplication.hpp"

#include "KestCore/SystemKit/CLI/CLIParser.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/Texts/L10n.hpp"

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

int runOlderCommandLine(const std::vector<std::string>& arguments) {
    StandardCLIOutput output;
    output.err("Kestrand: " + L10n::t("cli.err.unknownCommand", arguments.front()));
    output.err(CLIParser::help(std::nullopt));
    return 2;
}

} // namespace Kestrand
