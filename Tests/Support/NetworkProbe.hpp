#pragma once
#include <string>
#include <sys/types.h>

namespace KestTest {

// A TCP listener on 127.0.0.1 at a free port, for telling whether a child
// can reach us over the network.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int port() const { return port_; }
    // Takes one waiting connection; false when none came.
    bool acceptOne();
    // A bash command that exits 0 when it connects and `failure` when it cannot.
    std::string connectCommand(int failure) const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// Whether a process running as `uid` (another user needs root) may have a
// network namespace of its own, directly or inside a user namespace.
bool networkNamespaceAllowed(uid_t uid);

// Turns a forked process of root's into `uid` with nothing of root's left,
// dumpable like any process of that user (so it can reach its own /proc files).
bool becomeUser(uid_t uid);

} // namespace KestTest
