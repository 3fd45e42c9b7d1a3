/*
 * Runs a job's registered actions when it is cancelled. Flag and handler list change under one
 * lock, so an action registered during a cancel is run either by cancel or by onCancel itself,
 * never lost.
 */
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <algorithm>

namespace KestCore {

void CancelToken::cancel() {
    std::vector<std::pair<Handle, std::function<void()>>> toRun;
    {
        std::lock_guard guard(lock_);
        if (flag_) return;
        flag_ = true;
        toRun.swap(handlers_);
    }
    for (auto& [handle, action] : toRun) action();
}

CancelToken::Handle CancelToken::onCancel(std::function<void()> action) {
    {
        std::lock_guard guard(lock_);
        if (!flag_) {
            Handle handle = nextHandle_++;
            handlers_.emplace_back(handle, std::move(action));
            return handle;
        }
    }
    action();
    return 0;
}

// Once cancel has swapped the list out this finds nothing, and it does not wait for an action that
// is still running.
void CancelToken::forget(Handle handle) {
    std::lock_guard guard(lock_);
    auto it =
        std::find_if(handlers_.begin(), handlers_.end(), [&](const auto& entry) { return entry.first == handle; });
    if (it != handlers_.end()) handlers_.erase(it);
}

bool CancelToken::isCancelled() const {
    std::lock_guard guard(lock_);
    return flag_;
}

void CancelToken::check() const {
    if (isCancelled()) throw CancelledError();
}

} // namespace KestCore
