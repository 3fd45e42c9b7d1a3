#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace KestCore {

// The listeners of one observable model; observe() gives the number that unobserve() takes.
class Observers {
public:
    std::size_t observe(std::function<void()> changed) {
        list_.emplace_back(next_, std::move(changed));
        return next_++;
    }
    void unobserve(std::size_t token) {
        std::erase_if(list_, [&](const auto& observer) { return observer.first == token; });
    }
    void notify() const {
        // A copy: an observer may unsubscribe while it is told.
        auto observers = list_;
        for (const auto& observer : observers) observer.second();
    }

private:
    std::vector<std::pair<std::size_t, std::function<void()>>> list_;
    std::size_t next_ = 1;
};

} // namespace KestCore
