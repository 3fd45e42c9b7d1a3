/*
 * Turns what the library pages show and receive into values the library can hold, without touching
 * the store. The include filter travels both ways, joined by includeText and split by
 * parseInclude, while the other two functions return a new rule or a changed set that the caller
 * must hand on itself.
 */
#include "KestCore/SystemKit/Settings/LibraryPageRules.hpp"

#include "KestCore/Platform/Text/UUID.hpp"

namespace KestCore {

std::string includeText(const std::vector<std::string>& include) {
    std::string text;
    for (const auto& pattern : include) {
        if (!text.empty()) text += ", ";
        text += pattern;
    }
    return text;
}

std::vector<std::string> parseInclude(std::string_view text) {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    // The bound includes text.size() so that the last piece is taken too; a start equal to the
    // size just yields an empty piece. For "*.png; ,*.jpg" the pieces are "*.png", " " and
    // "*.jpg", and the blank one is dropped.
    while (start <= text.size()) {
        auto end = text.find_first_of(",;", start);
        if (end == std::string_view::npos) end = text.size();
        auto piece = text.substr(start, end - start);
        auto first = piece.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            auto last = piece.find_last_not_of(" \t");
            // Only the ends are trimmed: " a b " has first 1 and last 3, so three characters, "a
            // b", are kept.
            patterns.emplace_back(piece.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return patterns;
}

WatchRule newWatchRule(const std::string& folderPath, const std::vector<Preset>& presets,
                       const std::function<std::string()>& newID) {
    WatchRule rule;
    // An empty function tests false and falls back to a random id; passing one lets the caller fix
    // the id.
    rule.id = newID ? newID() : makeUUID();
    rule.folder = folderPath;
    for (const auto& preset : presets) {
        if (preset.kind == PresetKind::convert) {
            rule.presetID = preset.id;
            break;
        }
    }
    rule.includeSubfolders = false;
    rule.outputFolder = "converted";
    rule.include.clear();
    rule.pattern = "{name}";
    rule.renameSteps.clear();
    rule.after = WatchAfter::keep;
    rule.enabled = true;
    return rule;
}

std::set<FormatFamily> toggleFamily(std::set<FormatFamily> families, FormatFamily family) {
    // erase() returns how many entries it removed, so 0 means the family was absent and has to be
    // added.
    if (!families.erase(family)) families.insert(family);
    return families;
}

} // namespace KestCore
