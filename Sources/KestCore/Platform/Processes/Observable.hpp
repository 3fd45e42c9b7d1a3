#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace KestCore {

// A model whose published fields views follow: after a published field was
// assigned, every subscriber is told, in the order they subscribed; they read
// the new state from the model. Callbacks run on the thread that changed the
// field and may subscribe or unsubscribe, themselves included.
class Observable {
public:
    using Token = std::uint64_t;

    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // Never 0, so 0 can stand for "no subscription".
    Token subscribe(std::function<void()> changed);
    // An unknown or already removed token does nothing.
    void unsubscribe(Token token);

protected:
    ~Observable() = default;
    void notifyChanged();

private:
    struct Entry {
        Token token;
        std::shared_ptr<std::function<void()>> changed;
    };
    std::mutex lock_;
    Token next_ = 1;
    std::vector<Entry> entries_;
};

} // namespace KestCore
