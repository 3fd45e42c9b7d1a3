/*
 * Guards a process against closed pipes, non-UTF-8 locales and a vanished parent. parentEntry and
 * endWithParent share one environment variable across two processes: the starter writes its pid,
 * the helper reads it back.
 */
#include "KestCore/Platform/ProcessSafety.hpp"

#include <charconv>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>

namespace KestCore::ProcessSafety {

void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void useUTF8CharacterType() {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

namespace {
constexpr const char* parentVariable = "KESTRAND_PARENT_PID";
}

std::pair<std::string, std::string> parentEntry() { return {parentVariable, std::to_string(::getpid())}; }

void endWithParent() {
    pid_t parent = ::getppid();
    if (const char* named = std::getenv(parentVariable)) {
        pid_t value = 0;
        const char* end = named + std::strlen(named);
        // The whole text must be a positive number: "412" is taken, while "412x", "0" or an empty
        // value leave the parent found by getppid.
        if (auto [at, error] = std::from_chars(named, end, value); error == std::errc() && at == end && value > 0)
            parent = value;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Gone before the request took hold: we were handed to another process already.
    if (::getppid() != parent) ::_exit(1);
}

} // namespace KestCore::ProcessSafety
