/*
 * Adjusts process-wide state: how SIGPIPE is handled, the character type, descriptors 0 to 2, and
 * what happens to a helper when its parent ends. The functions are independent except for
 * parentEntry() and endWithParent(), which share one environment variable. The starter writes its
 * process id there, and the helper reads it back to learn whose end it must follow.
 */
#include "KestCore/Platform/Processes/ProcessSafety.hpp"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

ClosedStreams reopenClosedStandardStreams() {
    ClosedStreams closed;
    bool* flags[] = {&closed.input, &closed.output, &closed.error};
    // Going upwards matters: when 2 is tested, 0 and 1 are already open, so 2 is the lowest free
    // descriptor.
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[fd] = true;
        // open() answers the lowest free descriptor, which is this one.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return closed;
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
        // Only a whole positive number counts: "12x" stops before the end, and getppid()'s answer
        // stays.
        if (auto [at, error] = std::from_chars(named, end, value); error == std::errc() && at == end && value > 0)
            parent = value;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Gone before the request took hold: we were handed to another process already.
    if (::getppid() != parent) ::_exit(1);
}

} // namespace KestCore::ProcessSafety
