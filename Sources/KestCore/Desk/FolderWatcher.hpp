#pragma once
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Kernel/Watch/SettleTracker.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace KestCore {

// The studio's one watched folder: every new file that stops changing between
// two polls runs through the desk's action as it was when the watch began,
// into "Kestrand Results" inside the folder. Files already there at the start
// are never run. Main thread only; subscribers hear directory/title changes.
class FolderWatcher final : public Observable {
public:
    static constexpr double interval = 2.0; // seconds between polls
    static constexpr const char* resultsName = "Kestrand Results";

    explicit FolderWatcher(std::shared_ptr<Clock> clock);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // The folder being watched; none while idle (also after a failed start).
    const std::optional<fs::path>& directory() const { return directory_; }
    // The action's name while watching, or the last failure.
    const std::string& title() const { return title_; }

    // Replaces any running watch. The desk must outlive the watch.
    void start(const fs::path& folder, Desk& desk);
    // Ends the watch; the title stays.
    void stop();
    // One poll of the watched folder (the timer's work); nothing while idle.
    // How many names were looked at: neither known nor refused by the action.
    std::size_t poll();

private:
    struct Watch {
        fs::path folder;
        Recipe recipe;
        RunOptions options;
        std::optional<std::vector<Recipe>> steps;
        Desk* desk = nullptr;
    };
    std::size_t pollFor(const fs::path& folder);
    void setTitle(std::string title);

    std::shared_ptr<Clock> clock_;
    std::optional<fs::path> directory_;
    std::string title_;
    std::unique_ptr<Timer> timer_;
    std::optional<Watch> watch_;
    // By name within the watched folder: a poll meets thousands of them.
    std::unordered_set<std::string> known_;
    std::unordered_map<std::string, SettleTracker::Signature> pending_;
};

} // namespace KestCore
