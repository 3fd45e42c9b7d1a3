#include "Kestrand/Start/KestrandApplication.hpp"

#include "Kestrand/Start/CommandLineMode.hpp"
#include "Kestrand/Start/SystemCLI.hpp"

#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Processes/LibraryMessages.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"
#include "KestCore/SystemKit/CLI/CLIParser.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/SystemKit/Feedback/StoredFilesNotice.hpp"
#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"

namespace Kestrand {

using namespace KestCore;

int KestrandApplication::main(int argc, char** argv, BackendMaker makeBackend) {
    // The update swap runs this program once it has quit; nothing else may load first.
    if (argc == 4 && argv[1] == UpdateInstall::swapCommand) return UpdateInstall::runSwap(argv[2], argv[3]);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    ProcessSafety::useUTF8CharacterType();
    ProcessSafety::ignoreBrokenPipes();
    const ProcessSafety::ClosedStreams closed = ProcessSafety::reopenClosedStandardStreams();
    const bool subcommand = !arguments.empty() && CLIParser::handles(arguments.front());
    const bool commandLine = subcommand || (!arguments.empty() && arguments.front().rfind("--", 0) == 0);
    // A conversion from the command line is over in moments, while dozens of
    // engines ask for the same few programs; the tray app and `watch` live on
    // and must see a program installed meanwhile, so only this run keeps answers.
    if (subcommand && arguments.front() == "convert") ProgramLocator::keepAnswersForThisRun();
    // Before the engines load: from here on no library speaks on its own.
    const int errFD = subcommand ? LibraryMessages::route(CLIParser::wantsJSON(arguments)) : 2;
    RecipeSetup::install();
    LegacyEngines::connect();
    SystemCLI::backend = SystemCLI::onFirstUse(makeBackend);

    if (commandLine) {
        // No window system is touched on this path: it runs over SSH and in CI.
        CLIInterrupt::install();
        CLIInterrupt::removeAbandonedFolders();
        int status = 0;
        if (subcommand) {
            StandardCLIOutput output(closed.output ? -1 : 1, errFD);
            status = CLIRunner::run(arguments, SystemCLI::backend, output);
            // The library this run opened may have had to be set aside: said here, since no card will.
            if (std::optional<std::string> notice = StoredFilesNotice::take()) output.err(*notice);
        } else {
            StandardCLIOutput output(closed.output ? -1 : 1, errFD);
            status = CommandLineMode::run(arguments, output);
        }
        CLIInterrupt::exitProcess(status);
    }
    return runApplicationMode(argc, argv);
}

} // namespace Kestrand
