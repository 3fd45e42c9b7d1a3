#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Processes/ProcessGuard.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

extern char** environ;

namespace KestCore {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Child-side descriptors are moved above 2 so that a dup2 onto 0, 1 or 2 is
// never a no-op that keeps the close-on-exec flag (a parent with stdin closed
// would otherwise get a pipe at 0).
Fd aboveStandardStreams(Fd fd) {
    if (!fd || fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fd;
    return Fd(moved);
}

struct Pipe {
    Fd ours;
    Fd theirs;
};

Pipe makePipe(bool weRead) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        int error = errno;
        throw ProcessStartError(std::string("pipe: ") + std::strerror(error), error);
    }
    Fd readEnd(fds[0]), writeEnd(fds[1]);
    Pipe pipe;
    pipe.ours = weRead ? std::move(readEnd) : std::move(writeEnd);
    pipe.theirs = aboveStandardStreams(weRead ? std::move(writeEnd) : std::move(readEnd));
    ::fcntl(pipe.ours.get(), F_SETFL, ::fcntl(pipe.ours.get(), F_GETFL) | O_NONBLOCK);
    return pipe;
}

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// True while a process other than the (already exited) leader is in the
// group. A leader that is still a zombie keeps `kill(-group, 0)` succeeding,
// so the members are found in /proc instead; this runs only during a stop.
bool groupHasOtherMembers(pid_t group, pid_t leader) {
    DIR* folder = ::opendir("/proc");
    if (!folder) return false;
    bool found = false;
    while (dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        pid_t pid = 0;
        auto [end, error] = std::from_chars(name, name + std::strlen(name), pid);
        if (error != std::errc() || *end != '\0' || pid == leader) continue;
        std::string path = std::string("/proc/") + name + "/stat";
        Fd stat(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!stat) continue;
        char buffer[512];
        ssize_t n = ::read(stat.get(), buffer, sizeof buffer - 1);
        if (n <= 0) continue;
        std::string_view text(buffer, static_cast<size_t>(n));
        size_t close = text.rfind(')');
        if (close == std::string_view::npos || close + 2 >= text.size()) continue;
        // After the command: " S ppid pgrp ..."
        std::string_view rest = text.substr(close + 2);
        char state = rest[0];
        if (state == 'Z' || state == 'X') continue;
        size_t first = rest.find(' ');
        size_t second = first == std::string_view::npos ? first : rest.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        pid_t memberGroup = 0;
        std::from_chars(rest.data() + second + 1, rest.data() + rest.size(), memberGroup);
        if (memberGroup == group) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

// One pipe from the child, with what it keeps and its line splitting.
struct Reader {
    const ProcessStream* policy = nullptr;
    Fd fd;
    std::string* kept = nullptr;
    std::string pending;
    bool overflowed = false;

    void take(const char* data, size_t n) {
        const ProcessStream& p = *policy;
        if (p.stopPastLimit && n > p.limit - std::min(p.limit, kept->size())) overflowed = true;
        switch (p.keep) {
        case ProcessStream::Keep::head:
            if (kept->size() < p.limit) kept->append(data, std::min(n, p.limit - kept->size()));
            break;
        case ProcessStream::Keep::headWholeChunks:
            if (kept->size() < p.limit) kept->append(data, n);
            break;
        case ProcessStream::Keep::tail: {
            kept->append(data, n);
            size_t trimTo = p.trimTo == 0 ? p.limit : std::min(p.trimTo, p.limit);
            if (kept->size() > p.limit) kept->erase(0, kept->size() - trimTo);
            break;
        }
        }
        if (p.onBytes) p.onBytes(std::string_view(data, n));
        if (!p.onLine) return;
        size_t scanFrom = pending.size();
        pending.append(data, n);
        size_t start = 0;
        for (size_t i = scanFrom; i < pending.size(); ++i) {
            char c = pending[i];
            if (c != '\r' && c != '\n') continue;
            if (i > start) p.onLine(std::string_view(pending).substr(start, i - start));
            start = i + 1;
        }
        pending.erase(0, start);
        while (pending.size() > p.lineLimit) {
            p.onLine(std::string_view(pending).substr(0, p.lineLimit));
            pending.erase(0, p.lineLimit);
        }
    }

    void finish() {
        if (policy && policy->onLine && !pending.empty()) policy->onLine(pending);
        pending.clear();
    }
};

Fd openOutputFile(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        int error = errno;
        throw ProcessOutputFileError(FileIO::describe(path, error), error);
    }
    return aboveStandardStreams(std::move(fd));
}

// What the child does between its start and the exec. It shares our memory
// (a vfork-like start, so the parent is held until the exec), so it only
// calls the kernel: no allocation, no lock, no handler of ours.
struct ChildPlan {
    static constexpr int keep = -1;       // the stream stays as it is
    static constexpr int nullDevice = -2; // the stream opens the null device
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* environment = nullptr;
    const char* workingFolder = nullptr;
    int streams[3] = {keep, keep, keep};
    bool newGroup = true;
    bool newSession = false; // detached: a session (and group) of its own, not ended with us
    bool isolate = false;
    pid_t parent = 0;
    char userMap[32] = {};
    char groupMap[32] = {};
    int error = 0; // written by the child when it fails before the exec
    int guardFd = -1;        // the guard's pipe: the child names its own group there
    bool guardNamed = false; // written by the child once it has
};

#define KEST_CHILD_SIDE __attribute__((no_sanitize("address", "thread", "undefined")))

KEST_CHILD_SIDE long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    return ::syscall(number, a, b, c, d);
}

