/*
 * Watches the folders of the enabled rules through inotify and hands settled files to a callback.
 * One thread owns the rules, watches and tracker; other threads reach them by queuing tasks, and
 * an eventfd wakes the thread. Events are gathered into a batch, flush() passes its paths to the
 * tracker, and a regular poll() checks waiting files again until they settle and reach the
 * handler. Changed rules lead to a delayed rebuild that replaces all watches.
 */
#include "KestCore/Kernel/Watch/WatchEngine.hpp"
#include "KestCore/Kernel/Watch/WatchListing.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Platform/Files/StandardPath.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

using Clock = SettleTracker::Clock;

// IN_ONLYDIR makes adding a watch fail for anything but a folder, and IN_EXCL_UNLINK stops events
// for files already unlinked but still open.
constexpr std::uint32_t watchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

Clock::duration seconds(Seconds s) { return std::chrono::duration_cast<Clock::duration>(s); }

// Uses lstat, so a link to a folder does not count as one; existsAt() follows links.
bool isFolder(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsAt(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Strictly below: the folder itself does not count, and "/ab" is not below "/a". The folder must
// not be empty; "/" is the one that may end in a slash without another following.
bool below(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (folder.back() == '/' || path[folder.size()] == '/');
}

} // namespace

WatchEngine::WatchEngine(Seconds settleInterval, Seconds rebuildDelay, Handler handler, Timing timing,
                         AddWatch addWatch)
    : settleInterval(settleInterval), rebuildDelay(rebuildDelay), handler_(std::move(handler)), timing_(timing),
      addWatch_(addWatch ? std::move(addWatch) : AddWatch([](int fd, const std::string& folder, std::uint32_t mask) {
          return ::inotify_add_watch(fd, folder.c_str(), mask);
      })),
      tracker_(settleInterval.count()) {
    // The eventfd must exist before the thread starts, as run() polls it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

// Sets the flag before the wake-up so the thread sees it, and joins before touching what the
// thread owns. Tasks still queued at that point are dropped without running.
WatchEngine::~WatchEngine() {
    {
        std::lock_guard guard(tasksLock_);
        quit_ = true;
    }
    std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {}
    thread_.join();
    tearDown();
    ::close(wakeFd_);
}

// The task is queued before the wake-up; the other way round, the thread could find an empty queue
// and go back to sleep.
void WatchEngine::post(std::function<void()> task) {
    {
        std::lock_guard guard(tasksLock_);
        tasks_.push_back(std::move(task));
    }
    std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // The counter is only a wake-up; a full counter still wakes the thread.
    }
}

void WatchEngine::runSync(const std::function<void()>& task) {
    // On the engine's own thread the task runs directly, because waiting for a queued one would
    // wait for itself. Elsewhere the wait keeps the caller's captured locals alive until the task
    // is done.
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        task();
        done.set_value();
    });
    finished.wait();
}

void WatchEngine::update(std::vector<WatchRule> rules) {
    post([this, rules = std::move(rules)]() mutable {
        rules_ = std::move(rules);
        ++counts_.updates;
        // Each update moves the deadline, so a burst ends in one rebuild: with a delay of 1 s,
        // updates at 0 and 0.3 s rebuild at 1.3 s. The new rules apply at once, while the old
        // watches stay until then.
        rebuildAt_ = Clock::now() + seconds(rebuildDelay);
    });
}

// The thread keeps running, so a later update() can start watching again.
void WatchEngine::stop() {
    runSync([this] {
        tearDown();
        rules_.clear();
    });
}

std::vector<WatchRule> WatchEngine::activeRules() {
    std::vector<WatchRule> out;
    runSync([&] {
        // Rules are copied out, since enabledRules() returns pointers into rules_ that the next
        // update invalidates.
        for (const auto* rule : enabledRules()) out.push_back(*rule);
    });
    return out;
}

WatchEngine::Counts WatchEngine::counts() {
    Counts out;
    runSync([&] { out = counts_; });
    return out;
}

bool WatchEngine::watching() {
    bool out = false;
    runSync([&] { out = inotifyFd_ >= 0; });
    return out;
}

void WatchEngine::run() {
    ::pthread_setname_np(::pthread_self(), "kestrand.watch");
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard guard(tasksLock_);
            if (quit_) return;
            // Taking the whole queue lets tasks run without the lock, so a task may itself post
            // another.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();

        auto now = Clock::now();
        if (rebuildAt_ && now >= *rebuildAt_) {
            rebuildAt_.reset();
            // Runs before the other two deadlines are checked, because it clears flushAt_ and sets
            // pollAt_ anew.
            rebuild();
        }
        if (flushAt_ && now >= *flushAt_) flush();
        if (pollAt_ && now >= *pollAt_) {
            *pollAt_ += seconds(timing_.pollInterval);
            // Missed polls are skipped, not made up: due at 10 s with an interval of 1 s but
            // reached at 13.5 s, the next one is at 14.5 s.
            if (*pollAt_ <= now) *pollAt_ = now + seconds(timing_.pollInterval);
            poll();
        }

        int timeout = -1;
        now = Clock::now();
        for (const auto& at : {rebuildAt_, flushAt_, pollAt_}) {
            if (!at) continue;
            // Rounds up, so that 0.4 ms left waits 1 ms instead of spinning at 0. An overdue
            // deadline gives 0, and no deadline leaves -1, which waits for a descriptor.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*at - now).count();
            int ms = static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        struct pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
        int count = inotifyFd_ >= 0 ? 2 : 1;
        if (::poll(fds, count, timeout) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t value;
            // Reading resets the counter; otherwise the next ::poll would return at once.
            if (::read(wakeFd_, &value, sizeof value) < 0) {}
        }
        if (count == 2 && (fds[1].revents & POLLIN)) readEvents();
    }
}

