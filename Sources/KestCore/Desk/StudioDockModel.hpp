#pragma once
// The rules of the studio's recipe cards and floating dock without a display:
// which option controls an action takes, what those controls offer, what the
// run button does and says, and which card the pointer is over.
#include "KestCore/Desk/DeskProfile.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::StudioModel {

// The option controls of an action, by its id alone.
struct OptionControls {
    bool pages = false;
    bool pixels = false;
    bool quality = false;
    bool operator==(const OptionControls&) const = default;
};
OptionControls optionControls(std::string_view recipeID);

inline constexpr std::string_view pagesPlaceholder = "1-3,5";
inline constexpr int pagesFieldWidth = 72;
inline constexpr std::string_view pixelsLabel = "긴 변";
inline constexpr std::string_view qualityLabel = "품질";

// One item of an option pop-up.
struct OptionChoice {
    std::int64_t value = 0;
    std::string label;
    // Not one of the offered values: the bound value, shown so that it is never rewritten.
    bool extra = false;
    bool operator==(const OptionChoice&) const = default;
};
// The offered values in order; a bound value that is not one of them is placed among
// them by size as an extra item.
std::vector<OptionChoice> pixelChoices(std::int64_t bound);
std::vector<OptionChoice> qualityChoices(std::int64_t bound);

// The run button: enabled when the action is available and takes every collected file;
// without files it chooses files instead of running.
struct RunButton {
    bool enabled = false;
    bool picks = false;
    std::string symbol;
    std::string text;
    bool operator==(const RunButton&) const = default;
};
RunButton runButton(const Recipe& recipe, bool available, const std::vector<std::filesystem::path>& files);

// The dock's title: the active profile's name, else the action's.
std::string dockTitle(const Recipe& recipe, const std::optional<Profile>& activeProfile);
// The dock's detail from the action's caption: the caption alone when it is a warning,
// else "group · caption".
std::string dockDetail(const Recipe& recipe, std::string_view caption, bool warning);

inline constexpr std::string_view sameFolderLabel = "원본 폴더";
inline constexpr std::string_view sameFolderItem = "원본 폴더에 저장";
inline constexpr std::string_view otherFolderItem = "다른 폴더 선택…";
inline constexpr std::string_view cursorMenuLabel = "커서 메뉴";
inline constexpr std::string_view cursorMenuTip = "작업을 클릭하거나 방향키로 선택";
// The destination menu's label: the folder's own name, or "원본 폴더".
std::string destinationLabel(const std::optional<std::filesystem::path>& destination);

// A card is selected when the desk's recipe equals it as a whole; the active profile is
// not looked at.
inline bool cardSelected(const Recipe& chosen, const Recipe& card) { return chosen == card; }
// The card's least height for the studio's layout.
int cardMinHeight(std::string_view layout);

// The hovered card after the pointer entered or left the card `id`: leaving clears only
// its own id, so a neighbour entered first stays hovered.
std::optional<std::string> hoverEntered(std::string_view id);
std::optional<std::string> hoverLeft(const std::optional<std::string>& hovered, std::string_view id);

} // namespace KestCore::StudioModel