template <typename T> KEST_CHILD_SIDE long word(T value) {
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<long>(value);
    else return static_cast<long>(value);
}

KEST_CHILD_SIDE bool writeWhole(const char* path, const char* text) {
    long fd = sys(SYS_openat, AT_FDCWD, word(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    long length = 0;
    while (text[length]) ++length;
    bool done = sys(SYS_write, fd, word(text), length) == length;
    sys(SYS_close, fd);
    return done;
}

// A network namespace of our own where we may make one: as root directly,
// otherwise inside a user namespace of our own that maps our ids onto
// themselves. Without either the child runs with the network as before.
KEST_CHILD_SIDE bool leaveNetwork(const ChildPlan& plan) {
    if (sys(SYS_unshare, CLONE_NEWNET) != 0) {
        // Without /proc the ids could not be mapped, and an unmapped child could make no file.
        if (sys(SYS_faccessat, AT_FDCWD, word("/proc/self/uid_map"), F_OK) != 0) return true;
        if (sys(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNET) != 0) return true;
        if (!writeWhole("/proc/self/setgroups", "deny") || !writeWhole("/proc/self/uid_map", plan.userMap) ||
            !writeWhole("/proc/self/gid_map", plan.groupMap))
            return false;
    }
    // Its own loopback up, so a program that talks to itself still can.
    long fd = sys(SYS_socket, AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ifreq request{};
        request.ifr_name[0] = 'l';
        request.ifr_name[1] = 'o';
        if (sys(SYS_ioctl, fd, SIOCGIFFLAGS, word(&request)) == 0) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            sys(SYS_ioctl, fd, SIOCSIFFLAGS, word(&request));
        }
        sys(SYS_close, fd);
    }
    return true;
}

struct KernelSignalAction { // the kernel's layout; all zero is SIG_DFL everywhere
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

[[noreturn]] KEST_CHILD_SIDE void childFails(ChildPlan& plan) {
    plan.error = errno ? errno : ECHILD;
    sys(SYS_exit_group, 127);
    __builtin_unreachable();
}

KEST_CHILD_SIDE int childMain(void* argument) {
    ChildPlan& plan = *static_cast<ChildPlan*>(argument);
    // Our handlers must not run here; SIGPIPE goes back to its default.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        KernelSignalAction old{};
        if (sys(SYS_rt_sigaction, signal, 0, word(&old), NSIG / 8) != 0) continue;
        if (old.handler == reinterpret_cast<void*>(SIG_DFL)) continue;
        if (old.handler == reinterpret_cast<void*>(SIG_IGN) && signal != SIGPIPE) continue;
        KernelSignalAction reset{};
        sys(SYS_rt_sigaction, signal, word(&reset), 0, NSIG / 8);
    }
    if (plan.newSession && sys(SYS_setsid) < 0) childFails(plan);
    if (plan.newGroup && !plan.newSession && sys(SYS_setpgid, 0, 0) != 0) childFails(plan);
    if (plan.newGroup && plan.guardFd >= 0) {
        // A guard that has just died leaves a pipe without reader: its SIGPIPE must not end us.
        KernelSignalAction ignore{};
        ignore.handler = reinterpret_cast<void*>(SIG_IGN);
        sys(SYS_rt_sigaction, SIGPIPE, word(&ignore), 0, NSIG / 8);
        int record = static_cast<int>(sys(SYS_getpid));
        if (sys(SYS_write, plan.guardFd, word(&record), sizeof record) == sizeof record) plan.guardNamed = true;
        // Every signal is blocked here, and a blocked signal is never ignored: the write's SIGPIPE
        // waits, and would end the program once the mask opens. It is taken now.
        unsigned long pipeOnly = 1UL << (SIGPIPE - 1);
        timespec now{};
        sys(SYS_rt_sigtimedwait, word(&pipeOnly), 0, word(&now), NSIG / 8);
        KernelSignalAction reset{};
        sys(SYS_rt_sigaction, SIGPIPE, word(&reset), 0, NSIG / 8);
    }
    for (int target = 0; target < 3; ++target) {
        int from = plan.streams[target];
        if (from == ChildPlan::keep) continue;
        if (from == ChildPlan::nullDevice) {
            long opened = sys(SYS_openat, AT_FDCWD, word("/dev/null"), target == 0 ? O_RDONLY : O_WRONLY);
            if (opened < 0) childFails(plan);
            if (opened != target) {
                if (sys(SYS_dup3, opened, target, 0) < 0) childFails(plan);
                sys(SYS_close, opened);
            }
        } else if (sys(SYS_dup3, from, target, 0) < 0) {
            childFails(plan);
        }
    }
    if (plan.workingFolder && sys(SYS_chdir, word(plan.workingFolder)) != 0) childFails(plan);
    if (sys(SYS_close_range, 3, ~0U, 0) != 0) {
        rlimit limit{};
        sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, word(&limit));
        long top = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 20 ? 1 << 20 : long(limit.rlim_cur);
        for (long fd = 3; fd < top; ++fd) sys(SYS_close, fd);
    }
    if (plan.isolate && !leaveNetwork(plan)) childFails(plan);
    // Ends with the thread that started it, which waits in runProcess until
    // the child is reaped: a thread that ends never takes a running child
    // along. A parent gone before this point has handed us to another.
    if (!plan.newSession) {
        if (sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0) childFails(plan);
        if (sys(SYS_getppid) != plan.parent) sys(SYS_exit_group, 127);
    }
    unsigned long none = 0;
    sys(SYS_rt_sigprocmask, SIG_SETMASK, word(&none), 0, NSIG / 8);
    sys(SYS_execve, word(plan.program), word(plan.argv), word(plan.environment));
    childFails(plan);
}

