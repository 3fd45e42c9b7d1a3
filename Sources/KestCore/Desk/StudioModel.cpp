/*
 * Answers the studio window's display questions from the values passed in, and keeps the
 * catalogue's data ready for filtering. The Catalogue constructor copies the recipes and fills
 * vectors that run parallel to them, and shown reads those by the same index. The pointers shown
 * returns lead into that copy, so they must not outlive the Catalogue.
 */
#include "KestCore/Desk/StudioModel.hpp"

#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"

#include <algorithm>
#include <unordered_set>

namespace KestCore::StudioModel {

namespace DS = DeskSections;

Section sectionShown(std::string_view section) {
    struct Row {
        std::string_view title;
        Section shown;
    };
    // Compared in this order; the engines' own title is never looked at.
    static constexpr Row rows[] = {
        {DS::dragMode, Section::dragMode},   {DS::interface, Section::interface}, {DS::convert, Section::convert},
        {DS::recent, Section::recent},       {DS::workflows, Section::workflows}, {DS::presets, Section::presets},
        {DS::watchFolder, Section::watchFolder},
    };
    for (const Row& row : rows)
        if (row.title == section) return row.shown;
    return Section::engines;
}

std::optional<NavItem> selectedRow(std::string_view section) {
    for (const NavItem& item : workSections)
        if (item.title == section) return item;
    for (const NavItem& item : configSections)
        if (item.title == section) return item;
    return std::nullopt;
}

bool drawerShown(bool showQueue, std::string_view section) { return showQueue && section != DS::interface; }

bool drawerOpenAtStart(int pending) { return pending > 0; }

bool opensDrawer(bool showQueue, std::size_t jobCount) { return !showQueue && jobCount >= 1; }

// Any other stored text passes through unchecked, so the result can be something other than the
// grid or list constant.
std::string shownLayout(const std::optional<std::string>& stored) {
    if (!stored || *stored == "방사형") return std::string(gridLayout);
    return *stored;
}

std::string theme(const std::optional<std::string>& stored) { return stored ? *stored : std::string(lightTheme); }

std::string headerTitle(std::string_view section) {
    return section == DS::convert ? std::string("파일 작업실") : std::string(section);
}

HeaderControls headerControls(std::string_view section) {
    const bool convert = section == DS::convert;
    return {convert, convert, section != DS::interface};
}

std::string dragModeLabel(const InterfaceConfig& config) {
    // An unset notchPrimary counts as false and falls through to the layout's caption.
    if (config.notchPrimary.value_or(false)) return "다이나믹 아일랜드";
    return std::string(MenuKit::caption(config.layout));
}

std::optional<int> queueBadge(int pending, std::size_t jobCount) {
    if (jobCount == 0) return std::nullopt;
    // With 3 jobs, 2 of them pending, the badge is 2; once nothing is pending it becomes the
    // total, 3.
    return pending >= 1 ? pending : static_cast<int>(jobCount);
}

std::string_view queueSymbol(int pending) { return pending == 0 ? "tray" : "arrow.triangle.2.circlepath"; }

bool queueSymbolAccented(bool showQueue, int pending) { return showQueue || pending > 0; }

// One pass fills available_ and folded_ in the order of recipes_, so one index serves all three.
// No method changes them later.
Catalogue::Catalogue(const std::vector<Recipe>& recipes, const std::function<bool(const Recipe&)>& available)
    : recipes_(recipes) {
    available_.reserve(recipes_.size());
    folded_.reserve(recipes_.size());
    // The views point at strings inside recipes_, which is complete by now and does not move
    // during the loop.
    std::unordered_set<std::string_view> seen;
    for (const Recipe& recipe : recipes_) {
        available_.push_back(available ? available(recipe) : recipe.available());
        // Joined with nothing between: a text across the seams matches too.
        folded_.push_back(Unicode::foldCase(recipe.name + recipe.group + recipe.id));
        if (seen.insert(recipe.group).second) groups_.push_back(recipe.group);
    }
}

std::vector<const Recipe*> Catalogue::shown(std::string_view group, std::string_view search,
                                            const std::vector<std::filesystem::path>& files) const {
    // A recipe judges a file by its extension alone: one file per extension stands for the rest.
    std::vector<const std::filesystem::path*> samples;
    std::unordered_set<std::string> extensions;
    // 200 files ending in .png and one in .pdf leave two samples. Extensions are compared as
    // written, so .PNG and .png each keep one.
    for (const auto& file : files)
        if (extensions.insert(file.extension().native()).second) samples.push_back(&file);
    // The search text is folded by the same function as folded_; without that, a plain find would
    // miss matches that differ in case.
    const std::string needle = search.empty() ? std::string() : Unicode::foldCase(search);
    std::vector<const Recipe*> out;
    for (std::size_t at = 0; at < recipes_.size(); ++at) {
        const Recipe& recipe = recipes_[at];
        // The condition names the recipes to skip: with a search, those whose folded text lacks
        // the needle, else those of another group.
        if (search.empty() ? recipe.group != group : folded_[at].find(needle) == std::string::npos) continue;
        // all_of is true for an empty range, so without files each recipe that got this far is
        // listed.
        if (std::all_of(samples.begin(), samples.end(), [&](const auto* file) { return recipe.accepts(*file); }))
            out.push_back(&recipe);
    }
    return out;
}

} // namespace KestCore::StudioModel
