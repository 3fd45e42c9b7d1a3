/*
 * Starts a child process, feeds its input, collects its output and waits for its end, all on the
 * calling thread. Everything that can fail in advance, such as output files and pipes, is set up
 * before the spawn. One poll loop then serves the pipes, the child's exit, the cancel signal and
 * the time limits. A stop asks the child's group to end with SIGTERM and, after a grace period,
 * forces it with SIGKILL. The child is reaped only when no more signals are needed, because its
 * process id is reliable only until then.
 */
#include "KestCore/Platform/ProcessRunner.hpp"
#include "KestCore/Platform/ProcessSafety.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace KestCore {

namespace {

using Clock = std::chrono::steady_clock;

// Sole owner of a descriptor, closed on destruction; -1 stands for none. Moving leaves the source
// at -1, so a descriptor is closed once.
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
    // With descriptor 0 the copy gets the lowest free number from 3 up, and the original is closed
    // as the parameter goes away. If the copy fails, the original is handed back.
    if (!fd || fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fd;
    return Fd(moved);
}

struct Pipe {
    Fd ours;
    Fd theirs;
};

// Both ends are close-on-exec, so another child started at the same moment cannot hold one open
// and delay the end of file. Only our end is made non-blocking, since the poll loop must not stall
// on it; the child gets an ordinary blocking end.
Pipe makePipe(bool weRead) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        // errno is saved first because building the message may change it.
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

// Gives -1 where the kernel refuses a pidfd; the main loop then checks for the exit on a short
// timer instead.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// True while a process other than the (already exited) leader is in the
// group. A leader that is still a zombie keeps `kill(-group, 0)` succeeding,
// so the members are found in /proc instead; this runs only during a stop.
bool groupHasOtherMembers(pid_t group, pid_t leader) {
    DIR* folder = ::opendir("/proc");
    // Without /proc the group counts as empty, so a stop goes on as soon as the leader has exited.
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
        // The command name may itself hold spaces and brackets, so the last bracket ends it. For
        // "12 (a) b) S 1 40 ..." the rest is "S 1 40 ...": its spaces at 1 and 3 lead to the group
        // 40.
        size_t close = text.rfind(')');
        if (close == std::string_view::npos || close + 2 >= text.size()) continue;
        // After the command: " S ppid pgrp ..."
        std::string_view rest = text.substr(close + 2);
        char state = rest[0];
        // Members that have already died are not waited for: only their parent can clear them
        // away, and a signal does nothing to them.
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
        // With a limit of 100 and 90 bytes kept, 10 more fit and 11 overflow. The inner min keeps
        // the unsigned subtraction from wrapping when more than the limit is already kept.
        if (p.stopPastLimit && n > p.limit - std::min(p.limit, kept->size())) overflowed = true;
        switch (p.keep) {
        case ProcessStream::Keep::head:
            if (kept->size() < p.limit) kept->append(data, std::min(n, p.limit - kept->size()));
            break;
        case ProcessStream::Keep::headWholeChunks:
            // The chunk that crosses the limit is kept whole, so the result may exceed the limit
            // by part of one read.
            if (kept->size() < p.limit) kept->append(data, n);
            break;
        case ProcessStream::Keep::tail: {
            kept->append(data, n);
            // Trimming below the limit saves moving the text on every read. With a limit of 100
            // and trimTo 60, reaching 105 bytes drops the first 45, and the next trim waits until
            // 100 is passed again. A trimTo of 0 means the limit itself.
            size_t trimTo = p.trimTo == 0 ? p.limit : std::min(p.trimTo, p.limit);
            if (kept->size() > p.limit) kept->erase(0, kept->size() - trimTo);
            break;
        }
        }
        if (!p.onLine) return;
        // What was pending has been searched already and holds no line break, so the scan starts
        // at the new bytes.
        size_t scanFrom = pending.size();
        pending.append(data, n);
        size_t start = 0;
        for (size_t i = scanFrom; i < pending.size(); ++i) {
            char c = pending[i];
            if (c != '\r' && c != '\n') continue;
            // Empty lines are not reported, which also makes "\r\n" a single break: "ab\r\ncd"
            // reports "ab" and leaves "cd" pending.
            if (i > start) p.onLine(std::string_view(pending).substr(start, i - start));
            start = i + 1;
        }
        pending.erase(0, start);
        // A line without a break is handed out in pieces of lineLimit, so pending stays bounded.
        // With a limit of 4, "abcdefghij" gives "abcd" and "efgh" and keeps "ij".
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

// An existing file is emptied here, before the child starts, and stays empty if the start then
// fails.
Fd openOutputFile(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        int error = errno;
        throw ProcessOutputFileError(FileIO::describe(path, error), error);
    }
    return aboveStandardStreams(std::move(fd));
}

// Holds the spawn attributes and file actions so that they are released on each way out, including
// the exceptions thrown before and after the spawn. Copying is barred because both structures may
// own memory.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSetup() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawnattr_t* attributes() { return &attributes_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// File and pipe take the same route, a dup2 of the child's end, which also clears close-on-exec on
// the target. Inherit adds no action, so the child keeps our own stream.
void routeStream(posix_spawn_file_actions_t* actions, int target, const ProcessStream& stream, const Fd& childEnd) {
    if (stream.kind == ProcessStream::Kind::inherit) return;
    if (stream.kind == ProcessStream::Kind::discard)
        ::posix_spawn_file_actions_addopen(actions, target, "/dev/null", O_WRONLY, 0);
    else ::posix_spawn_file_actions_adddup2(actions, childEnd.get(), target);
}

int pollTimeout(Clock::time_point now, Clock::time_point next) {
    if (next == Clock::time_point::max()) return -1;
    if (next <= now) return 0;
    // Rounded up: 0.4 ms left becomes 1 and not 0, which would make the loop spin until the moment
    // came. The cap of 60,000 ms fits an int and costs only an extra turn, as the caller works out
    // the wait anew.
    auto ms = std::chrono::ceil<Milliseconds>(next - now).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

} // namespace

// Protects only against code that takes the same lock, so changes to the environment elsewhere in
// the process must hold it.
std::mutex& environmentLock() {
    static std::mutex lock;
    return lock;
}

ProcessResult runProcess(const ProcessRequest& request, const ProcessCancel& cancel) {
    if (cancel.isCancelled()) throw CancelledError();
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

    // Shared so that the cancel handler can hold a weak reference: a cancel that arrives as this
    // function returns either keeps the descriptor open for its write or finds it gone.
    auto wake = std::make_shared<Fd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!*wake) {
        int error = errno;
        throw ProcessStartError(std::string("eventfd: ") + std::strerror(error), error);
    }

