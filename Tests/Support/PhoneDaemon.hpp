#pragma once
// The phone server's test program (Tests/Tools/PhoneTestd.cpp) as a child of the test: its
// events read as JSON lines, commands written to its standard input, raw loopback sockets
// and python3 clients beside it. Loopback only; the child is ended by its pid on every path.
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/LoopbackSockets.hpp"
#include "Support/TestSupport.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KestTest {

class PhoneDaemon {
public:
    // `before` goes in front of the program (a wrapper such as prlimit).
    explicit PhoneDaemon(const std::vector<std::string>& options = {}, const std::vector<std::string>& before = {},
                         const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        std::vector<std::string> words = before;
        words.push_back(KEST_PHONE_TESTD);
        words.push_back("--folder");
        words.push_back((folder_ / "Shared").string());
        words.insert(words.end(), options.begin(), options.end());
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            for (auto& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = ::fdopen(out[0], "r");
        // The started (or failed) line, then port, PIN and secret.
        first_ = next();
        const KestCore::Json info = next();
        if (info.is_object() && info.contains("port")) {
            port_ = info["port"].get<int>();
            pin_ = info["pin"].get<std::string>();
            secret_ = info["secret"].get<std::string>();
        }
    }
    ~PhoneDaemon() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (output_) std::fclose(output_);
    }
    PhoneDaemon(const PhoneDaemon&) = delete;
    PhoneDaemon& operator=(const PhoneDaemon&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& pin() const { return pin_; }
    const std::string& secret() const { return secret_; }
    const KestCore::Json& first() const { return first_; }
    const fs::path& folder() const { return folder_.path(); }

    void command(const std::string& line) const {
        const std::string text = line + "\n";
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "stdin";
    }
    // The next line printed (null at the end of the output).
    KestCore::Json next() {
        char* line = nullptr;
        std::size_t size = 0;
        const ssize_t got = output_ ? ::getline(&line, &size, output_) : -1;
        std::string text = got > 0 ? std::string(line, static_cast<std::size_t>(got)) : std::string();
        std::free(line);
        if (text.empty()) return nullptr;
        seen_.push_back(KestCore::JsonText::parse(text));
        return seen_.back();
    }
    // Lines up to and including the next event of that name.
    KestCore::Json event(const std::string& name) {
        for (KestCore::Json line = next(); !line.is_null(); line = next())
            if (line.value("event", "") == name) return line;
        return nullptr;
    }
    // Returns once every command written before has run; the lines printed meanwhile.
    std::vector<KestCore::Json> sync() {
        const std::size_t from = seen_.size();
        command("sync");
        event("synced");
        return std::vector<KestCore::Json>(seen_.begin() + static_cast<std::ptrdiff_t>(from), seen_.end() - 1);
    }

private:
    TempFolder folder_;
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
    int port_ = 0;
    std::string pin_, secret_;
    KestCore::Json first_;
    std::vector<KestCore::Json> seen_;
};

// An answer cut into status, head (up to its last CR LF) and body.
struct HTTPAnswer {
    int status = 0;
    std::string head, body;
    std::string header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const std::size_t at = head.find(key);
        if (at == std::string::npos) return {};
        const std::size_t from = at + key.size();
        return head.substr(from, head.find("\r\n", from) - from);
    }
    KestCore::Json json() const {
        try {
            return KestCore::JsonText::parse(body);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
};

inline HTTPAnswer splitAnswer(const std::string& raw) {
    HTTPAnswer answer;
    const std::size_t end = raw.find("\r\n\r\n");
    answer.head = raw.substr(0, end == std::string::npos ? raw.size() : end + 2);
    answer.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
    if (raw.size() > 12) answer.status = std::atoi(raw.substr(9, 3).c_str());
    return answer;
}

// The session cookie's value from a PIN pairing, empty when it failed.
inline std::string pairByPIN(int port, const std::string& pin) {
    const std::string body = "{\"pin\":\"" + pin + "\"}";
    const std::string answer = request(port, "POST /api/pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::size_t at = answer.find("kd_s=");
    if (at == std::string::npos) return {};
    return answer.substr(at + 5, answer.find(';', at) - at - 5);
}

// A python3 client with the websocket module of the Debian package; skips without it.
#define KEST_REQUIRE_PYTHON_WEBSOCKET()                                                                                \
    do {                                                                                                               \
        if (KestTest::runShell("/usr/bin/python3 -c 'import websocket' 2>/dev/null").status != 0)                      \
            GTEST_SKIP() << "needs python3-websocket (the Debian package) for /usr/bin/python3";                       \
    } while (0)

} // namespace KestTest
