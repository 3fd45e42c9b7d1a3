#pragma once
#include <optional>
#include <string>

namespace Kestrand {

// The question asked before quitting while conversions are pending.
struct QuitQuestion {
    std::string message, informative, wait, cancel;
};

// Nothing when nothing is pending: then the application quits at once.
// `stalled` counts the kernel's stalled jobs only.
std::optional<QuitQuestion> quitQuestion(int deskPending, int kernelPending, int stalled);

} // namespace Kestrand
