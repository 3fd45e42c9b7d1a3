#include "KestCore/Platform/Processes/ProcessGuard.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KestCore::ProcessGuard {

namespace {

// The guard shares our memory but not our thread: it may outlive the thread
// that made it, whose thread-local block (errno, the stack canary) is then
// gone. So it calls the kernel directly, touches nothing but its own stack,
// and is built without stack canaries or sanitizer checks.
#if defined(__x86_64__)
#define KEST_GUARD_SUPPORTED 1
[[gnu::always_inline]] inline long kernel(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    long answer;
    register long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(answer) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return answer;
}
#elif defined(__aarch64__)
#define KEST_GUARD_SUPPORTED 1
[[gnu::always_inline]] inline long kernel(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
}
#else
#define KEST_GUARD_SUPPORTED 0
#endif

constexpr std::size_t stackSize = 64 * 1024;
constexpr int capacity = 1024;

#if KEST_GUARD_SUPPORTED
// Records are whole ints: positive names a group, negative forgets it. Writes
// of one int are atomic and reads ask for whole ints, so none is ever split.
__attribute__((noinline, no_stack_protector, no_sanitize("address", "thread", "undefined"))) int
guardMain(void* argument) {
    const long pipe = static_cast<long>(reinterpret_cast<std::intptr_t>(argument));
    if (pipe != 0) kernel(SYS_dup3, pipe, 0, 0);
    // Holding any other descriptor of ours would keep pipes and files open.
    if (kernel(SYS_close_range, 1, ~0U, 0) != 0)
        for (long fd = 1; fd < 65536; ++fd) kernel(SYS_close, fd);
    // Out of our process group: a stop sent to it must not end the guard first.
    kernel(SYS_setpgid, 0, 0);
    static const char name[16] = "kestrand-guard";
    kernel(SYS_prctl, PR_SET_NAME, reinterpret_cast<long>(name));

    int groups[capacity];
    int count = 0;
    int records[256];
    for (;;) {
        long n = kernel(SYS_read, 0, reinterpret_cast<long>(records), sizeof records);
        if (n == -EINTR) continue;
        if (n <= 0) break;
        for (long i = 0; i < n / static_cast<long>(sizeof(int)); ++i) {
            int record = records[i];
            if (record > 0) {
                if (count < capacity) groups[count++] = record;
            } else {
                for (int k = 0; k < count; ++k)
                    if (groups[k] == -record) {
                        groups[k] = groups[--count];
                        break;
                    }
            }
        }
    }
    for (int k = 0; k < count; ++k) kernel(SYS_kill, -groups[k], SIGKILL);
    kernel(SYS_exit_group, 0);
    return 0;
}
#endif

class Guard {
public:
    Ticket ticket() {
        std::lock_guard guard(lock_);
        adoptFork();
        if (fd_ < 0 || !guardAlive()) restart();
        // A copy of our own: the original may be closed and its number reused
        // by another thread before the child writes.
        return {fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 3) : -1, generation_};
    }

    void send(pid_t group, bool add, const Ticket* named = nullptr) {
        std::lock_guard guard(lock_);
        adoptFork();
        if (add) groups_.push_back(group);
        else std::erase(groups_, group);
        // The child named its own group through the pipe of this very guard.
        if (named && fd_ >= 0 && named->generation == generation_) return;
        int record = add ? group : -group;
        if (fd_ >= 0 && write(record)) return;
        if (!add && fd_ < 0) return;
        restart();
    }

    pid_t process() {
        std::lock_guard guard(lock_);
        return owner_ == ::getpid() ? pid_ : 0;
    }

private:
    // A forked copy of us holds our guard's pipe, which our own death closes, not its.
    void adoptFork() {
        if (owner_ == ::getpid()) return;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        pid_ = 0;
        owner_ = ::getpid();
        groups_.clear();
    }

    bool guardAlive() {
        if (pid_ <= 0) return false;
        const pid_t ended = ::waitpid(pid_, nullptr, WNOHANG);
        return !(ended == pid_ || (ended < 0 && errno == ECHILD));
    }

    // Never started, or it was killed: a new guard gets the whole list.
    void restart() {
        stop();
        if (!start()) return;
        for (pid_t g : groups_)
            if (!write(g)) return stop();
    }

    bool write(int record) {
        ssize_t n;
        do n = ::write(fd_, &record, sizeof record);
        while (n < 0 && errno == EINTR);
        // A full pipe (a stopped guard) drops the record rather than blocking a run.
        return n == sizeof record || (n < 0 && errno == EAGAIN);
    }

    void stop() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, WNOHANG);
        fd_ = -1;
        pid_ = 0;
    }

    bool start() {
#if KEST_GUARD_SUPPORTED
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        // A fresh stack each time: a guard that was stopped but not ended may still use its own.
        void* stack =
            ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        // The guard starts with every signal blocked and keeps them so: a
        // handler of ours must never run on its stack.
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pid_t pid = ::clone(guardMain, static_cast<char*>(stack) + stackSize, CLONE_VM | SIGCHLD,
                            reinterpret_cast<void*>(static_cast<std::intptr_t>(fds[0])));
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ::close(fds[0]);
        if (pid < 0) {
            ::munmap(stack, stackSize);
            ::close(fds[1]);
            return false;
        }
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        fd_ = fds[1];
        pid_ = pid;
        ++generation_;
        return true;
#else
        return false;
#endif
    }

    std::mutex lock_;
    std::vector<pid_t> groups_;
    int fd_ = -1;
    pid_t pid_ = 0;
    pid_t owner_ = 0;
    unsigned generation_ = 0;
};

Guard& theGuard() {
    static Guard* guard = new Guard; // never destroyed: runs may end during exit
    return *guard;
}

} // namespace

void watch(pid_t group) { theGuard().send(group, true); }

Ticket ticket() { return theGuard().ticket(); }

void watch(pid_t group, const Ticket& ticket, bool namedByChild) {
    theGuard().send(group, true, namedByChild ? &ticket : nullptr);
}

void forget(pid_t group) { theGuard().send(group, false); }

pid_t guardProcess() { return theGuard().process(); }

} // namespace KestCore::ProcessGuard