// Starts the child and answers its id, or the error that kept it from the exec.
pid_t startChild(ChildPlan& plan, int& error) {
    constexpr std::size_t stackSize = 64 * 1024;
    void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = errno;
        return -1;
    }
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::clone(childMain, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::munmap(stack, stackSize);
    if (pid < 0) {
        error = cloneError;
        return -1;
    }
    if (plan.error != 0) {
        error = plan.error;
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return -1;
    }
    error = 0;
    return pid;
}

int pollTimeout(Clock::time_point now, Clock::time_point next) {
    if (next == Clock::time_point::max()) return -1;
    if (next <= now) return 0;
    auto ms = std::chrono::ceil<Milliseconds>(next - now).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

} // namespace

std::mutex& environmentLock() {
    static std::mutex lock;
    return lock;
}

ProcessResult runProcess(const ProcessRequest& given, const ProcessCancel& cancel) {
    if (cancel.isCancelled()) throw CancelledError();
    ProcessRequest detachedCopy;
    if (given.detached && given.sameTerminal) {
        detachedCopy = given;
        detachedCopy.sameTerminal = false;
    }
    const ProcessRequest& request = given.detached && given.sameTerminal ? detachedCopy : given;
    ProcessSafety::ignoreBrokenPipes();

    ProcessResult result;

    // Output files first: a file that cannot be made starts nothing.
    Fd outChild, errChild;
    Reader outReader, errReader;
    outReader.policy = &request.standardOutput;
    outReader.kept = &result.standardOutput;
    errReader.policy = &request.standardError;
    errReader.kept = &result.standardError;
    auto prepare = [](const ProcessStream& stream, Fd& child, Reader& reader) {
        if (stream.kind == ProcessStream::Kind::file) {
            child = openOutputFile(stream.file);
        } else if (stream.kind == ProcessStream::Kind::pipe) {
            Pipe pipe = makePipe(true);
            reader.fd = std::move(pipe.ours);
            child = std::move(pipe.theirs);
        }
    };
    prepare(request.standardOutput, outChild, outReader);
    prepare(request.standardError, errChild, errReader);

    Fd inChild, inOurs;
    if (request.input) {
        Pipe pipe = makePipe(false);
        inOurs = std::move(pipe.ours);
        inChild = std::move(pipe.theirs);
    }

    auto wake = std::make_shared<Fd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!*wake) {
        int error = errno;
        throw ProcessStartError(std::string("eventfd: ") + std::strerror(error), error);
    }

    ChildPlan plan;
    plan.newGroup = !request.sameTerminal;
    plan.newSession = request.detached;
    plan.isolate = !request.network;
    plan.parent = ::getpid();
    std::snprintf(plan.userMap, sizeof plan.userMap, "%u %u 1", ::geteuid(), ::geteuid());
    std::snprintf(plan.groupMap, sizeof plan.groupMap, "%u %u 1", ::getegid(), ::getegid());
    auto route = [](const ProcessStream& stream, const Fd& childEnd) {
        if (stream.kind == ProcessStream::Kind::inherit) return ChildPlan::keep;
        if (stream.kind == ProcessStream::Kind::discard) return ChildPlan::nullDevice;
        return childEnd.get();
    };
    if (request.input) plan.streams[0] = inChild.get();
    else if (!request.sameTerminal) plan.streams[0] = ChildPlan::nullDevice;
    plan.streams[1] = route(request.standardOutput, outChild);
    plan.streams[2] = route(request.standardError, errChild);
    if (request.workingFolder) plan.workingFolder = request.workingFolder->c_str();

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child gets a copy of the environment taken under the lock, so the
    // spawn itself runs outside it: with the lock held across posix_spawn,
    // which waits for the child's exec, a batch's starts went one at a time.
    std::vector<std::string> environmentText;
    {
        std::lock_guard environmentGuard(environmentLock());
        for (char** entry = environ; entry && *entry; ++entry) environmentText.emplace_back(*entry);
    }
    for (const auto& [key, value] : request.environment) {
        std::string prefix = key + "=";
        std::erase_if(environmentText, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        environmentText.push_back(prefix + value);
    }
    std::vector<char*> environment;
    for (std::string& entry : environmentText) environment.push_back(entry.data());
    environment.push_back(nullptr);

    plan.program = request.program.c_str();
    plan.argv = argv.data();
    plan.environment = environment.data();
    ProcessGuard::Ticket ticket;
    if (!request.sameTerminal && !request.detached) {
        ticket = ProcessGuard::ticket();
        plan.guardFd = ticket.fd;
    }
    Fd guardPipe(ticket.fd);
    int spawnError = 0;
    const pid_t pid = startChild(plan, spawnError);
    guardPipe.reset();
    if (pid < 0) throw ProcessStartError(FileIO::describe(request.program, spawnError), spawnError);
    result.processID = pid;
    inChild.reset();
    outChild.reset();
    errChild.reset();
    // Its own group ends with us too, with whatever the program started.
    if (!request.sameTerminal && !request.detached) ProcessGuard::watch(pid, ticket, plan.guardNamed);

    Fd pidfd(pidfdOpen(pid));
    bool reaped = false;

    // Signals go only to a child that is not reaped yet: until then its id,
    // which is also the group's id, cannot be given to another process.
    auto signalGroup = [&](int signal) {
        if (reaped) return;
        if (request.sameTerminal) { // our own group: never signal it
            if (pidfd) pidfdSignal(pidfd.get(), signal);
            else ::kill(pid, signal);
            return;
        }
        ::killpg(pid, signal);
        if (::getpgid(pid) != pid) { // the child left its group
            if (pidfd) pidfdSignal(pidfd.get(), signal);
            else ::kill(pid, signal);
        }
    };
    auto reap = [&] {
        // Forgotten while the exited leader still holds its id, which is also the group's.
        if (!request.sameTerminal && !request.detached) ProcessGuard::forget(pid);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        reaped = true;
        if (WIFSIGNALED(status)) {
            result.signaled = true;
            result.status = WTERMSIG(status);
        } else {
            result.status = WEXITSTATUS(status);
        }
    };

    CancelToken::Handle cancelHandle = 0;
    struct ForgetHandler {
        CancelToken* token;
        CancelToken::Handle* handle;
        ~ForgetHandler() {
            if (token && *handle) token->forget(*handle);
        }
    } forgetHandler{cancel.token, &cancelHandle};
    if (cancel.token) {
        std::weak_ptr<Fd> weakWake = wake;
        cancelHandle = cancel.token->onCancel([weakWake] {
            if (auto alive = weakWake.lock()) {
                uint64_t one = 1;
                [[maybe_unused]] ssize_t n = ::write(alive->get(), &one, sizeof one);
            }
        });
    }

    try {
        const Clock::time_point started = Clock::now();
        const Clock::time_point deadline = request.timeout ? started + *request.timeout : Clock::time_point::max();
        bool woken = false;
        bool leaderExited = false;
        bool stopping = false;
        bool killed = false;
        Clock::time_point graceEnd{}, killedAt{}, drainEnd{};
        std::string_view input = request.input ? std::string_view(*request.input) : std::string_view();
        size_t written = 0;
        if (request.input && input.empty()) inOurs.reset();
        constexpr Milliseconds groupCheck{10};
        constexpr Milliseconds killSettle{1000};
        char buffer[65536];

        auto beginStop = [&](Milliseconds grace, Clock::time_point now) {
            stopping = true;
            graceEnd = now + grace;
            signalGroup(SIGTERM);
        };
        auto finishReap = [&](Clock::time_point now) {
            reap();
            inOurs.reset();
            drainEnd = now + request.drainLimit;
        };

        for (;;) {
            Clock::time_point now = Clock::now();
            if (outReader.overflowed || errReader.overflowed) result.overflowed = true;
            if (!reaped) {
                if (!stopping) {
                    if (woken || (cancel.query && cancel.query())) beginStop(request.cancelGrace, now);
                    else if (now >= deadline) {
                        result.timedOut = true;
                        beginStop(request.timeoutGrace, now);
                    } else if (result.overflowed) {
                        beginStop(request.timeoutGrace, now);
                    }
                }
                if (leaderExited) {
                    if (!stopping) finishReap(now);
                    else if (!killed) {
                        if (!groupHasOtherMembers(pid, pid)) finishReap(now);
                        else if (now >= graceEnd) {
                            signalGroup(SIGKILL);
                            killed = true;
                            killedAt = now;
                        }
                    } else if (!groupHasOtherMembers(pid, pid) || now >= killedAt + killSettle) {
                        finishReap(now);
                    }
                } else if (stopping && !killed && now >= graceEnd) {
                    signalGroup(SIGKILL);
                    killed = true;
                    killedAt = now;
                }
            }
            if (reaped) {
                bool drained = !outReader.fd && !errReader.fd;
                if (drained || now >= drainEnd || woken) break;
            }

            std::vector<pollfd> fds;
            enum Slot { wakeSlot, pidSlot, outSlot, errSlot, inSlot };
            std::vector<Slot> slots;
            auto watch = [&](int fd, short events, Slot slot) {
                fds.push_back({fd, events, 0});
                slots.push_back(slot);
            };
            if (!woken) watch(wake->get(), POLLIN, wakeSlot);
            if (!leaderExited && pidfd) watch(pidfd.get(), POLLIN, pidSlot);
            if (outReader.fd) watch(outReader.fd.get(), POLLIN, outSlot);
            if (errReader.fd) watch(errReader.fd.get(), POLLIN, errSlot);
            if (inOurs) watch(inOurs.get(), POLLOUT, inSlot);

            Clock::time_point next = Clock::time_point::max();
            if (!reaped) {
                if (!stopping) next = std::min(next, deadline);
                if (cancel.query && !stopping) next = std::min(next, now + cancel.queryPeriod);
                if (stopping && !killed) next = std::min(next, graceEnd);
                if (stopping && (leaderExited || killed)) next = std::min(next, now + groupCheck);
                if (!pidfd && !leaderExited) next = std::min(next, now + groupCheck);
            } else {
                next = std::min(next, drainEnd);
            }

            int ready = ::poll(fds.data(), fds.size(), pollTimeout(now, next));
            if (ready < 0 && errno != EINTR)
                throw ProcessStartError(std::string("poll: ") + std::strerror(errno), errno);

            for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                switch (slots[i]) {
                case wakeSlot: {
                    uint64_t count;
                    [[maybe_unused]] ssize_t n = ::read(wake->get(), &count, sizeof count);
                    woken = true;
                    break;
                }
                case pidSlot: leaderExited = true; break;
                case outSlot:
                case errSlot: {
                    Reader& reader = slots[i] == outSlot ? outReader : errReader;
                    ssize_t n = ::read(reader.fd.get(), buffer, sizeof buffer);
                    if (n > 0) {
                        reader.take(buffer, static_cast<size_t>(n));
                        // Past its limit the pipe is closed: a child still writing gets SIGPIPE.
                        if (reader.overflowed) reader.fd.reset();
                    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                        reader.fd.reset();
                    }
                    break;
                }
                case inSlot: {
                    ssize_t n = ::write(inOurs.get(), input.data() + written, input.size() - written);
                    if (n > 0) written += static_cast<size_t>(n);
                    // A child that stops reading early is no failure of ours.
                    if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) inOurs.reset();
                    break;
                }
                }
            }
            if (!pidfd && !leaderExited) {
                siginfo_t info{};
                if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    leaderExited = true;
            }
        }
    } catch (...) {
        if (!reaped) {
            signalGroup(SIGKILL);
            reap();
        }
        throw;
    }

    outReader.finish();
    errReader.finish();
    if (cancel.isCancelled()) throw CancelledError();
    return result;
}

} // namespace KestCore
