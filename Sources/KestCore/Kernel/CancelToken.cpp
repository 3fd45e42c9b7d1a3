/*
 * Keeps a flag and a list of handlers under one mutex, and runs handlers only after releasing it,
 * so a handler may call the token again without deadlock.
 */
#include "KestCore/Kernel/CancelToken.hpp"

namespace KestCore {

void CancelToken::cancel() {
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard guard(lock_);
        if (flag_) return;
        flag_ = true;
        toRun.swap(handlers_);
    }
    for (auto& action : toRun) action();
}

void CancelToken::onCancel(std::function<void()> action) {
    {
        std::lock_guard guard(lock_);
        // A handler added while cancel() runs its list starts at once.
        if (!flag_) {
            handlers_.push_back(std::move(action));
            return;
        }
    }
    action();
}

bool CancelToken::isCancelled() const {
    std::lock_guard guard(lock_);
    return flag_;
}

void CancelToken::check() const {
    if (isCancelled()) throw CancelledError();
}

} // namespace KestCore
