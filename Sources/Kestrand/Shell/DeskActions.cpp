/*
 * Turns user choices into desk work by three routes: files from a chooser, a recipe applied to
 * collected files, or an action run directly. The chooser answers later through a callback, which
 * reaches this object through the weak cell `self_` and does nothing once the object is gone or
 * the list is empty.
 */
#include "Kestrand/Shell/DeskActions.hpp"

#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <unordered_set>

namespace Kestrand {

FileChoice fileChoice(const KestCore::Recipe& recipe, bool quick) {
    FileChoice choice;
    choice.folders = recipe.id.starts_with("pack-");
    if (!quick) {
        choice.prompt = KestCore::L10n::t("shell.pick.add");
        return choice;
    }
    choice.prompt = KestCore::L10n::t("shell.pick.run");
    // Inputs "jpg" and "png" give "*.jpg" and "*.png"; an empty extension is skipped, as it would
    // give the pattern "*.".
    for (const std::string& ext : recipe.inputs)
        if (!ext.empty()) choice.patterns.push_back("*." + ext);
    return choice;
}

DeskActions::DeskActions(KestCore::Desk& desk, Chooser chooser, Receipt receipt)
    : desk_(desk), chooser_(std::move(chooser)), receipt_(std::move(receipt)),
      self_(std::make_shared<DeskActions*>(this)) {}

DeskActions::~DeskActions() { *self_ = nullptr; }

void DeskActions::pickFiles(bool quick) {
    if (!chooser_) return;
    const FileChoice choice = fileChoice(desk_.recipe(), quick);
    KestCore::InteractionLog::event([&] {
        return std::string("shell pick mode=") + (quick ? "quick" : "collect") + " recipe=" + desk_.recipe().id;
    });
    chooser_(choice, [weak = std::weak_ptr<DeskActions*>(self_), quick](const Files& files) {
        std::shared_ptr<DeskActions*> self = weak.lock();
        if (!self || !*self || files.empty()) return;
        KestCore::Desk& desk = (*self)->desk_;
        if (quick) desk.quick(files);
        else desk.collect(files);
    });
}

void DeskActions::chooseRecipe(const KestCore::Recipe& recipe) {
    desk_.setRecipe(recipe);
    const Files& collected = desk_.files();
    // `all_of` is true for an empty range, so without the first test an empty desk would run
    // instead of asking for files.
    const bool takesAll = !collected.empty() && std::all_of(collected.begin(), collected.end(), [&](const auto& file) {
        return recipe.accepts(file);
    });
    if (takesAll) desk_.runCollected();
    else pickFiles(true);
}

// New jobs are found by id: with a and b before the run and a, b and c after it, the receipt gets
// c. It is called even when nothing was added.
void DeskActions::runDrop(const KestCore::DropAction& action, const Files& files) {
    std::unordered_set<std::string> before;
    for (const KestCore::Job& job : desk_.jobs()) before.insert(job.id);
    action.run(files, desk_);
    std::vector<KestCore::Job> added;
    for (const KestCore::Job& job : desk_.jobs())
        if (!before.count(job.id)) added.push_back(job);
    if (receipt_) receipt_(added);
}

} // namespace Kestrand
