#pragma once
// The studio window's rules without a display: which section the middle column
// shows, which recipes the conversion section lists, when the queue drawer is
// there, and what the header bar says.
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {
struct InterfaceConfig;
}

namespace KestCore::StudioModel {

// A sidebar row: its title is also the section's name on the desk.
struct NavItem {
    std::string_view title;
    std::string_view symbol;
};

inline constexpr std::string_view workGroupTitle = "작업";
inline constexpr std::string_view configGroupTitle = "설정";

inline constexpr std::array<NavItem, 5> workSections{{
    {DeskSections::convert, "square.stack.3d.up"},
    {DeskSections::recent, "clock"},
    {DeskSections::presets, "slider.horizontal.3"},
    {DeskSections::workflows, "point.3.connected.trianglepath.dotted"},
    {DeskSections::watchFolder, "folder.badge.gearshape"},
}};

inline constexpr std::array<NavItem, 3> configSections{{
    {DeskSections::dragMode, "square.grid.3x3"},
    {DeskSections::interface, "cursorarrow.rays"},
    {DeskSections::engines, "cpu"},
}};

// What the middle column shows.
enum class Section { dragMode, interface, convert, recent, workflows, presets, watchFolder, engines };

// By exact title; any other name (the engines row's own included) shows the engines.
Section sectionShown(std::string_view section);
// The row drawn as selected: the one whose title equals the section, else none.
std::optional<NavItem> selectedRow(std::string_view section);

// The queue drawer is there while it is open, except on the interface page.
bool drawerShown(bool showQueue, std::string_view section);
// Open from the start when the desk has unfinished jobs.
bool drawerOpenAtStart(int pending);
// A job count of one or more opens a closed drawer; a falling count never closes it.
bool opensDrawer(bool showQueue, std::size_t jobCount);

inline constexpr std::string_view gridLayout = "격자";
inline constexpr std::string_view listLayout = "목록";
inline constexpr std::string_view lightTheme = "라이트";
// The card layout as shown: absent is the grid, a stored "방사형" reads as the grid.
std::string shownLayout(const std::optional<std::string>& stored);
// The stored theme, light when absent.
std::string theme(const std::optional<std::string>& stored);

// The header bar.
struct HeaderControls {
    bool dragMode = false;
    bool addFiles = false;
    bool queueToggle = false;
    bool operator==(const HeaderControls&) const = default;
};
std::string headerTitle(std::string_view section);
HeaderControls headerControls(std::string_view section);
// "다이나믹 아일랜드" when the island is the drag mode, else the layout's caption.
std::string dragModeLabel(const InterfaceConfig& config);
// The pending count, else the count of every job; none without jobs.
std::optional<int> queueBadge(int pending, std::size_t jobCount);
std::string_view queueSymbol(int pending);
// The queue symbol is drawn in the accent while the drawer is open or work is pending.
bool queueSymbolAccented(bool showQueue, int pending);

// The catalogue as one rebuild sees it: availability asked once per recipe and
// the search text of each recipe folded once, so a keystroke only filters.
class Catalogue {
public:
    // `available` empty: Recipe::available.
    explicit Catalogue(const std::vector<Recipe>& recipes,
                       const std::function<bool(const Recipe&)>& available = {});

    const std::vector<Recipe>& recipes() const { return recipes_; }
    bool available(std::size_t index) const { return available_[index]; }

    // Each recipe's group once, in catalogue order of first appearance.
    const std::vector<std::string>& groups() const { return groups_; }
    // The recipes the conversion section lists, in catalogue order: with a search text,
    // those whose name, group and id joined contain it regardless of case (the group is
    // not looked at); without, those of exactly `group`. With files, only the recipes
    // that take every one of them.
    std::vector<const Recipe*> shown(std::string_view group, std::string_view search,
                                     const std::vector<std::filesystem::path>& files) const;

private:
    std::vector<Recipe> recipes_;
    std::vector<bool> available_;
    std::vector<std::string> folded_;
    std::vector<std::string> groups_;
};

} // namespace KestCore::StudioModel
