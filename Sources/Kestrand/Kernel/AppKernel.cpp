#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Kernel/ToolBridge.hpp"

#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Kernel/Jobs/RetrySettings.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/ToolKit/Clip/ClipProxy.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace Kestrand {

using namespace KestCore;

namespace {

// Hold-ups in a refresh come from engines looking for outside programs on
// disk; a small stack is plenty for that.
constexpr std::size_t refreshStackBytes = 1u << 20;

} // namespace

JobQueue::Configuration AppKernel::queueConfiguration(std::filesystem::path cacheRoot) {
    return JobQueue::Configuration(std::move(cacheRoot), OutputLocation::same(), activeProcessorCount(),
                                   FileOps::system(), 2, 4, 30, 1800, std::nullopt, 3, 1);
}

AppKernel::Parts AppKernel::standardParts(std::shared_ptr<MainQueue> mainQueue) {
    Parts parts;
    parts.clock = Clock::system(mainQueue);
    parts.mainQueue = std::move(mainQueue);
    parts.registry = EngineCatalog::standard(EngineRegistry::defaultPriorityOrder());
    parts.library = std::make_shared<LibraryStore>(LibraryStore::defaultFile());
    parts.history = std::make_shared<HistoryStore>(HistoryStore::defaultFile(), historyLimit, FileOps::system());
    parts.cacheRoot = JobQueue::defaultCacheRoot();
    return parts;
}

const std::shared_ptr<AppKernel>& AppKernel::shared() {
    static std::once_flag once;
    static std::shared_ptr<AppKernel> instance;
    std::call_once(once, [] {
        auto queue = MainQueue::main();
        if (!queue) throw std::logic_error("AppKernel::shared needs the main queue installed first");
        instance = create(standardParts(std::move(queue)));
    });
    return instance;
}

std::shared_ptr<AppKernel> AppKernel::create(Parts parts) {
    std::shared_ptr<AppKernel> kernel(new AppKernel(std::move(parts)));
    kernel->start();
    return kernel;
}

AppKernel::AppKernel(Parts parts)
    : mainQueue_(std::move(parts.mainQueue)), clock_(std::move(parts.clock)), registry_(std::move(parts.registry)),
      library_(std::move(parts.library)), history_(std::move(parts.history)), cacheRoot_(std::move(parts.cacheRoot)) {
    if (!mainQueue_ || !clock_ || !registry_ || !library_ || !history_)
        throw std::invalid_argument("AppKernel needs every one of its parts");
    // A second process must not sweep the first one's work folders: the shell
    // sweeps once it owns the single-instance name.
    parts.queueEnvironment.sweepAtStart = false;
    queue_ = JobQueue::create(registry_, FormatRegistry::shared(), queueConfiguration(cacheRoot_),
                              std::move(parts.queueEnvironment));
}

AppKernel::~AppKernel() {
    engineTimer_.reset();
    queue_->setOnUpdate({});
}

void AppKernel::start() {
    std::weak_ptr<AppKernel> weak = weak_from_this();
    // Called on the queue's own threads: only a copy crosses to the main thread.
    queue_->setOnUpdate([weak, main = mainQueue_](const JobSnapshot& snapshot) {
        main->post([weak, copy = snapshot] {
            if (auto kernel = weak.lock()) kernel->received(copy);
        });
    });
    refreshEngines();
    engineTimer_ = clock_->every(Seconds(engineRefreshSeconds), [weak] {
        if (auto kernel = weak.lock()) kernel->refreshEngines();
    });
}

int AppKernel::pending() const {
    return static_cast<int>(
        std::count_if(jobs_.begin(), jobs_.end(), [](const JobSnapshot& job) { return !isFinished(job.state); }));
}

JobID AppKernel::submit(JobRequest request, Completion completion) {
    RetrySettings retry(request, queue_->appDefault(), queue_->keepDatesAlways());
    JobID id = queue_->submit(std::move(request));
    retrySettings_.insert_or_assign(id, std::move(retry));
    if (completion) waiters_[id].push_back(std::move(completion));
    if (auto first = queue_->snapshot(id)) received(*first);
    return id;
}

