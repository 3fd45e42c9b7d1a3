#include "KestCore/Desk/FolderWatcher.hpp"

#include "KestCore/Platform/Files/FolderListing.hpp"
#include "KestCore/Platform/Files/StandardPath.hpp"

#include <system_error>

namespace KestCore {

namespace {

std::string failureText(const fs::path& folder, int error) {
    return folder.filename().string() + ": " + std::generic_category().message(error);
}

// The action's own rule, read off the bare name.
bool accepted(const Recipe& recipe, const std::string& name) {
    if (recipe.inputs.empty()) return true;
    return recipe.accepts(fs::path(name));
}

} // namespace

FolderWatcher::FolderWatcher(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    notifyChanged();
}

void FolderWatcher::start(const fs::path& folder, Desk& desk) {
    stop();
    // Listed entries come back under this spelling of the folder.
    Watch watch{standardizedPath(folder), desk.recipe(), desk.options(), std::nullopt, &desk};
    if (desk.activeProfile()) watch.steps = desk.activeProfile()->resolved();
    const fs::path results = folder / resultsName;
    watch.options.destination = results;

    std::error_code made;
    fs::create_directories(results, made);
    if (made) {
        setTitle(failureText(folder, made.value()));
        return;
    }
    int failed = 0;
    auto present = listFiles(folder, false, {}, {}, [&](const fs::path&, int error) { failed = error; });
    if (failed != 0) {
        setTitle(failureText(folder, failed));
        return;
    }
    // Everything already there stays as it is, whatever the action takes.
    for (const ListedFile& file : present) known_.insert(file.url.filename().native());

    directory_ = folder;
    title_ = watch.recipe.name;
    watch_ = std::move(watch);
    timer_ = clock_->every(Seconds(interval), [this, folder] { pollFor(folder); });
    notifyChanged();
}

void FolderWatcher::stop() {
    timer_.reset();
    watch_.reset();
    known_.clear();
    pending_.clear();
    if (!directory_) return;
    directory_.reset();
    notifyChanged();
}

std::size_t FolderWatcher::poll() { return directory_ ? pollFor(*directory_) : 0; }

std::size_t FolderWatcher::pollFor(const fs::path& folder) {
    // A tick queued before a stop or a restart elsewhere finds another folder.
    if (!watch_ || !directory_ || *directory_ != folder) return 0;
    const Watch& watch = *watch_;
    std::size_t examined = 0;
    int failed = 0;
    // Known names cost one lookup and are never looked at; they are only
    // noted as still there.
    std::unordered_set<std::string> stillKnown;
    stillKnown.reserve(known_.size());
    auto listed = listFiles(
        folder, false, {}, {}, [&](const fs::path&, int error) { failed = error; },
        [&](const std::string& name) {
            if (auto found = known_.find(name); found != known_.end()) {
                stillKnown.insert(std::move(known_.extract(found).value()));
                return false;
            }
            if (!accepted(watch.recipe, name)) return false;
            ++examined;
            return true;
        });
    if (failed != 0) {
        // Known and pending stay, so the watch picks up where it was once the folder is back.
        known_.merge(stillKnown);
        setTitle(failureText(folder, failed));
        return examined;
    }

    // What left the folder is forgotten: the same name coming back is new.
    known_ = std::move(stillKnown);
    std::unordered_map<std::string, SettleTracker::Signature> stillPending;
    std::vector<fs::path> settled;
    for (const ListedFile& file : listed) {
        std::string name = file.url.filename().native();
        SettleTracker::Signature stamp{file.size, file.modified};
        if (auto seen = pending_.find(name); seen != pending_.end() && seen->second == stamp) {
            known_.insert(std::move(name));
            settled.push_back(file.url);
        } else {
            stillPending[std::move(name)] = stamp;
        }
    }
    pending_ = std::move(stillPending);
    // Copies: a submit may reach code that stops or restarts this watch.
    const Recipe recipe = watch.recipe;
    const RunOptions options = watch.options;
    const auto steps = watch.steps;
    Desk* desk = watch.desk;
    for (const fs::path& url : settled) desk->submit({url}, recipe, options, steps);
    return examined;
}

} // namespace KestCore
