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

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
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

constexpr auto busDeadline = std::chrono::seconds(5);

// The socket of the address's first entry when it is "unix:path=" or "unix:abstract=";
// nothing for any other form, which is left to libdbus.
std::optional<std::string> busSocketName(const std::string& address) {
    const std::string entry = address.substr(0, address.find(';'));
    if (entry.rfind("unix:", 0) != 0) return std::nullopt;
    std::size_t at = 5;
    while (at < entry.size()) {
        const std::size_t end = std::min(entry.find(',', at), entry.size());
        const std::string pair = entry.substr(at, end - at);
        at = end + 1;
        const bool abstract = pair.rfind("abstract=", 0) == 0;
        if (!abstract && pair.rfind("path=", 0) != 0) continue;
        std::string name = abstract ? std::string(1, '\0') : std::string();
        const std::string value = pair.substr(pair.find('=') + 1);
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
                name += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else name += value[i];
        }
        return name;
    }
    return std::nullopt;
}

// True when the bus takes the connection and gives no first answer of its handshake
// before the deadline: a stopped or hung daemon. One that refuses, or is missing,
// fails libdbus at once on its own.
bool busIsSilent(const std::string& socketName) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (socketName.size() >= sizeof where.sun_path) return false;
    socketName.copy(where.sun_path, socketName.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName.size() +
                                               (socketName.front() == '\0' ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const auto end = std::chrono::steady_clock::now() + busDeadline;
    const auto left = [&end] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    };
    bool silent = false;
    // A daemon that stopped taking connections fills its backlog: a blocking connect would wait there.
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        silent = error == EAGAIN && left() <= 0;
        if (error != EAGAIN || silent) {
            ::close(fd);
            return silent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The handshake's first line, asking for the mechanisms: any answer will do.
    static constexpr char ask[] = "\0AUTH\r\n";
    if (::send(fd, ask, sizeof ask - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof ask - 1)) {
        pollfd answer{fd, POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&answer, 1, static_cast<int>(std::max<long long>(left(), 0)))) < 0 && errno == EINTR) {
        }
        silent = ready == 0;
    }
    ::close(fd);
    return silent;
}

// A bus that takes the connection and never answers holds libdbus's handshake for ever, and
// with it every start, one handing its files over included: such a bus counts as none, and
// the application runs alone. Set before any thread starts.
void keepSilentSessionBusAway() {
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string address = named && *named ? named : "unix:path=" + std::string(runtime ? runtime : "") + "/bus";
    const std::optional<std::string> socketName = busSocketName(address);
    if (socketName && !socketName->empty() && busIsSilent(*socketName))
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
    keepSilentSessionBusAway();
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
