#pragma once
#include "KestCore/Platform/Records/Json.hpp"

#include "Support/TestSupport.hpp"

#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KestTest {

// A test CA and a server certificate it signed for 127.0.0.1 and 127.0.0.2,
// made by openssl in `folder`: ca.pem, server.pem, server.key. False when
// openssl failed.
inline bool makeTestCertificates(const fs::path& folder) {
    const std::string in = "cd " + quoted(folder) + " && ";
    const auto made = runShell(
        in + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
             "-days 2 -subj /CN=KestTestCA -addext basicConstraints=critical,CA:TRUE "
             "-addext keyUsage=critical,keyCertSign >/dev/null 2>&1 && "
             "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
             "-subj /CN=127.0.0.2 >/dev/null 2>&1 && "
             "printf 'subjectAltName=IP:127.0.0.1,IP:127.0.0.2\\nbasicConstraints=CA:FALSE\\n' > server.ext && "
             "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
             "-extfile server.ext >/dev/null 2>&1");
    return made.status == 0 && fs::exists(folder / "server.pem");
}

// The python web server and proxy of the download tests
// (Tests/Support/download_stub.py) on the given loopback addresses, one free
// port for all; gone after `lifetime` seconds at the latest.
class DownloadStub {
public:
    // `files`: the folder that /file/NAME serves from.
    explicit DownloadStub(std::vector<std::string> addresses, const fs::path& cert = {}, const fs::path& key = {},
                          int lifetime = 300, const fs::path& files = {}) {
        const fs::path script = fs::path(KEST_SOURCE_DIR) / "Tests/Support/download_stub.py";
        const fs::path portFile = folder_ / "port";
        std::string command = "/usr/bin/python3 " + quoted(script) + " --port-file " + quoted(portFile) + " --log " +
                              quoted(logFile()) + " --lifetime " + std::to_string(lifetime);
        for (const std::string& address : addresses) command += " --bind " + address;
        if (!cert.empty()) command += " --cert " + quoted(cert) + " --key " + quoted(key);
        if (!files.empty()) command += " --files " + quoted(files);
        const auto started = runShell(command + " >/dev/null 2>&1 & echo $!");
        pid_ = std::atoi(started.out.c_str());
        for (int i = 0; i < 400 && !fs::exists(portFile) && processRunning(pid_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (fs::exists(portFile)) port_ = std::atoi(readText(portFile).c_str());
    }
    ~DownloadStub() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    DownloadStub(const DownloadStub&) = delete;
    DownloadStub& operator=(const DownloadStub&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.2:PORT" + path.
    std::string url(const std::string& address, const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://" + address + ":" + std::to_string(port_) + path;
    }

    // The requests and stream ends so far, one JSON object each.
    std::vector<KestCore::Json> log() const {
        std::vector<KestCore::Json> entries;
        std::string text = readText(logFile());
        // A line still being written is left for the next look.
        text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) entries.push_back(KestCore::JsonText::parse(line));
        return entries;
    }
    // The requests for `path` so far.
    std::vector<KestCore::Json> asked(const std::string& path) const {
        std::vector<KestCore::Json> found;
        for (const auto& e : log())
            if (e.value("path", "") == path && e.contains("agent")) found.push_back(e);
        return found;
    }
    // Waits (up to a minute) for the stub to say how a streamed body ended.
    std::optional<KestCore::Json> streamEnd(const std::string& path) const {
        for (int i = 0; i < 2400; ++i) {
            for (const auto& e : log())
                if (e.value("path", "") == path && (e.contains("sent") || e.contains("left"))) return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return std::nullopt;
    }

private:
    fs::path logFile() const { return folder_ / "requests.log"; }
    TempFolder folder_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace KestTest
