#pragma once
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Base/Durations.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// Where one output stream of the child goes. The subsystems' runners differ
// only in these choices and in their messages.
struct ProcessStream {
    enum class Kind { discard, file, pipe, inherit };
    // What a pipe keeps of the bytes it reads.
    enum class Keep {
        head,            // the first `limit` bytes, cut exactly
        headWholeChunks, // chunks while fewer than `limit` bytes are held; may pass it by one chunk
        tail,            // once more than `limit` bytes are held, only the last `trimTo` remain
    };

    Kind kind = Kind::discard;
    fs::path file;         // Kind::file: created empty (a stale file is emptied)
    std::size_t limit = 0; // Kind::pipe: 0 keeps nothing
    Keep keep = Keep::head;
    std::size_t trimTo = 0; // Keep::tail; 0 means `limit`
    // Kind::pipe with Keep::head: more than `limit` bytes stop the run as a
    // deadline does (the timeout grace) and mark the result `overflowed`.
    bool stopPastLimit = false;
    // Called on the running thread with each non-empty line; lines end at CR or
    // LF, and an unfinished last line is delivered after the exit.
    std::function<void(std::string_view)> onLine;
    // An unfinished line longer than this is delivered in pieces.
    std::size_t lineLimit = 1'000'000;
    // Kind::pipe: called on the running thread with every chunk as it is read, for binary
    // output folded while it streams (what the pipe keeps is decided by `limit` as ever).
    std::function<void(std::string_view)> onBytes;

    static ProcessStream discarded() { return {}; }
    // The child writes straight to our own stream (the terminal).
    static ProcessStream inherited() {
        ProcessStream s;
        s.kind = Kind::inherit;
        return s;
    }
    static ProcessStream toFile(fs::path path) {
        ProcessStream s;
        s.kind = Kind::file;
        s.file = std::move(path);
        return s;
    }
    static ProcessStream captured(std::size_t limit = std::numeric_limits<std::size_t>::max(), Keep keep = Keep::head,
                                  std::size_t trimTo = 0) {
        ProcessStream s;
        s.kind = Kind::pipe;
        s.limit = limit;
        s.keep = keep;
        s.trimTo = trimTo;
        return s;
    }
    static ProcessStream lines(std::function<void(std::string_view)> onLine) {
        ProcessStream s;
        s.kind = Kind::pipe;
        s.onLine = std::move(onLine);
        return s;
    }
};

// Where a cancellation comes from: a token wakes the run at once; a query is
// asked every `queryPeriod` while the child runs. Either or both may be set.
struct ProcessCancel {
    ProcessCancel() = default;
    ProcessCancel(CancelToken* token) : token(token) {}
    ProcessCancel(CancelToken* token, std::function<bool()> query, Milliseconds queryPeriod = Milliseconds{50})
        : token(token), query(std::move(query)), queryPeriod(queryPeriod) {}

    CancelToken* token = nullptr;
    std::function<bool()> query;
    Milliseconds queryPeriod{50};
    bool isCancelled() const { return (token && token->isCancelled()) || (query && query()); }
};

struct ProcessRequest {
    fs::path program;                      // absolute; started as it is, never through a shell
    std::vector<std::string> arguments;    // without the program itself
    std::optional<fs::path> workingFolder; // absent: ours
    // Set on top of our own environment; a later entry replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<std::string> input; // absent: the null device
    ProcessStream standardOutput;
    ProcessStream standardError;
    std::optional<Milliseconds> timeout; // absent: no deadline
    Milliseconds timeoutGrace{500};      // SIGTERM to SIGKILL after the deadline
    Milliseconds cancelGrace{500};       // SIGTERM to SIGKILL after a cancellation
    // How long pipes are still read after the exit (a grandchild may hold them).
    Milliseconds drainLimit{5000};
    // The child stays in our process group and keeps our standard input, so
    // it can ask at the terminal (a password prompt). A stop then reaches the
    // child alone.
    bool sameTerminal = false;
    // The child gets a session of its own and is neither ended with us (no
    // end-with-parent request, no guard) nor stopped at quit: for work such
    // as a package installation that must not be cut off halfway. The run
    // still waits for it and answers while we live; a cancellation still
    // stops it. Overrides sameTerminal. A pipe closes with us: give such a
    // run files or the null device for its output.
    bool detached = false;
    // false: the child gets a network of its own with only a loopback, where
    // the kernel lets us make one (as root, or through a user namespace that
    // maps our ids onto themselves); elsewhere it runs with ours as before.
    bool network = true;
};

struct ProcessResult {
    pid_t processID = 0; // also the process group of the run
    int status = 0;      // exit status, or the signal number when `signaled`
    bool signaled = false;
    bool timedOut = false;      // stopped at the deadline
    bool overflowed = false;    // stopped for writing past a stream's `limit`
    std::string standardOutput; // what the pipe kept
    std::string standardError;
    bool succeeded() const { return !signaled && status == 0 && !timedOut && !overflowed; }
};

// The program could not be started (missing, not executable, bad folder).
class ProcessStartError : public FileError {
public:
    using FileError::FileError;
};

// A file meant to receive an output stream could not be made; nothing started.
class ProcessOutputFileError : public FileError {
public:
    using FileError::FileError;
};

// Runs one program to its end on the calling thread. The child gets its own
// process group, SIGPIPE at its default, an empty signal mask and no
// descriptor of ours but 0, 1 and 2. It ends with us: killed when we die
// (even by SIGKILL), with every process still in its group. A stop (deadline or cancellation) sends
// SIGTERM to the whole group, waits the grace for the group to end, then
// sends SIGKILL to what is left; signals are sent only while the child is
// not yet reaped, so a reused process id is never hit.
// Throws CancelledError (cancelled before the start, or at any time before
// the return, even when the program then ended with status 0),
// ProcessStartError, or ProcessOutputFileError.
ProcessResult runProcess(const ProcessRequest& request, const ProcessCancel& cancel = {});

// Held while the process environment is changed, and by every spawn while it
// reads the environment, so a child never sees it half-written.
std::mutex& environmentLock();

} // namespace KestCore
