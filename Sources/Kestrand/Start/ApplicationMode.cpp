// Application mode's start: everything that can be decided without Qt is
// decided here, so that a machine without a display answers at once and the
// Qt module is opened only when a window can appear.
#include "Kestrand/Start/AppModule.hpp"
#include "Kestrand/Start/KestrandApplication.hpp"
#include "Kestrand/Start/SessionKind.hpp"

#include "KestCore/Platform/Processes/ModuleLoader.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/SystemKit/CLI/CLIParser.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <cstdlib>
#include <filesystem>

namespace Kestrand {

using namespace KestCore;

int runApplicationMode(int argc, char** argv) {
    StandardCLIOutput output;
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    const std::optional<AppRequest> request = parseAppRequest(words, folder);
    // Words that are neither files nor the file-manager form stay an unknown command.
    if (!request) std::exit(CLIRunner::run(words, nullptr, output));

    const SessionEnvironment environment = currentSessionEnvironment();
    const SessionKind session = decideSession(environment);
    if (session == SessionKind::none) {
        output.err(L10n::t("shell.noDisplay"));
        std::exit(1);
    }
    const std::string platform = qtPlatformFor(session, environment);
    if (!platform.empty()) ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    try {
        const auto entry =
            reinterpret_cast<AppModule::Entry>(ModuleLoader::symbol(AppModule::fileName, AppModule::entryName));
        std::exit(entry(argc, argv, AppLaunch{session, *request}));
    } catch (const UserError& failure) {
        output.err(failure.what());
        std::exit(1);
    }
}

} // namespace Kestrand