    SpawnSetup setup;
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A group id of 0 makes the child the leader of a new group whose id is its own, so a stop can
    // reach its descendants. With sameTerminal it stays in our group and is signalled alone.
    if (!request.sameTerminal) flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setflags(setup.attributes(), flags);
    ::posix_spawnattr_setpgroup(setup.attributes(), 0);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
    // child; otherwise closing a pipe at its limit would not end a writer. The empty mask likewise
    // undoes signals blocked in this thread.
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    ::posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
    ::posix_spawnattr_setsigmask(setup.attributes(), &mask);

    posix_spawn_file_actions_t* actions = setup.actions();
    // Actions run in the order they are added: the streams are routed first, and only then is
    // everything from 3 up closed, including the originals of the ends just duplicated.
    if (request.input) ::posix_spawn_file_actions_adddup2(actions, inChild.get(), 0);
    else if (!request.sameTerminal) ::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    routeStream(actions, 1, request.standardOutput, outChild);
    routeStream(actions, 2, request.standardError, errChild);
    if (request.workingFolder) ::posix_spawn_file_actions_addchdir_np(actions, request.workingFolder->c_str());
    ::posix_spawn_file_actions_addclosefrom_np(actions, 3);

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
        // The "=" in the prefix keeps similar names apart: setting PATH removes "PATH=/bin" but
        // not "PATHS=x". Removing old entries first leaves the child one value for the key.
        std::erase_if(environmentText, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        environmentText.push_back(prefix + value);
    }
    // The pointers are taken only once environmentText has stopped changing, since adding or
    // erasing strings could move their text.
    std::vector<char*> environment;
    for (std::string& entry : environmentText) environment.push_back(entry.data());
    environment.push_back(nullptr);

