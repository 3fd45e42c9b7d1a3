#pragma once
#include "KestCore/Desk/DeskProfile.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RunOptions.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

class Desk;

// One offer on a drop target: a quick action, perhaps standing for a saved preset or chain.
struct DropAction {
    // For a profile's offer, the recipe its action names.
    Recipe recipe;
    std::optional<Profile> profile;

    bool operator==(const DropAction&) const = default;

    // The profile's id in upper case, else the recipe's id: a plain offer and a saved preset
    // of the same recipe differ.
    std::string id() const;

    // What a run hands the desk: a profile whose chain resolves brings its own (clamped)
    // values and its chain; anything else runs the recipe alone on the desk's options.
    struct Submission {
        RunOptions options;
        std::optional<std::vector<Recipe>> steps;
        bool operator==(const Submission&) const = default;
    };
    Submission submission(const RunOptions& deskOptions) const;
    void run(const std::vector<fs::path>& files, Desk& desk) const;

    // The line under the action's title ("프리셋", "품질 90%", ...).
    std::string menuDetail(int quality) const;
};

} // namespace KestCore
