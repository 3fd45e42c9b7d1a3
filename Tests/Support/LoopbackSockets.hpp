#pragma once
// Blocking loopback TCP clients for the tests of local servers.
#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace KestTest {

// A blocking TCP connection to 127.0.0.1:port from the given loopback source address; -1 when
// it cannot be made. Reads give up after a minute, so a fault fails instead of hanging.
inline int connectLoopback(int port, const char* from = "127.0.0.1", const char* to = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, to, &target.sin_addr);
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Everything until the peer ends the stream (or resets it, or a minute passes).
inline std::string readToEnd(int fd) {
    std::string out;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return out;
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

// One request on a fresh connection, the whole answer back.
inline std::string request(int port, const std::string& bytes, const char* from = "127.0.0.1") {
    const int fd = connectLoopback(port, from);
    if (fd < 0) return {};
    sendAll(fd, bytes);
    std::string answer = readToEnd(fd);
    ::close(fd);
    return answer;
}

} // namespace KestTest
