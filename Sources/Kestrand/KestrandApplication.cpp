/*
 * Starts the program and picks between a command-line run and the windowed application from the
 * first argument. Process-wide settings and the shared system backend are put in place first,
 * because the subcommand runner is handed that backend. Anything that is not a command-line
 * request falls through to application mode with the untouched argc and argv.
 */
#include "Kestrand/KestrandApplication.hpp"

#include "Kestrand/SystemCLI.hpp"

#include "KestCore/Platform/ProcessSafety.hpp"
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"
#include "KestCore/SystemKit/CLI/CLIParser.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"

namespace Kestrand {

using namespace KestCore;

int KestrandApplication::main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    ProcessSafety::useUTF8CharacterType();
    ProcessSafety::ignoreBrokenPipes();
    SystemCLI::backend = SystemCLI::makeBackend();

    if (!arguments.empty()) {
        const std::string& first = arguments.front();
        const bool subcommand = CLIParser::handles(first);
        // Searching from position 0 can match only at the start, so "--list" takes this path while
        // "-l" or a file path does not.
        if (subcommand || first.rfind("--", 0) == 0) {
            // No window system is touched on this path: it runs over SSH and in CI.
            CLIInterrupt::install();
            CLIInterrupt::removeAbandonedFolders();
            int status = 0;
            if (subcommand) {
                StandardCLIOutput output;
                status = CLIRunner::run(arguments, SystemCLI::backend, output);
            } else {
                status = runOlderCommandLine(arguments);
            }
            CLIInterrupt::exitProcess(status);
        }
    }
    return runApplicationMode(argc, argv);
}

} // namespace Kestrand
