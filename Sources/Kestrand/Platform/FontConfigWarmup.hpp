#pragma once
#include <functional>
#include <future>
#include <thread>

namespace Kestrand {

// Reads the font configuration (fontconfig's rules and font caches, a fifth of the main thread's
// work before the window) on a thread of its own from the start, while the bus, the display and
// Qt start on the main thread; the first text drawn then finds it read. `wait` before any font is
// used keeps the main thread from reading it a second time beside the thread.
class FontConfigWarmup {
public:
    FontConfigWarmup();
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

    // Once the configuration is read, the same thread runs `step` (Qt's own font list, once Qt is
    // up). Only the first step given runs; `wait` gives none when none was.
    void then(std::function<void()> step);
    void wait();

private:
    std::promise<std::function<void()>> next_;
    bool handed_ = false;
    std::thread reader_;
};

} // namespace Kestrand
