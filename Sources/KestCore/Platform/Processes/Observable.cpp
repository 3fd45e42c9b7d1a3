/*
 * Keeps callbacks in a list under a mutex but runs them from a copy with the mutex released, so a
 * callback can subscribe or unsubscribe without deadlock.
 */
#include "KestCore/Platform/Processes/Observable.hpp"

#include <algorithm>

namespace KestCore {

Observable::Token Observable::subscribe(std::function<void()> changed) {
    std::lock_guard guard(lock_);
    Token token = next_++;
    entries_.push_back({token, std::make_shared<std::function<void()>>(std::move(changed))});
    return token;
}

void Observable::unsubscribe(Token token) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.token == token; });
}

void Observable::notifyChanged() {
    // The copy shares ownership of each callback, so one that unsubscribes itself is not destroyed
    // while running. One added during the round is first told in the next.
    std::vector<Entry> current;
    {
        std::lock_guard guard(lock_);
        current = entries_;
    }
    for (const auto& entry : current) {
        bool stillSubscribed;
        {
            std::lock_guard guard(lock_);
            stillSubscribed = std::any_of(entries_.begin(), entries_.end(),
                                          [&](const Entry& other) { return other.token == entry.token; });
        }
        // One removed by an earlier subscriber's callback is no longer told.
        if (stillSubscribed && *entry.changed) (*entry.changed)();
    }
}

} // namespace KestCore
