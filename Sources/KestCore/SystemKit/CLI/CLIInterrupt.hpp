#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>

namespace KestCore::CLIInterrupt {

namespace fs = std::filesystem;

// The per-process work folder of command-line conversions: "cli-<pid>" below
// the cache root. Removed after an interrupt; the backend holds it locked
// while a conversion runs and removes it after each call.
fs::path processFolder();

// Removes the "cli-<digits>" folders of runs that ended without cleaning up
// (killed, crashed): those whose lock is free. Call at start-up.
void removeAbandonedFolders();

// SIGINT, SIGTERM, SIGHUP (a closed terminal) and SIGQUIT: the handler only
// writes a byte to a pipe. A watcher
// thread then cancels every running Scope's token, waits until they all have
// ended (the backend stops its job and waits for its queue), removes the
// per-process folder, restores the default action and raises the signal
// again, so the process still ends "killed by SIGINT". A second signal stops
// the waiting. Installed once; command-line mode only.
void install();

// One running backend call or watch loop. Its token is cancelled on an
// interrupt (at once when one has already arrived).
class Scope {
public:
    explicit Scope(CancelTokenRef token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    CancelTokenRef token_;
};

bool interrupted();

// Ends the process with `status`, unless an interrupt is being handled: then
// it waits for the watcher to end the process by the signal.
[[noreturn]] void exitProcess(int status);

} // namespace KestCore::CLIInterrupt
