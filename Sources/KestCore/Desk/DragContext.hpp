#pragma once
#include "KestCore/Desk/DeskProfile.hpp"
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Desk/IslandActivity.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// The recipe a saved chain starts with when the chain can take every file (it resolves, every
// step can run, the first step accepts them all); none otherwise.
std::optional<Recipe> offeredRecipe(const Profile& profile, const std::vector<fs::path>& files);

// What a file drag offers: the saved chains that can take every file (each resolves, every
// step can run, the first step accepts them all), then the quick actions for the files.
std::vector<DropAction> dropActionsFor(const std::vector<fs::path>& files, const std::vector<std::string>& pins,
                                       const std::vector<Profile>& profiles,
                                       const std::vector<std::string>& preferred);

// The one file drag the fixed surfaces share, and the island's job activity. Main thread
// only; subscribers hear each change and read the fields again.
class DragContext final : public Observable {
public:
    const std::optional<IslandActivity>& activity() const { return activity_; }
    // Not empty while a drag is in progress.
    const std::vector<fs::path>& files() const { return files_; }
    const std::vector<DropAction>& actions() const { return actions_; }
    // The id of the island tile under the pointer.
    const std::optional<std::string>& targetID() const { return targetID_; }
    // The island shows its second row of actions.
    bool islandExpandedMore() const { return islandExpandedMore_; }

    // Equal values change nothing and tell no one.
    void setActivity(const std::optional<IslandActivity>& activity);
    void setTargetID(const std::optional<std::string>& id);
    void setIslandExpandedMore(bool more);

    // A drag began; the activity stays as it is.
    void start(std::vector<fs::path> files, const std::vector<std::string>& pins, const std::vector<Profile>& profiles,
               const std::vector<std::string>& preferred);
    // The drag ended. Without a drag nothing changes, not even the target or the row flag.
    void end();

private:
    std::optional<IslandActivity> activity_;
    std::vector<fs::path> files_;
    std::vector<DropAction> actions_;
    std::optional<std::string> targetID_;
    bool islandExpandedMore_ = false;
};

} // namespace KestCore
