/*
 * Gives an offer its identity, its menu line and its run. run() asks submission() to merge the
 * desk's current options with the profile's values, then hands files, recipe, options and steps to
 * the desk.
 */
#include "KestCore/Desk/DropAction.hpp"

#include "KestCore/Desk/Desk.hpp"

#include <algorithm>

namespace KestCore {

std::string DropAction::id() const {
    if (!profile) return recipe.id;
    std::string text = profile->id;
    // Folds ASCII letters only, whatever the locale: "ab12" becomes "AB12".
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

DropAction::Submission DropAction::submission(const RunOptions& deskOptions) const {
    Submission out{deskOptions, std::nullopt};
    if (!profile) return out;
    auto chain = profile->resolved();
    if (!chain) return out;
    // Stored values can be any 64-bit number, so they are clamped here: quality 0 becomes 1 and
    // 250 becomes 100, pixels 10000 becomes 8192. The other desk options pass through.
    out.options.quality = std::clamp<std::int64_t>(profile->quality, 1, 100);
    out.options.pixels = std::clamp<std::int64_t>(profile->pixels, 1, 8192);
    out.options.pages = profile->pages;
    out.steps = std::move(chain);
    return out;
}

void DropAction::run(const std::vector<fs::path>& files, Desk& desk) const {
    auto [options, steps] = submission(desk.options());
    desk.submit(files, recipe, options, steps);
}

// A profile decides the line before the recipe is looked at, so a preset for "webp" shows its kind
// and not the quality. The quality argument matters only for the three image recipes.
std::string DropAction::menuDetail(int quality) const {
    if (profile) return profile->steps ? "워크플로" : "프리셋";
    if (recipe.id == "image-jpg" || recipe.id == "image-heic" || recipe.id == "webp")
        return "품질 " + std::to_string(quality) + "%";
    if (recipe.id == "office-pdf-batch") return "각각 저장";
    if (recipe.id == "photos-pdf") return "한 파일로 병합";
    return recipe.name;
}

} // namespace KestCore
