#pragma once
#include <QApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace KestTest {

// Runs the event loop until `ready` holds, at most `limit`; whether it holds.
inline bool pumpUntil(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace KestTest
