#include "KestCore/SystemKit/InteractionLog.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace KestCore::InteractionLog {

namespace {

// 0 unknown, 1 off, 2 on: once known, a disabled trace costs one load.
std::atomic<int> state{0};
std::once_flag readSwitch;

bool readUserDefault() {
    try {
        auto value = UserDefaults::value("TraceDrag");
        return value && value->is_boolean() && value->get<bool>();
    } catch (...) {
        return false; // a broken defaults file keeps the trace off
    }
}

} // namespace

bool isOn() {
    int known = state.load(std::memory_order_acquire);
    if (known == 0) {
        std::call_once(readSwitch, [] {
            int expected = 0;
            state.compare_exchange_strong(expected, readUserDefault() ? 2 : 1);
        });
        known = state.load(std::memory_order_acquire);
    }
    return known == 2;
}

void switchOn(bool on) { state.store(on ? 2 : 1, std::memory_order_release); }

std::filesystem::path file() {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    return folder / ("Kestrand-interaction-" + Numbers::decimal(::getpid()) + ".log");
}

void event(const std::function<std::string()>& text) {
    if (!isOn() || !text) return;
    try {
        double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::string line = Numbers::text(seconds) + " " + text() + "\n";
        int fd = ::open(file().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        // One write of the whole line, so lines of one process never interleave.
        [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
        ::close(fd);
    } catch (...) {
        // The trace never fails its caller.
    }
}

} // namespace KestCore::InteractionLog
