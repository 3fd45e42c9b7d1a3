#pragma once
// A session bus of a test's own, which it may stop and resume, and the first line a program
// writes, read with a deadline.
#include "QtSupport/X11Desktop.hpp"

#include <csignal>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace KestTest {

// The first line a program writes on `out`, waiting at most 20 s.
inline std::string firstLine(int out) {
    std::string line;
    pollfd ready{out, POLLIN, 0};
    char c = 0;
    while (::poll(&ready, 1, 20000) == 1 && ::read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Its address is empty when the bus did not start; bus.err in `folder` then says why. It leads a
// process group of its own, as a stoppable X server does (HandOverWindowsTests).
struct SessionBus {
    std::unique_ptr<Background> daemon;
    std::string address;

    explicit SessionBus(const std::filesystem::path& folder) {
        daemon = std::make_unique<Background>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1",
                                     "--address=unix:path=" + (folder / "session-bus").string()},
            std::vector<std::string>{}, folder / "bus.err", true, true);
        address = firstLine(daemon->out);
    }
    ~SessionBus() { resume(); }
    void stop() const { ::kill(daemon->pid, SIGSTOP); }
    void resume() const { ::kill(daemon->pid, SIGCONT); }
};

} // namespace KestTest