std::vector<const WatchRule*> WatchEngine::enabledRules() const {
    std::vector<const WatchRule*> out;
    for (const auto& rule : rules_)
        if (rule.enabled) out.push_back(&rule);
    return out;
}

// Checks the folders of all enabled rules, so one rule's results do not become another rule's
// input.
bool WatchEngine::inResultFolders(const std::string& path) const {
    for (const auto* rule : enabledRules())
        if (WatchRule::isInside(path, rule->outputDirectory()) || WatchRule::isInside(path, rule->originalsDirectory()))
            return true;
    return false;
}

// Closing the descriptor ends its watches in the kernel, so the watch numbers in watched_ lose
// their meaning and go with it. The tracker is kept, letting files that are still settling survive
// a rebuild.
void WatchEngine::tearDown() {
    pollAt_.reset();
    flushAt_.reset();
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    inotifyFd_ = -1;
    watched_.clear();
    recursiveRoots_.clear();
    batch_.clear();
    batched_.clear();
    movedAway_.clear();
}

void WatchEngine::rebuild() {
    ++counts_.rebuilds;
    tearDown();
    std::vector<const WatchRule*> active;
    // A root that does not exist now is left out until another rebuild.
    for (const auto* rule : enabledRules())
        if (existsAt(rule->root())) active.push_back(rule);
    for (const auto& path : tracker_.pendingPaths())
        if (std::none_of(active.begin(), active.end(), [&](const WatchRule* r) { return r->shouldConsider(path); }))
            tracker_.forget(path);
    // With no root to watch, no poll is scheduled and the thread sleeps until it is woken.
    if (active.empty()) return;

    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) return;
    // A set, so rules that share a root watch it once.
    std::set<std::string> roots;
    for (const auto* rule : active) {
        roots.insert(rule->root().string());
        if (rule->includeSubfolders) recursiveRoots_.push_back(rule->root());
    }
    for (const auto& root : roots) watchTree(root);
    pollAt_ = Clock::now() + seconds(timing_.pollInterval);
}

// Subfolders are watched only below roots whose rules look into subfolders,
// never inside result folders or hidden folders.
bool WatchEngine::shouldWatchFolder(const std::string& folder) const {
    if (inResultFolders(folder)) return false;
    for (const auto& root : recursiveRoots_) {
        const std::string base = root.string();
        if (!below(folder, base)) continue;
        // Only the part below the root is tested, so a root may itself lie in a hidden folder.
        // Under "/home/u", "/home/u/.git/x" leaves "/.git/x" and is hidden; under "/" the rest has
        // no leading slash, hence the second test.
        std::string_view rest = std::string_view(folder).substr(base.size());
        bool hidden = rest.find("/.") != std::string_view::npos || (base == "/" && !rest.empty() && rest[0] == '.');
        if (!hidden) return true;
    }
    return false;
}

void WatchEngine::watchTree(const std::string& folder) {
    // A folder that cannot be watched (the user's watch limit, no access)
    // is left out with what lies below it; the rest keeps being watched.
    auto watch = [&](const std::string& path) {
        int wd = addWatch_(inotifyFd_, path, watchMask);
        if (wd < 0) return false;
        watched_[wd] = path;
        return true;
    };
    // The top folder is not put to shouldWatchFolder(), which would refuse a root, as it is not
    // below itself.
    if (!watch(folder)) return;
    FolderWalkOptions options;
    options.enter = [&](const FolderEntry& entry) {
        // The watch comes last, so that unwanted folders do not use up the user's limit.
        return entry.depth < maxTreeDepth && shouldWatchFolder(entry.path.string()) && watch(entry.path.string());
    };
    walkFolder(folder, options, [](const FolderEntry&) {});
}

// An inotify watch follows the folder, not its name, so after a move only the stored paths need
// changing: from "/w/a" to "/w/b", "/w/a/x" becomes "/w/b/x". A folder moved to a place that
// should not be watched loses its watches.
void WatchEngine::rekey(const std::string& from, const std::string& to) {
    for (auto& [wd, folder] : watched_) {
        if (folder == from) folder = to;
        else if (below(folder, from)) folder = to + folder.substr(from.size());
    }
    if (!shouldWatchFolder(to)) unwatch(to);
}

