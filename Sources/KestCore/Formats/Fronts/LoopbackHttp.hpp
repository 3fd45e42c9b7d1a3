#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Plain HTTP to a server on this machine's IPv4 loopback address, over
// libcurl. Each request has a transfer of its own: no proxy (whatever the
// environment says), no redirect, no protocol but http, no cookies or
// credentials kept, and a cap on the reply.
namespace KestCore::LoopbackHttp {

inline constexpr std::size_t defaultReplyCap = 64u << 20;

struct Request {
    int port = 0;
    // Appended to "http://127.0.0.1:<port>/".
    std::string path;
    // Present: a POST of this JSON text; absent: a plain GET.
    std::optional<std::string> json;
    // Both the connection and the whole transfer.
    std::chrono::milliseconds timeout{1000};
    std::size_t replyCap = defaultReplyCap;
};

struct Reply {
    long status = 0;
    std::string body;
};

// The transfer did not give a reply: refused, timed out, broken off, or the
// reply outgrew its cap (`tooLarge`).
class Failure : public std::runtime_error {
public:
    Failure(const std::string& what, bool tooLarge) : std::runtime_error(what), tooLarge_(tooLarge) {}
    bool tooLarge() const { return tooLarge_; }

private:
    bool tooLarge_;
};

// Blocks until the reply is in. When nothing listens on the port, it fails
// at once, without loading libcurl. A cancel of the token ends the transfer at
// once and throws CancelledError, whatever has arrived. Every HTTP status is
// a reply; only transport problems throw Failure.
Reply send(const Request& request, CancelToken* cancel = nullptr);

// The owners (user ids) of the TCP sockets that listen on `port` and that a
// connection to 127.0.0.1 can reach, from the kernel's socket tables in the
// text of /proc/net/tcp and /proc/net/tcp6.
std::vector<unsigned> listenerOwners(int port, std::string_view tcp, std::string_view tcp6);
// The same for the running system: asked of the kernel's socket
// diagnostics, which list only listening sockets, else read from those
// tables; none when neither answers.
std::vector<unsigned> listenerOwners(int port);

} // namespace KestCore::LoopbackHttp
