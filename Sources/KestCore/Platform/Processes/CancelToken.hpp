#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

#include <cstdint>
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
    using Handle = std::uint64_t;
    // On a token that is already cancelled the action runs at once (and 0 is returned).
    Handle onCancel(std::function<void()> action);
    // Drops a handler that is no longer needed, so a long job's token does not
    // collect one per finished call. Unknown or spent handles are ignored.
    void forget(Handle handle);
    bool isCancelled() const;
    // Throws CancelledError when cancelled.
    void check() const;

private:
    mutable std::mutex lock_;
    bool flag_ = false;
    Handle nextHandle_ = 1;
    std::vector<std::pair<Handle, std::function<void()>>> handlers_;
};

using CancelTokenRef = std::shared_ptr<CancelToken>;

} // namespace KestCore
