#pragma once
#include <functional>

namespace Kestrand::TerminationSignals {

// SIGTERM, SIGINT and SIGHUP become one call of `handler` on the main thread
// (through a pipe the signal handler writes to), so that the outside programs
// of running jobs are stopped and their partial files removed before the
// process ends. A second signal while the first is handled ends the process.
void install(std::function<void()> handler);

} // namespace Kestrand::TerminationSignals
