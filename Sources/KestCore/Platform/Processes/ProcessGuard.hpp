#pragma once
#include <sys/types.h>

namespace KestCore::ProcessGuard {

// Process groups that are killed (SIGKILL) when this process ends, however it
// ends: a small guard process, sharing our memory and holding one end of a
// pipe, wakes when the other end closes with our death and kills every group
// still named. A group is named from its start until just before its leader
// is reaped, so a reused id is never hit. Where no guard can be made, nothing
// happens and the runs' own end-with-parent request is all that is left.
void watch(pid_t group);
void forget(pid_t group);

// The guard's pipe for a child about to start, so that the child names its
// own group before its program runs: a death of ours between the start and
// watch() would leave the group unnamed. fd is a copy of the pipe (close-on-
// exec) that the caller closes after the start; -1 when no guard runs.
struct Ticket {
    int fd = -1;
    unsigned generation = 0;
};
Ticket ticket();
// As watch(group), but only remembered when the child wrote its own record
// through the ticket's pipe and that guard still runs.
void watch(pid_t group, const Ticket& ticket, bool namedByChild);

// The guard's process id, 0 while none runs (for tests).
pid_t guardProcess();

} // namespace KestCore::ProcessGuard
