/*
 * Turns a termination signal into an orderly stop of the command line. The handler passes the
 * signal number through a pipe to a detached watcher thread, which cancels the registered tokens,
 * waits for their Scopes to end and then ends the process by the same signal. The list of tokens
 * and the interrupted flag share one mutex, so a Scope opened during an interrupt is not missed.
 */
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"

#include "KestCore/Platform/Files/FolderLock.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KestCore::CLIInterrupt {

namespace {

struct State {
    std::mutex lock;
    std::vector<CancelTokenRef> owners;
    bool interrupted = false;
};

State& state() {
    static State* s = new State(); // never destroyed: the watcher may outlive static destruction
    return *s;
}

int pipeFDs[2] = {-1, -1};

void onSignal(int signo) {
    // A handler can run between a failed call and the check of its errno, so the value is put
    // back. Only write is called here, as it is async-signal-safe; locking or allocating would not
    // be.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] ssize_t n = ::write(pipeFDs[1], &byte, 1);
    errno = saved;
}

int readSignal(int timeoutMs) {
    struct pollfd p {
        pipeFDs[0], POLLIN, 0
    };
    int ready = ::poll(&p, 1, timeoutMs);
    // Zero means no signal: a timeout, or a poll broken off by one. Real signal numbers are above
    // zero, so the two cannot be confused.
    if (ready <= 0) return 0;
    unsigned char byte = 0;
    if (::read(pipeFDs[0], &byte, 1) != 1) return 0;
    return byte;
}

[[noreturn]] void finish(int signo) {
    std::error_code ignored;
    fs::remove_all(processFolder(), ignored);
    // With our handler still in place, raise would only write another byte to the pipe. The _Exit
    // below is a fallback, 130 for SIGINT.
    std::signal(signo, SIG_DFL);
    std::raise(signo);
    std::_Exit(128 + signo);
}

void watcher() {
    int signo = 0;
    while (signo == 0) signo = readSignal(-1);
    std::vector<CancelTokenRef> toCancel;
    {
        std::lock_guard guard(state().lock);
        state().interrupted = true;
        // Setting the flag and copying the list under one lock means a new Scope is either in the
        // copy or sees the flag and cancels itself.
        toCancel = state().owners;
    }
    // Done without the lock, since ending a Scope needs that same mutex.
    for (auto& token : toCancel) token->cancel();
    toCancel.clear();
    for (;;) {
        {
            std::lock_guard guard(state().lock);
            if (state().owners.empty()) break;
        }
        // The 20 ms timeout also paces the check of the list above.
        if (readSignal(20) != 0) break; // asked twice: stop waiting
    }
    finish(signo);
}

} // namespace

fs::path processFolder() { return Paths::cacheFolder() / ("cli-" + std::to_string(::getpid())); }

void removeAbandonedFolders() {
    FolderLock::sweep(Paths::cacheFolder(), [](const std::string& name) {
        // The length test is needed because all_of is true for no characters: "cli-123" matches,
        // "cli-" and "cli-12a" do not.
        return name.size() > 4 && name.compare(0, 4, "cli-") == 0 &&
               std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
}

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The pipe must exist before the handlers that write to it. Being non-blocking, it cannot
        // stall the handler when full; the watcher does its waiting in poll.
        if (::pipe2(pipeFDs, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signo, &action, nullptr);
        std::thread(watcher).detach();
    });
}

Scope::Scope(CancelTokenRef token) : token_(std::move(token)) {
    bool late = false;
    {
        std::lock_guard guard(state().lock);
        state().owners.push_back(token_);
        late = state().interrupted;
    }
    if (late) token_->cancel();
}

Scope::~Scope() {
    std::lock_guard guard(state().lock);
    auto& owners = state().owners;
    // Removes one entry only, so two Scopes sharing a token each keep their own place in the list.
    auto it = std::find(owners.begin(), owners.end(), token_);
    if (it != owners.end()) owners.erase(it);
}

bool interrupted() {
    std::lock_guard guard(state().lock);
    return state().interrupted;
}

void exitProcess(int status) {
    // Exiting here would replace the death by signal with a plain status. The loop is needed
    // because pause returns after each handled signal.
    if (interrupted())
        for (;;) ::pause();
    // Every result and message is already written to its descriptor, and the
    // work folders of this run are gone; tearing down the engine tables and
    // caches object by object would only delay the end of a short command.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace KestCore::CLIInterrupt
