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
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Kestrand {

using namespace KestCore;

namespace {

// Asked for a session bus that nobody named, libdbus starts one of its own
// through dbus-launch, and that bus outlives the application. The bus the
// session names, or the user's own at $XDG_RUNTIME_DIR/bus, serves as ever;
// without either the application runs alone. Set before any thread starts.
void keepSessionBusFromLaunching() {
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (named && *named) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string bus = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid()) return;
    }
    // An address of no transport: every connection fails at once, none is launched.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace

int runApplicationMode(int argc, char** argv) {
    StandardCLIOutput output;
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    const std::optional<AppRequest> request = parseAppRequest(words, folder);
    if (!request) {
        // "Kestrand photo.png" with a typo: the file is missing, not the command.
        if (const auto missing = missingAppFile(words, folder)) {
            output.err(L10n::t("cli.err.missingFile", *missing));
            std::exit(CLIExit::usage);
        }
        // Words that are neither files nor the file-manager form stay an unknown command.
        std::exit(CLIRunner::run(words, nullptr, output));
    }

    const SessionEnvironment environment = currentSessionEnvironment();
    const SessionKind session = decideSession(environment);
    if (session == SessionKind::none) {
        output.err(L10n::t("shell.noDisplay"));
        std::exit(1);
    }
    const std::string platform = qtPlatformFor(session, environment);
    if (!platform.empty()) ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    keepSessionBusFromLaunching();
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
