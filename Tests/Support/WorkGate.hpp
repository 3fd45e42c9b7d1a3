#pragma once
// Work an editor hands to its workers, held until the test lets it run, so that results can
// come in any order.
#include <cstddef>
#include <deque>
#include <functional>

namespace KestTest {

struct Gate {
    std::deque<std::function<void()>> waiting;
    void run(std::size_t index) {
        auto work = std::move(waiting.at(index));
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(index));
        work();
    }
};

} // namespace KestTest
