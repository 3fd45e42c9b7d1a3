#include "KestCore/Desk/FolderWatcher.hpp"

#include "KestCore/Platform/Files/FolderListing.hpp"

#include <system_error>

namespace KestCore {

namespace {

std::string failureText(const fs::path& folder, int error) {
    return folder.filename().string() + ": " + std::generic_category().message(error);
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
    Watch watch{folder, desk.recipe(), desk.options(), std::nullopt, &desk};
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
    for (const ListedFile& file : present) known_.insert(file.url);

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
    auto listed = listFiles(
        folder, false, {}, {}, [&](const fs::path&, int error) { failed = error; },
        [&](const std::string& name) {
            if (!watch.recipe.accepts(fs::path(name))) return false;
            ++examined;
            return true;
        });
    if (failed != 0) {
        // Known and pending stay, so the watch picks up where it was once the folder is back.
        setTitle(failureText(folder, failed));
        return examined;
    }

    std::set<fs::path> present;
    for (const ListedFile& file : listed) present.insert(file.url);
    std::erase_if(known_, [&](const fs::path& url) { return !present.count(url); });
    std::erase_if(pending_, [&](const auto& entry) { return !present.count(entry.first); });

    std::vector<fs::path> settled;
    for (const ListedFile& file : listed) {
        if (known_.count(file.url)) continue;
        SettleTracker::Signature stamp{file.size, file.modified};
        if (auto seen = pending_.find(file.url); seen != pending_.end() && seen->second == stamp) {
            known_.insert(file.url);
            pending_.erase(seen);
            settled.push_back(file.url);
        } else {
            pending_[file.url] = stamp;
        }
    }
    // Copies: a submit may reach code that stops or restarts this watch.
    const Recipe recipe = watch.recipe;
    const RunOptions options = watch.options;
    const auto steps = watch.steps;
    Desk* desk = watch.desk;
    for (const fs::path& url : settled) desk->submit({url}, recipe, options, steps);
    return examined;
}

} // namespace KestCore
