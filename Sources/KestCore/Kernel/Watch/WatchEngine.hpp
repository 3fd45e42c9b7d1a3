#pragma once
#include "KestCore/Kernel/Watch/SettleTracker.hpp"
#include "KestCore/Kernel/Library/WatchRule.hpp"
#include "KestCore/Platform/Base/Durations.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace KestCore {

struct WatchTiming {
    Seconds latency{0.3};      // how long events are gathered before they are looked at
    Seconds pollInterval{0.5}; // how often waiting files are looked at again
};

// Watches the folders of the enabled watch rules through inotify, lets new
// and changed files settle, and hands the settled files of each rule to the
// handler. All its state lives on its own serial thread "kestrand.watch";
// the handler is called there. Files already in a folder when watching
// starts are handed on only once they change.
class WatchEngine {
public:
    using Handler = std::function<void(const WatchRule&, const std::vector<std::filesystem::path>&)>;
    using Clock = SettleTracker::Clock;

    using Timing = WatchTiming;
    // Adds one inotify watch: the descriptor, or -1 with errno set.
    using AddWatch = std::function<int(int fd, const std::string& folder, std::uint32_t mask)>;

    WatchEngine(Seconds settleInterval, Seconds rebuildDelay, Handler handler, Timing timing = {},
                AddWatch addWatch = {});
    ~WatchEngine();
    WatchEngine(const WatchEngine&) = delete;
    WatchEngine& operator=(const WatchEngine&) = delete;

    // Returns at once; a burst of updates ends in one rebuild, rebuildDelay after the last.
    void update(std::vector<WatchRule> rules);
    // Waits for the engine's thread: stops watching and forgets the rules.
    void stop();
    // Waits for the engine's thread: the enabled rules, in order.
    std::vector<WatchRule> activeRules();
    // Waits for the engine's thread: whether folders are being watched now.
    bool watching();
    // Waits for the engine's thread: how many updates it was given and how many rebuilds it made.
    struct Counts {
        std::size_t updates = 0;
        std::size_t rebuilds = 0;
    };
    Counts counts();

    const Seconds settleInterval;
    const Seconds rebuildDelay;

private:
    // Thread side.
    void run();
    void post(std::function<void()> task);
    void runSync(const std::function<void()>& task);
    void rebuild();
    void tearDown();
    void readEvents();
    void flush();
    void received(const std::vector<std::string>& paths);
    void poll();
    void consider(const std::filesystem::path& url, Clock::time_point now);

    std::vector<const WatchRule*> enabledRules() const;
    bool inResultFolders(const std::string& path) const;
    bool shouldWatchFolder(const std::string& folder) const;
    void watchTree(const std::string& folder);
    void rekey(const std::string& from, const std::string& to);
    void unwatch(const std::string& folder);

    const Handler handler_;
    const Timing timing_;
    const AddWatch addWatch_;

    std::mutex tasksLock_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
    int wakeFd_ = -1;
    std::thread thread_;

    // Touched only on the engine's thread.
    std::vector<WatchRule> rules_;
    Counts counts_;
    SettleTracker tracker_;
    int inotifyFd_ = -1;
    std::unordered_map<int, std::string> watched_; // descriptor to folder
    std::vector<std::filesystem::path> recursiveRoots_;
    std::vector<std::string> batch_;
    std::set<std::string> batched_;
    std::map<std::uint32_t, std::pair<std::string, Clock::time_point>> movedAway_; // cookie to folder
    std::optional<Clock::time_point> rebuildAt_, flushAt_, pollAt_;
    Clock::time_point lastFlush_{};
};

} // namespace KestCore
