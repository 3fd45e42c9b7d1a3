#pragma once
#include "KestCore/Platform/UserError.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace KestCore {

// Shared by one job and every engine call of that job. Cancelling is final;
// handlers run once each, in registration order, outside the lock.
class CancelToken {
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    // On a token that is already cancelled the action runs at once.
    void onCancel(std::function<void()> action);
    bool isCancelled() const;
    // Throws CancelledError when cancelled.
    void check() const;

private:
    mutable std::mutex lock_;
    bool flag_ = false;
    std::vector<std::function<void()>> handlers_;
};

using CancelTokenRef = std::shared_ptr<CancelToken>;

} // namespace KestCore