void AppKernel::received(const JobSnapshot& update) {
    const bool finished = isFinished(update.state);
    if (update.state == JobState::queued || finished)
        InteractionLog::event([&] {
            return "kernel job " + update.presetID + " state=" + std::string(rawValue(update.state)) +
                   " outputs=" + Numbers::decimal(static_cast<std::int64_t>(update.outputs().size()));
        });

    auto listed = std::find_if(jobs_.begin(), jobs_.end(), [&](const JobSnapshot& job) { return job.id == update.id; });
    if (listed != jobs_.end() && isFinished(listed->state) && !finished) return;
    if (listed != jobs_.end()) *listed = update;
    else jobs_.push_back(update);
    if (jobs_.size() > maxJobs) jobs_.erase(jobs_.begin(), jobs_.begin() + (jobs_.size() - maxJobs));
    notifyChanged();

    if (finished && recorded_.insert(update.id).second) {
        auto entry = HistoryEntry::recording(update);
        entry.retrySettings.reset();
        if (auto kept = retrySettings_.extract(update.id)) entry.retrySettings = std::move(kept.mapped());
        if (!update.outputs().empty() || !entry.failures.empty()) history_->add(std::move(entry));
        if (auto waiting = waiters_.extract(update.id))
            for (const auto& completion : waiting.mapped()) completion(update);
    }
    // Read now: the callbacks above may have replaced it.
    if (auto tell = onJobUpdate) tell(update);
}

void AppKernel::refreshEngines() {
    const std::uint64_t generation = ++engineGeneration_;
    std::weak_ptr<AppKernel> weak = weak_from_this();
    auto work = [weak, generation, registry = registry_, main = mainQueue_] {
        // Background work: it yields to the interface and to running jobs.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        EngineSnapshot fresh;
        try {
            fresh = registry->snapshot();
        } catch (...) {
            return; // the previous snapshot stays published
        }
        main->post([weak, generation, fresh = std::move(fresh)]() mutable {
            if (auto kernel = weak.lock()) kernel->publishEngines(generation, std::move(fresh));
        });
    };
    try {
        startThread(std::move(work), refreshStackBytes);
    } catch (const std::system_error&) {
        // No thread now; the timer tries again.
    }
}

void AppKernel::publishEngines(std::uint64_t generation, EngineSnapshot fresh) {
    if (generation != engineGeneration_) return; // a later refresh is on its way
    const bool changed = fresh.availableIDs() != snapshot_.availableIDs();
    snapshot_ = std::move(fresh);
    notifyChanged();
    if (changed)
        if (auto tell = onEnginesRefreshed) tell();
}

void AppKernel::sweepCaches() {
    JobQueue::sweep(cacheRoot_);
    // The tool services' folders hold results a window of an earlier run took over.
    for (const auto& root : ToolBridge::workRoots(cacheRoot_)) JobQueue::sweep(root);
    // Clip editor windows of an earlier run that ended without closing them.
    JobQueue::sweep(cacheRoot_ / KestCore::clipProxyFolder);
}

void AppKernel::shutdown() {
    engineTimer_.reset();
    queue_->cancelAll();
    // The runners stop their process groups (SIGTERM, their grace, SIGKILL)
    // and remove their work folders when their jobs end; give them that long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(shutdownWaitSeconds);
    for (const auto& job : queue_->snapshots()) {
        if (isFinished(job.state)) continue;
        auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now());
        auto last = queue_->wait(job.id, Seconds(std::max(0.0, left.count())));
        // A job that is still running, or was given up by the watchdog, may still
        // have its folder; what its programs leave, the process guard kills at our exit.
        bool givenUp = !last || !isFinished(last->state) ||
                       std::any_of(last->files.begin(), last->files.end(), [](const FileSnapshot& file) {
                           return file.message && *file.message == JobQueue::abandonedMessage;
                       });
        if (givenUp) {
            std::error_code ignored;
            std::filesystem::remove_all(queue_->workFolder(job.id), ignored);
        }
    }
}

} // namespace Kestrand
