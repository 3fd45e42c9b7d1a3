/*
 * Starts a program with pipes on its input and output and turns what it prints into a list of
 * lines that tests can wait on. Commands are written straight to the pipe; output is collected
 * only while a caller waits or looks, through the private read(). A single cursor runs through the
 * lines: next() and ask() move it forward for good, while seen() and transcript() leave it alone.
 * Tests therefore have to ask for lines in the order in which they are printed. Destruction ends
 * the process and waits for it.
 */
#pragma once
// The gesture window tests' way to run gesture-demo (KEST_GESTURE_DEMO) on the virtual display
// of x11-session.sh: commands go in on its standard input, its lines are read as they come.
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace GestureDemoRun {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

using KestTest::WindowManager;

// One gesture-demo with a pipe each way. Its environment is ours with `extra` put first.
class Demo {
public:
    // If a pipe or the spawn fails, nothing is thrown: `pid_` stays -1, and callers notice only
    // because the expected lines never come.
    Demo(const std::vector<std::string>& arguments, const std::vector<std::string>& extra, const fs::path& errors) {
        std::vector<std::string> argv{KEST_GESTURE_DEMO};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment = extra;
        for (char** e = environ; *e; ++e) {
            const std::string item = *e;
            // The name keeps its "=", so an extra "HOME=/tmp/x" replaces the inherited "HOME=..."
            // but leaves a variable such as "HOMEPAGE=..." in place.
            const std::string name = item.substr(0, item.find('=') + 1);
            bool replaced = false;
            for (const auto& x : extra) replaced = replaced || x.rfind(name, 0) == 0;
            if (!replaced) environment.push_back(item);
        }
        // These arrays point into the strings of `argv` and `environment`, so both vectors must be
        // complete before this and stay unchanged until the spawn. Each array ends with a null
        // pointer, as posix_spawn requires.
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& v : environment) envp.push_back(v.data());
        envp.push_back(nullptr);
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of other programs started later, which could
        // otherwise hold a pipe open. The copies made on 0 and 1 do not carry the flag, so the
        // child keeps those.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are closed first. With out[1] still open in this process, read() would
        // never see end of file.
        in_ = in[1];
        out_ = out[0];
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
        ::signal(SIGPIPE, SIG_IGN);
    }
    // Input is closed first, then the process is told to end and reaped, so none is left behind.
    // The test on `pid_` matters: kill() with -1 would signal every process we are allowed to
    // signal.
    ~Demo() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // A copy would close the same descriptors and signal the same process a second time.
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    pid_t pid() const { return pid_; }
    // The constructor ignores SIGPIPE for the whole test process, so writing to a demo that has
    // ended fails quietly. The caller learns of it from the missing answer.
    void send(const std::string& command) {
        const std::string line = command + "\n";
        [[maybe_unused]] const auto written = ::write(in_, line.data(), line.size());
    }
    // The first line from the cursor on that starts with `prefix`, within `limit`; the cursor
    // moves past it.
    std::optional<std::string> next(const std::string& prefix, std::chrono::milliseconds limit = 15s) {
        // The limit covers the whole search, not each wait. Lines that do not match are passed
        // over for good, even when the search times out, so a later call cannot find them.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            for (; cursor_ < lines_.size(); ++cursor_)
                if (lines_[cursor_].rfind(prefix, 0) == 0) return lines_[cursor_++];
            const auto now = std::chrono::steady_clock::now();
            if (now > end || !read(std::chrono::duration_cast<std::chrono::milliseconds>(end - now))) return std::nullopt;
        }
    }
    // A command and its answer line.
    std::optional<std::string> ask(const std::string& command, const std::string& answerPrefix) {
        // The answer is the first line from the cursor on with this prefix, so an earlier unread
        // line with the same prefix would be taken for it.
        send(command);
        return next(answerPrefix);
    }
    // Every line read so far, for a failure's message.
    std::string transcript() const {
        std::string all;
        for (const auto& line : lines_) all += line + "\n";
        return all;
    }
    // Lines read so far from the cursor on that start with `prefix`.
    std::vector<std::string> seen(const std::string& prefix) {
        read(0ms);
        std::vector<std::string> found;
        for (std::size_t i = cursor_; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) found.push_back(lines_[i]);
        return found;
    }

private:
    // Returns false when the poll fails or the output has ended, and true when there is nothing
    // more for now, which includes a wait that ran out. The pipe must be non-blocking, or the loop
    // would hang after the last chunk.
    bool read(std::chrono::milliseconds limit) {
        pollfd p{out_, POLLIN, 0};
        // One wait lasts at most 200 ms, so next() looks at its own limit again at least that
        // often.
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(limit.count(), 200))) < 0) return false;
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n == 0) return false;
            if (n < 0) return true;
            partial_.append(buffer, static_cast<std::size_t>(n));
            // Only whole lines are moved out. "sta" followed by "te x\nre" yields the line "state
            // x" and leaves "re" for the next chunk.
            for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos; partial_.erase(0, nl + 1))
                lines_.push_back(partial_.substr(0, nl));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t cursor_ = 0;
};

} // namespace GestureDemoRun
