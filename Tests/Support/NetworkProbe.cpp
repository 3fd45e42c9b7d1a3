/*
 * Opens a loopback port for a child to try to reach, and finds out in a forked process whether a
 * user may create network namespaces. connectCommand gives the child's side of the attempt,
 * acceptOne the listener's.
 */
#include "Support/NetworkProbe.hpp"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KestTest {

LoopbackListener::LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still zero, so the kernel picks a free port and getsockname reads it back.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback listener");
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

bool LoopbackListener::acceptOne() {
    // The socket is non-blocking, so with nothing queued this fails at once.
    int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) return false;
    ::close(accepted);
    return true;
}

std::string LoopbackListener::connectCommand(int failure) const {
    return "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port_) + " && exit 0 || exit " + std::to_string(failure);
}

bool becomeUser(uid_t uid) {
    // setuid comes last, since without root the group changes would be refused. `uid` serves as
    // the group id too.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return false;
    return ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

bool networkNamespaceAllowed(uid_t uid) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Identity and namespace change only in the child; its exit code carries the answer.
        if (uid != ::getuid() && !becomeUser(uid)) ::_exit(1);
        ::_exit(::unshare(CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace KestTest