    pid_t pid = 0;
    const int spawnError =
        ::posix_spawn(&pid, request.program.c_str(), actions, setup.attributes(), argv.data(), environment.data());
    if (spawnError != 0) throw ProcessStartError(FileIO::describe(request.program, spawnError), spawnError);
    result.processID = pid;
    // Our copies of the child's ends must go: an open write end here would keep its pipe from ever
    // reaching end of file, and an open read end would hide that the child stopped reading.
    inChild.reset();
    outChild.reset();
    errChild.reset();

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
    // Waits until the child can be collected and fills in the result: status is the signal number
    // when signaled is set, and the exit code otherwise. Setting reaped turns signalGroup into a
    // no-op.
    auto reap = [&] {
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
    // Withdraws the cancel handler however the function is left. It points to the handle because
    // the handle is assigned only later, and 0 means that none was registered.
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
        // With nothing to write, the pipe closes at once and the child reads end of input.
        if (request.input && input.empty()) inOurs.reset();
        constexpr Milliseconds groupCheck{10};
        constexpr Milliseconds killSettle{1000};
        char buffer[65536];

        auto beginStop = [&](Milliseconds grace, Clock::time_point now) {
            stopping = true;
            graceEnd = now + grace;
            signalGroup(SIGTERM);
        };
        // After the leader is gone, a descendant may still hold the output pipes open, so reading
        // goes on only until drainEnd.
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
                    // The first reason found decides the stop: cancel comes before timeout, and
                    // timeout before overflow. Once stopping is set this part is skipped, so a
                    // later deadline does not mark a cancelled run as timed out.
                    if (woken || (cancel.query && cancel.query())) beginStop(request.cancelGrace, now);
                    else if (now >= deadline) {
                        result.timedOut = true;
                        beginStop(request.timeoutGrace, now);
                    } else if (result.overflowed) {
                        beginStop(request.timeoutGrace, now);
                    }
                }
                if (leaderExited) {
                    // An ordinary exit is collected at once, and processes the child left behind
                    // are not signalled. During a stop the exited leader stays unreaped while
                    // other members live, which keeps the group id valid for SIGKILL.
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
                // A cancel ends the draining at once, since the output will be thrown away.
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

            // The nearest moment at which a decision falls due. Members of the group give no event
            // when they exit, so a stop looks again every 10 ms once the leader has exited or
            // SIGKILL was sent; the same period serves a child without a pidfd.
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
                // Any event counts, not just the one asked for: when the writer closes, poll may
                // report only a hang-up, and the read then returns 0 and closes the pipe.
                if (fds[i].revents == 0) continue;
                switch (slots[i]) {
                case wakeSlot: {
                    uint64_t count;
                    [[maybe_unused]] ssize_t n = ::read(wake->get(), &count, sizeof count);
                    woken = true;
                    break;
                }
                // A readable pidfd says that the child has exited, not that it was collected;
                // reaping is decided at the top of the loop.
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
                    // A non-blocking write may take only part of the input, so written marks where
                    // the next one continues. The pipe closes after the last byte, which gives the
                    // child its end of input.
                    if (n > 0) written += static_cast<size_t>(n);
                    // A child that stops reading early is no failure of ours.
                    if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) inOurs.reset();
                    break;
                }
                }
            }
            if (!pidfd && !leaderExited) {
                // WNOWAIT leaves the child uncollected, so its id stays reserved until reap().
                // With WNOHANG the call also succeeds when nothing has exited; si_pid then stays 0
                // and the comparison fails.
                siginfo_t info{};
                if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    leaderExited = true;
            }
        }
    } catch (...) {
        // An exception, for instance from an onLine callback, must not leave the child running or
        // uncollected. SIGKILL comes first, as the wait in reap() has no time limit.
        if (!reaped) {
            signalGroup(SIGKILL);
            reap();
        }
        throw;
    }

    outReader.finish();
    errReader.finish();
    // A cancel wins even when the child finished by itself, so the caller gets CancelledError and
    // not a result. The last lines have been delivered by then.
    if (cancel.isCancelled()) throw CancelledError();
    return result;
}

} // namespace KestCore
