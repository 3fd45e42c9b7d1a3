/*
 * Runs a Python stub server as a background process for as long as the object lives, and talks to
 * it over loopback HTTP. The constructor learns the port from a file the script is told to write,
 * and control and log use that port for their requests. Check running() first, because a failed
 * start leaves the port at 0 and does not throw.
 */
#pragma once
#include "KestCore/Formats/Fronts/LoopbackHttp.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "Support/TestSupport.hpp"

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace KestTest {

// The python stand-in for the local model server (Tests/Support/ollama_stub.py),
// on a free port, gone after `lifetime` seconds at the latest.
class OllamaStub {
public:
    explicit OllamaStub(int lifetime = 120) {
        const fs::path script = fs::path(KEST_SOURCE_DIR) / "Tests/Support/ollama_stub.py";
        const fs::path portFile = folder_ / "port";
        // The stub's own output is discarded, so the shell prints just the background pid from
        // `echo $!`.
        const auto started = runShell("/usr/bin/python3 " + quoted(script) + " --port-file " + quoted(portFile) +
                                      " --lifetime " + std::to_string(lifetime) + " >/dev/null 2>&1 & echo $!");
        pid_ = std::atoi(started.out.c_str());
        // Polls up to 200 times at 25 ms, so a stub that never starts costs about 5 seconds.
        for (int i = 0; i < 200 && !fs::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (fs::exists(portFile)) port_ = std::atoi(readText(portFile).c_str());
    }
    ~OllamaStub() {
        // The guard matters: kill with pid 0 or -1 would signal a whole group of processes, not
        // one.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    // A copy would signal the same pid again from its own destructor.
    OllamaStub(const OllamaStub&) = delete;
    OllamaStub& operator=(const OllamaStub&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }

    // Replaces the stub's whole behaviour (see the script).
    void control(const KestCore::Json& settings) const {
        KestCore::LoopbackHttp::Request request;
        request.port = port_;
        request.path = "_control";
        request.json = KestCore::JsonText::write(settings, {.indent = -1});
        KestCore::LoopbackHttp::send(request);
    }
    // {"paths": [...], "users": [...], "bodies": [...]}
    KestCore::Json log() const {
        KestCore::LoopbackHttp::Request request;
        request.port = port_;
        request.path = "_log";
        return KestCore::JsonText::parse(KestCore::LoopbackHttp::send(request).body);
    }
    std::size_t asked(const std::string& path) const {
        std::size_t n = 0;
        const KestCore::Json all = log();
        // Adds 1 for each exact match, so repeated requests to one path all count.
        for (const auto& p : all["paths"]) n += p.get<std::string>() == path;
        return n;
    }

private:
    TempFolder folder_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace KestTest

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body or
// another void function.
#define KEST_REQUIRE_STUB(stub)                                                                                        \
    do {                                                                                                               \
        if (!(stub).running()) GTEST_SKIP() << "the python3 stub server did not start";                                \
    } while (0)
