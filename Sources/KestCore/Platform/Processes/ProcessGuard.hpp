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

// The guard's process id, 0 while none runs (for tests).
pid_t guardProcess();

} // namespace KestCore::ProcessGuard
