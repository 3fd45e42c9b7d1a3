/*
 * Works out the dock's texts, enabled states and pop-up items from the values passed in, keeping
 * no state between calls. Both pop-ups share one template that merges the bound value into a fixed
 * list. The hover functions return the new hovered id, so the caller has to store it and pass it
 * back next time.
 */
#include "KestCore/Desk/StudioDockModel.hpp"

#include "KestCore/Desk/StudioModel.hpp"

#include <algorithm>
#include <array>

namespace KestCore::StudioModel {

namespace {

bool oneOf(std::string_view id, std::initializer_list<std::string_view> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Relies on `offered` being in ascending order: the bound value goes in front of the first larger
// one. With 1800 px the items run 640, 1024, 1600, 1800 (extra), 2048, 4096; 5000 is larger than
// all and is added after the loop.
template <std::size_t N, typename Label>
std::vector<OptionChoice> choices(const std::array<std::int64_t, N>& offered, std::int64_t bound, Label label) {
    std::vector<OptionChoice> items;
    const bool known = std::find(offered.begin(), offered.end(), bound) != offered.end();
    // A bound value that is offered counts as placed from the start, so it appears once and
    // without the extra mark.
    bool placed = known;
    for (std::int64_t value : offered) {
        if (!placed && bound < value) {
            items.push_back({bound, label(bound), true});
            placed = true;
        }
        items.push_back({value, label(value), false});
    }
    if (!placed) items.push_back({bound, label(bound), true});
    return items;
}

} // namespace

OptionControls optionControls(std::string_view id) {
    return {.pages = id == "pdf-range",
            .pixels = oneOf(id, {"resize", "pdf-render", "pdf-jpg", "pdf-long"}),
            .quality = oneOf(id, {"image-jpg", "image-heic", "webp", "pdf-jpg"})};
}

std::vector<OptionChoice> pixelChoices(std::int64_t bound) {
    static constexpr std::array<std::int64_t, 5> offered{640, 1024, 1600, 2048, 4096};
    return choices(offered, bound, [](std::int64_t value) { return std::to_string(value) + " px"; });
}

std::vector<OptionChoice> qualityChoices(std::int64_t bound) {
    static constexpr std::array<std::int64_t, 4> offered{60, 75, 90, 100};
    return choices(offered, bound, [](std::int64_t value) { return "품질 " + std::to_string(value) + "%"; });
}

RunButton runButton(const Recipe& recipe, bool available, const std::vector<std::filesystem::path>& files) {
    // Must return before the all_of below, which is true for an empty list and would enable a run
    // button with nothing to run.
    if (files.empty()) return {.enabled = available, .picks = true, .symbol = "plus", .text = "파일 선택…"};
    const bool takesAll =
        std::all_of(files.begin(), files.end(), [&](const std::filesystem::path& file) { return recipe.accepts(file); });
    return {.enabled = available && takesAll,
            .picks = false,
            .symbol = "play.fill",
            .text = std::to_string(files.size()) + "개 실행"};
}

std::string dockTitle(const Recipe& recipe, const std::optional<Profile>& activeProfile) {
    return activeProfile ? activeProfile->name : recipe.name;
}

std::string dockDetail(const Recipe& recipe, std::string_view caption, bool warning) {
    if (warning) return std::string(caption);
    return recipe.group + " · " + std::string(caption);
}

std::string destinationLabel(const std::optional<std::filesystem::path>& destination) {
    if (!destination) return std::string(sameFolderLabel);
    // A folder given with a trailing separator still shows its own name.
    std::filesystem::path folder = destination->lexically_normal();
    // Normalising "/a/b/" keeps the trailing separator, so the filename is empty and the parent
    // "/a/b" supplies "b". A root has no relative path and stays whole; its empty name makes the
    // full path the label.
    if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
    std::string name = folder.filename().string();
    return name.empty() ? folder.string() : name;
}

int cardMinHeight(std::string_view layout) { return layout == listLayout ? 44 : 52; }

std::optional<std::string> hoverEntered(std::string_view id) { return std::string(id); }

std::optional<std::string> hoverLeft(const std::optional<std::string>& hovered, std::string_view id) {
    if (hovered && *hovered == id) return std::nullopt;
    return hovered;
}

} // namespace KestCore::StudioModel