void WatchEngine::unwatch(const std::string& folder) {
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it->second == folder || below(it->second, folder)) {
            ::inotify_rm_watch(inotifyFd_, it->first);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
}

void WatchEngine::readEvents() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    const auto now = Clock::now();
    for (;;) {
        // The descriptor does not block, so reading goes on until nothing is left.
        ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_IGNORED) {
                // The kernel has dropped this watch, for example because its folder was deleted.
                watched_.erase(event->wd);
                continue;
            }
            auto found = watched_.find(event->wd);
            // Events without a name concern the watched folder itself and are skipped.
            if (found == watched_.end() || event->len == 0) continue;
            const std::string& folder = found->second;
            std::string path = (folder == "/" ? "/" : folder + "/") + event->name;
            if (event->mask & IN_ISDIR) {
                if (event->mask & IN_MOVED_FROM) {
                    // The cookie joins the two halves of a move. With a stored first half the
                    // watches are renamed; without one, the folder came from outside and is
                    // watched anew.
                    movedAway_[event->cookie] = {path, now};
                } else if (event->mask & IN_MOVED_TO) {
                    if (auto away = movedAway_.find(event->cookie); away != movedAway_.end()) {
                        rekey(away->second.first, path);
                        movedAway_.erase(away);
                    } else if (shouldWatchFolder(path)) {
                        watchTree(path);
                    }
                } else if ((event->mask & IN_CREATE) && shouldWatchFolder(path)) {
                    watchTree(path);
                }
            }
            // batch_ keeps the order of arrival and batched_ drops repeats within one batch.
            if (batched_.insert(path).second) batch_.push_back(std::move(path));
        }
    }
    if (!batch_.empty() && !flushAt_) {
        // The first event after a quiet spell is looked at at once.
        auto next = lastFlush_ + seconds(timing_.latency);
        // With a latency of 1 s and the last flush at 10 s, an event at 10.3 s waits until 11 s,
        // one at 20 s does not wait.
        flushAt_ = next > now ? next : now;
    }
}

void WatchEngine::flush() {
    flushAt_.reset();
    const auto now = Clock::now();
    lastFlush_ = now;
    // A folder moved out of the watched trees never shows up again under a
    // watched name; its watches would report paths that are no longer true.
    for (auto it = movedAway_.begin(); it != movedAway_.end();) {
        // The wait leaves time for the second half of a move to arrive in a later read.
        if (now - it->second.second >= seconds(timing_.latency)) {
            unwatch(it->second.first);
            it = movedAway_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::string> paths;
    paths.swap(batch_);
    // Both must be emptied together, or later events for these paths would be dropped as repeats.
    batched_.clear();
    received(paths);
}

void WatchEngine::received(const std::vector<std::string>& paths) {
    const auto now = Clock::now();
    for (const auto& path : paths) {
        const fs::path url = path;
        const std::string standardized = standardizedPath(url).string();
        if (inResultFolders(standardized)) continue;
        if (!isFolder(path)) {
            consider(url, now);
            continue;
        }
        // Files that came along inside a new or moved folder raise no events of their own, so its
        // contents are listed. The made-up child "x" asks whether a rule would take files directly
        // in this folder. One listing is enough, as consider() tests every enabled rule.
        for (const auto* rule : enabledRules()) {
            if (!rule->includeSubfolders || rule->root().string() == standardized) continue;
            if (!rule->shouldConsider(url / "x")) continue;
            for (const auto& entry : watchListing(url, true, {})) consider(entry.url, now);
            break;
        }
    }
}

void WatchEngine::consider(const fs::path& url, Clock::time_point now) {
    const std::string standardized = standardizedPath(url).string();
    if (inResultFolders(standardized)) return;
    for (const auto* rule : enabledRules()) {
        if (!rule->shouldConsider(url)) continue;
        // One matching rule is enough to track a file; poll() decides later which rules receive
        // it. A vanished file has no signature, which removes it from the waiting ones.
        tracker_.observe(standardized, SettleTracker::signature(url), now);
        return;
    }
}

void WatchEngine::poll() {
    const auto now = Clock::now();
    // Walks a copy of the paths, since observe() may erase from the map. Checking here lets a file
    // settle without further events.
    for (const auto& path : tracker_.pendingPaths()) tracker_.observe(path, SettleTracker::signature(path), now);
    // The states are marked as handed on before the handler runs, so they are not offered again if
    // it does nothing.
    const auto settled = tracker_.settled(now);
    if (settled.empty()) return;
    for (const auto* rule : enabledRules()) {
        std::vector<fs::path> files;
        for (const auto& path : settled)
            if (rule->shouldConsider(path) && !inResultFolders(path)) files.emplace_back(path);
        // Called once per rule with its files, on the engine's thread, so a slow handler delays
        // events and polls.
        if (!files.empty()) handler_(*rule, files);
    }
}

} // namespace KestCore
