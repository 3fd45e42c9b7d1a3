/*
 * Adds both pending counts, so 2 on the desk and 1 in the kernel ask about 3; any stalled job
 * swaps the running note for the stalled one.
 */
#include "Kestrand/Shell/QuitQuestion.hpp"

#include "KestCore/Texts/L10n.hpp"

namespace Kestrand {

using KestCore::L10n::t;

std::optional<QuitQuestion> quitQuestion(int deskPending, int kernelPending, int stalled) {
    const int pending = deskPending + kernelPending;
    if (pending <= 0) return std::nullopt;
    return QuitQuestion{t("shell.quit.message", pending),
                        stalled > 0 ? t("shell.quit.stalled", stalled) : t("shell.quit.running"), t("shell.quit.wait"),
                        t("shell.quit.cancel")};
}

} // namespace Kestrand
