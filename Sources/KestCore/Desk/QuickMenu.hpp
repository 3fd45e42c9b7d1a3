#pragma once
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::QuickMenu {

namespace fs = std::filesystem;

// An opaque sRGB colour, each component from 0 to 1.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Colour&) const = default;
};

// The palette's default tint, and the colour of every accent name it does not know.
inline constexpr Colour violet{0.447, 0.369, 0.953};

// The colour of an accent name ("청록", "파랑", "주황"; anything else is violet).
Colour color(std::string_view accent);

// The catalogue's actions that take every one of the files and can run now, best first:
// `preferred` (the files' group pins), then the first file's default order, then `pins`
// (the favourites); then the other specific actions, then those that take any file, each
// in catalogue order.
std::vector<Recipe> matches(const std::vector<fs::path>& files, const std::vector<std::string>& pins,
                            const std::vector<std::string>& preferred);
// The same over a given catalogue and availability.
std::vector<Recipe> matches(const std::vector<fs::path>& files, const std::vector<std::string>& pins,
                            const std::vector<std::string>& preferred, const std::vector<Recipe>& catalogue,
                            const std::function<bool(const Recipe&)>& available);

// The symbol image name that stands for an action; an action backed by a saved preset or
// chain always shows the chain symbol.
std::string symbol(const Recipe& recipe, bool fromProfile);
inline std::string symbol(const DropAction& action) { return symbol(action.recipe, action.profile.has_value()); }
// The short label printed on square tiles.
std::string label(const Recipe& recipe);

} // namespace KestCore::QuickMenu
