/*
 * Takes conversion jobs into a waiting line, runs each started one on its own thread and closes it
 * once. A job passes from submit through pump to execute and ends in close, unless cancel ends it
 * while it still waits. Shared state is guarded by lock_, which is let go before observers are
 * called, tokens cancelled or gate slots released. Running jobs are edited through change,
 * changeFile and report, which hand over to publish, where one thread at a time delivers to the
 * hook and the subscriptions. Watchdog ticks find silent, timed-out and overdue jobs, and close
 * calls pump so that the next job can start.
 */
#include "KestCore/Kernel/Jobs/JobQueue.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

namespace KestCore {

namespace {

// Upper bound for waits given by callers, used by wait and by Subscription::next.
constexpr Seconds aYear{365.0 * 86400};

JobClock::duration seconds(double value) {
    return std::chrono::duration_cast<JobClock::duration>(std::chrono::duration<double>(value));
}

double secondsBetween(JobDate from, JobDate to) { return std::chrono::duration<double>(to - from).count(); }

} // namespace

// ---- Configuration ----

JobQueue::Configuration::Configuration(fs::path cacheRoot, OutputLocation appDefault, int maxFileParallel,
                                       FileOps fileOps, int maxConcurrentJobs, int maxStalledJobs, double stallAfter,
                                       std::optional<double> idleTimeout, std::optional<double> jobTimeout,
                                       double cancelGrace, double watchInterval)
    : cacheRoot(std::move(cacheRoot)), appDefault(std::move(appDefault)), maxFileParallel(maxFileParallel),
      fileOps(std::move(fileOps)), maxConcurrentJobs(maxConcurrentJobs), maxStalledJobs(maxStalledJobs),
      stallAfter(stallAfter), idleTimeout(idleTimeout), jobTimeout(jobTimeout), cancelGrace(cancelGrace),
      watchInterval(watchInterval) {
    // The limits are brought into range here and again in the queue's constructor, because the
    // fields can be changed in between.
    clamp();
}

void JobQueue::Configuration::clamp() {
    // With at least one slot for files and one for jobs, work can move forward even when 0 or a
    // negative number was configured.
    maxFileParallel = std::max(maxFileParallel, 1);
    maxConcurrentJobs = std::max(maxConcurrentJobs, 1);
    // Zero is allowed here and means that a stalled job keeps counting against the job limit.
    maxStalledJobs = std::max(maxStalledJobs, 0);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, becomes 0
    // just like a negative grace.
    if (!(cancelGrace >= 0)) cancelGrace = 0;
    // A period that is not a number would make the timer spin.
    if (!(watchInterval >= 0.01)) watchInterval = 0.01;
}

// The per-file vectors are sized from this->snapshot because the parameter of the same name has
// already been moved from. lastPublished starts at -1, below any real progress, so the first
// report above 0 is at least 0.01 ahead and gets published.
JobQueue::Job::Job(JobRequest request, JobSnapshot snapshot, JobDate created, std::shared_ptr<const Engines> engines)
    : request(std::move(request)), engines(std::move(engines)), snapshot(std::move(snapshot)), lastPublished(this->snapshot.files.size(), -1.0),
      lastActivity(created), fileChanged(this->snapshot.files.size(), false) {}

// Records one changed file for the next delivery; the caller holds lock_ and has checked the
// index. The version rises even when the file is already listed, since publish compares it with
// the delivered version to see whether there is news. Once everything is marked as changed the
// list is not extended, because the whole snapshot gets copied anyway.
void JobQueue::Job::changedFile(std::size_t index) {
    ++version;
    if (everythingChanged || fileChanged[index]) return;
    fileChanged[index] = true;
    changedFiles.push_back(index);
}

// ---- Creation ----

struct JobQueue::Watchdog {
    // Guards `stop`. The queue and the timer thread share ownership of this object, so the thread
    // can still read it after the queue is gone.
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

JobQueue::JobQueue(std::shared_ptr<const EngineRegistry> registry, const FormatRegistry& formats,
                   Configuration configuration, Environment environment)
    : registry_(std::move(registry)), formats_(formats), configuration_([&] {
          // Clamped before it is stored, so the code below can rely on a positive watch interval
          // and at least one job slot.
          configuration.clamp();
          return std::move(configuration);
      }()),
      environment_(std::move(environment)) {}

std::shared_ptr<JobQueue> JobQueue::create(std::shared_ptr<const EngineRegistry> registry,
                                           const FormatRegistry& formats, Configuration configuration) {
    return create(std::move(registry), formats, std::move(configuration), Environment());
}

std::shared_ptr<JobQueue> JobQueue::create(std::shared_ptr<const EngineRegistry> registry,
                                           const FormatRegistry& formats, Configuration configuration,
                                           Environment environment) {
    // The queue has to be owned by a shared_ptr from the start, because pump, startWatchdog,
    // updates and finished call shared_from_this or weak_from_this.
    std::shared_ptr<JobQueue> queue(
        new JobQueue(std::move(registry), formats, std::move(configuration), std::move(environment)));
    if (queue->environment_.sweepAtStart) sweep(queue->configuration_.cacheRoot);
    return queue;
}

JobQueue::~JobQueue() {
    // May run on the watchdog's own thread (it held the last reference), so never join it.
    if (watchdog_) {
        // Setting the flag under the timer's lock means the thread either sees it before it sleeps
        // or is woken by the notification.
        std::lock_guard hold(watchdog_->lock);
        watchdog_->stop = true;
        watchdog_->wake.notify_all();
    }
}

fs::path JobQueue::defaultCacheRoot() { return Paths::cacheFolder(); }

void JobQueue::sweep(const fs::path& root) {
    // A job of this or another running process holds its folder locked.
    FolderLock::sweep(root, [](const std::string& name) { return isUUID(name); });
}

// ---- Settings of the owners ----

OutputLocation JobQueue::appDefault() const {
    std::lock_guard hold(lock_);
    // A location set at run time wins over the configured one, which is left unchanged.
    return appDefaultValue_ ? *appDefaultValue_ : configuration_.appDefault;
}

void JobQueue::setAppDefault(OutputLocation location) {
    std::lock_guard hold(lock_);
    appDefaultValue_ = std::move(location);
}

bool JobQueue::keepDatesAlways() const {
    std::lock_guard hold(lock_);
    return keepDatesAlwaysValue_;
}

void JobQueue::setKeepDatesAlways(bool keep) {
    std::lock_guard hold(lock_);
    keepDatesAlwaysValue_ = keep;
}

void JobQueue::setOnUpdate(UpdateCallback callback) {
    // An empty callback clears the hook; wrapped in the lambda below it would throw on the first
    // delivery. setOnUpdate and setOnChange fill the same slot, so the later call replaces the
    // earlier one.
    if (!callback) return setOnChange(nullptr);
    setOnChange([callback = std::move(callback)](const JobSnapshot& snapshot, const std::vector<std::size_t>*) {
        callback(snapshot);
    });
}

void JobQueue::setOnChange(ChangeCallback callback) {
    // A delivery already under way holds its own copy of the old hook, so that one may still be
    // called shortly after this returns.
    std::lock_guard hold(lock_);
    changeHook_ = std::move(callback);
}

JobDate JobQueue::now() const { return environment_.now ? environment_.now() : JobClock::now(); }

// The answer shares ownership, so the job stays usable after clearFinished has dropped it from the
// map.
JobQueue::JobRef JobQueue::job(const JobID& id) const {
    std::lock_guard hold(lock_);
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
}

// ---- Submission and starting ----

JobID JobQueue::submit(JobRequest request, std::shared_ptr<const Engines> engines) {
    // The snapshot is filled completely before the request is moved into the job, as it reads the
    // title, preset and files from it.
    JobSnapshot snapshot;
    snapshot.id = makeUUID();
    snapshot.title = request.title.value_or(request.preset.name);
    snapshot.presetID = request.preset.id;
    snapshot.presetName = request.preset.name;
    snapshot.presetTarget = request.preset.target;
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        FileSnapshot file;
        // The id equals the position in the list; changeFile and report use such a number directly
        // as an index.
        file.id = static_cast<int>(i);
        file.input = request.files[i];
        snapshot.files.push_back(std::move(file));
    }
    auto created = now();
    snapshot.createdAt = created;
    JobID id = snapshot.id;
    auto job = std::make_shared<Job>(std::move(request), std::move(snapshot), created, std::move(engines));
    {
        std::lock_guard hold(lock_);
        jobs_.emplace(id, job);
        order_.push_back(id);
        waiting_.push_back(id);
    }
    // Published before pump so that the waiting state is offered to observers before the job can
    // start.
    publish(job);
    pump();
    return id;
}

// Starts waiting jobs in order of submission while slots are free. The choice is made under lock_,
// and the threads start after it is released, because publish, change and close take that lock
// themselves.
void JobQueue::pump() {
    std::vector<JobRef> started;
    {
        std::lock_guard hold(lock_);
        while (!waiting_.empty()) {
            // Stalled jobs give their slot to others, up to the configured number. With 2
            // concurrent jobs and 1 excused, two running jobs of which one is stalled count as 2 -
            // 1 = 1, so a third may start. The subtraction cannot go below zero, since ids enter
            // stalled_ only from running_ and close removes them from both.
            auto excused = std::min(stalled_.size(), static_cast<std::size_t>(configuration_.maxStalledJobs));
            if (running_.size() - excused >= static_cast<std::size_t>(configuration_.maxConcurrentJobs)) break;
            JobID id = waiting_.front();
            waiting_.pop_front();
            auto it = jobs_.find(id);
            // A job that is gone or no longer queued is passed over without using up a slot.
            if (it == jobs_.end() || it->second->closed || it->second->snapshot.state != JobState::queued) continue;
            auto& job = *it->second;
            auto at = now();
            job.snapshot.state = JobState::running;
            job.snapshot.startedAt = at;
            // Silence is measured from the start, so time spent in the waiting line does not count
            // towards a stall or an idle timeout.
            job.lastActivity = at;
            job.changedAll();
            running_.insert(id);
            started.push_back(it->second);
        }
    }
    if (started.empty()) return;
    startWatchdog();
    for (const auto& job : started) {
        // Matched by unprotect in close. A job cancelled while it waits never gets here, which is
        // why cancel does not unprotect anything.
        names_.protect(job->request.files);
        publish(job);
        // The thread holds a reference to the queue, so the queue lives at least as long as the
        // job's body.
        auto self = shared_from_this();
        try {
            startThread([self, job] { self->execute(job); });
        } catch (const std::system_error&) {
            // The message is what makes close answer `failed`: no file is done yet, and without a
            // message the job would count as completed.
            change(job, [](JobSnapshot& s) { s.message = "작업을 시작하지 못했어요."; });
            close(job, false);
        }
    }
}

void JobQueue::execute(const JobRef& job) {
    // A cancellation needs no message, because close reads the token and the timeout text to
    // decide the final state. If the watchdog has already closed the job, both change and close do
    // nothing.
    try {
        if (environment_.execute) environment_.execute(*this, job);
        else runJob(job);
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // A body that gives up with an error must not end as a success.
        std::string text = error.what();
        change(job, [&](JobSnapshot& s) {
            // A message set earlier by the body is kept, since it came before the error that ended
            // the job.
            if (!s.message) s.message = text;
        });
    }
    close(job, false);
}

// ---- Cancelling ----

void JobQueue::cancel(const JobID& id) {
    JobRef job;
    bool wasRunning = false;
    {
        std::lock_guard hold(lock_);
        auto it = jobs_.find(id);
        if (it == jobs_.end()) return;
        job = it->second;
        if (job->closed) return;
        auto& s = job->snapshot;
        if (s.state == JobState::running) {
            wasRunning = true;
            // The job is only asked to stop; its own thread normally closes it, and the watchdog
            // does so once the grace is over. A second cancel does not move the deadline.
            if (!job->abandonAt) job->abandonAt = now() + seconds(configuration_.cancelGrace);
        } else if (s.state == JobState::queued) {
            // A waiting job has no thread that could close it, so its end is written here, and
            // pump skips it even if it had still been in line.
            job->closed = true;
            s.state = JobState::cancelled;
            s.finishedAt = now();
            for (auto& file : s.files) file.state = FileState::cancelled;
            job->changedAll();
            waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), id), waiting_.end());
        } else {
            return;
        }
    }
    job->token->cancel();
    if (wasRunning) {
        startWatchdog();
    } else {
        // Delivery comes before endJob, so the cancelled state has been taken up for observers
        // before waiters are woken.
        publish(job, true);
        endJob(*job);
    }
}

void JobQueue::cancelAll() {
    std::vector<JobID> ids;
    {
        std::lock_guard hold(lock_);
        // Works on a copy of the ids, because cancel takes lock_ itself.
        ids = order_;
    }
    for (const auto& id : ids) cancel(id);
}

// ---- Watchdog ----

void JobQueue::startWatchdog() {
    std::lock_guard hold(lock_);
    if (watchdog_) return;
    // Set even when no thread is started, so watchdogRunning also answers true when ticks come
    // from outside or from waiting callers.
    watchdog_ = std::make_shared<Watchdog>();
    if (environment_.manualWatchdog || environment_.waiterWatches) return;
    auto interval = std::chrono::duration<double>(configuration_.watchInterval);
    // A weak reference, so that the timer alone does not keep an unused queue alive between ticks.
    std::weak_ptr<JobQueue> weak = weak_from_this();
    std::thread([weak, timer = watchdog_, interval] {
        for (;;) {
            {
                // This lock ends with the block, before the queue is referenced. If the thread
                // then drops the last reference, the destructor can take the same lock without
                // blocking itself.
                std::unique_lock wait(timer->lock);
                if (timer->wake.wait_for(wait, interval, [&] { return timer->stop; })) return;
            }
            auto queue = weak.lock();
            if (!queue) return;
            queue->watchTick();
            std::lock_guard hold(queue->lock_);
            // The tick may have retired this timer and a new job may have started another, in
            // which case the old thread leaves.
            if (queue->watchdog_ != timer) return;
        }
    }).detach();
}

bool JobQueue::watchdogRunning() const {
    std::lock_guard hold(lock_);
    return watchdog_ != nullptr;
}

// Decides under lock_ what has to happen to each running job and does it after the lock is
// released, since publish, close and pump lock it again.
void JobQueue::watchTick() {
    std::vector<JobRef> toCancel, newlyStalled, toAbandon;
    std::shared_ptr<Watchdog> ending;
    {
        std::lock_guard hold(lock_);
        auto at = now();
        for (const auto& id : running_) {
            auto it = jobs_.find(id);
            if (it == jobs_.end() || it->second->closed) continue;
            auto& job = *it->second;
            // A job already asked to stop is only checked against its deadline. A user's cancel
            // therefore never turns into a timeout while the job winds down.
            if (job.abandonAt) {
                if (at >= *job.abandonAt) toAbandon.push_back(it->second);
                continue;
            }
            double silence = secondsBetween(job.lastActivity, at);
            // The job's own limit goes before the configured one, and it is tested before the idle
            // limit, so its text wins when both have run out.
            auto limit = job.request.timeout ? job.request.timeout : configuration_.jobTimeout;
            if (limit && job.snapshot.startedAt && *limit <= secondsBetween(*job.snapshot.startedAt, at))
                job.timeoutMessage = "시간 초과: " + duration(*limit) + " 안에 끝나지 않아 중단했어요.";
            else if (configuration_.idleTimeout && *configuration_.idleTimeout <= silence)
                job.timeoutMessage =
                    "시간 초과: " + duration(*configuration_.idleTimeout) + " 동안 진행이 없어 중단했어요.";
            if (job.timeoutMessage) {
                // The job first gets the chance to stop by itself; even with a grace of 0 it is
                // abandoned on a later tick, not on this one.
                job.abandonAt = at + seconds(configuration_.cancelGrace);
                toCancel.push_back(it->second);
                continue;
            }
            if (configuration_.stallAfter <= silence && !job.snapshot.stalledSince) {
                // Dated to the moment the silence became too long, not to the tick that noticed
                // it. With the last activity at second 100, a limit of 30 and a tick at 131.5, the
                // stall begins at 130.
                job.snapshot.stalledSince = job.lastActivity + seconds(configuration_.stallAfter);
                job.changedAll();
                stalled_.insert(id);
                newlyStalled.push_back(it->second);
            }
        }
        // Moving the pointer out leaves watchdog_ null, so the next startWatchdog creates a fresh
        // timer.
        if (running_.empty() && waiting_.empty()) ending = std::move(watchdog_);
    }
    if (ending) {
        std::lock_guard stop(ending->lock);
        ending->stop = true;
        ending->wake.notify_all();
    }
    for (const auto& job : toCancel) job->token->cancel();
    for (const auto& job : newlyStalled) publish(job);
    for (const auto& job : toAbandon) close(job, true);
    // Each new stall may have freed a slot for a waiting job.
    if (!newlyStalled.empty()) pump();
}

// Hours are used only for whole ones: 7200 gives 2 hours but 5400 gives 90 minutes. Other values
// are rounded, so 90 seconds reads as 2 minutes. A value that is not finite is shown as 0 seconds.
std::string JobQueue::duration(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    auto whole = [](double value) { return Numbers::decimal(std::llround(value)); };
    if (seconds >= 3600 && std::fmod(seconds, 3600) == 0) return whole(seconds / 3600) + "시간";
    if (seconds >= 60) return whole(seconds / 60) + "분";
    return whole(seconds) + "초";
}

// ---- Changes, publication, the end ----

bool JobQueue::markActive(Job& job) {
    job.lastActivity = now();
    if (!job.snapshot.stalledSince) return false;
    job.snapshot.stalledSince.reset();
    job.changedAll();
    stalled_.erase(job.id());
    return true;
}

// `edit` runs under lock_, so it must not call back into the queue. False means the job is closed,
// which is how late results of an abandoned thread are dropped.
bool JobQueue::change(const JobRef& job, const std::function<void(JobSnapshot&)>& edit) {
    bool revived;
    {
        std::lock_guard hold(lock_);
        if (job->closed) return false;
        edit(job->snapshot);
        job->changedAll();
        revived = markActive(*job);
    }
    publish(job);
    if (revived) pump();
    return true;
}

bool JobQueue::changeFile(const JobRef& job, int file, const std::function<void(FileSnapshot&)>& edit) {
    bool revived;
    {
        std::lock_guard hold(lock_);
        if (job->closed || file < 0 || static_cast<std::size_t>(file) >= job->snapshot.files.size()) return false;
        edit(job->snapshot.files[static_cast<std::size_t>(file)]);
        job->changedFile(static_cast<std::size_t>(file));
        revived = markActive(*job);
    }
    publish(job);
    if (revived) pump();
    return true;
}

void JobQueue::report(const JobRef& job, int file, double progress) {
    bool publishNow, revived;
    {
        std::lock_guard hold(lock_);
        if (job->closed || file < 0 || static_cast<std::size_t>(file) >= job->snapshot.files.size()) return;
        auto& entry = job->snapshot.files[static_cast<std::size_t>(file)];
        // Progress that is not finite becomes 0 and is then ignored by the next check.
        progress = std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0);
        // Progress never goes back, and a repeated value does not count as activity: an engine
        // that keeps reporting 0.4 still runs into the stall and idle limits.
        if (progress <= entry.progress) return;
        entry.progress = progress;
        job->changedFile(static_cast<std::size_t>(file));
        revived = markActive(*job);
        auto& last = job->lastPublished[static_cast<std::size_t>(file)];
        // Small steps are stored but not sent out. After 0.30 was published, 0.305 waits and 0.312
        // goes out; any other publication of the job carries the stored value along.
        publishNow = revived || progress - last >= 0.01;
        if (publishNow) last = progress;
    }
    if (publishNow) publish(job);
    if (revived) pump();
}

// Puts the job in line and lets one thread deliver for all. Changes made while it waits in line
// merge into one delivery. With `untilDelivered` the call waits until this version or a newer one
// has been taken up, except inside a callback, where waiting for its own thread would never end.
void JobQueue::publish(const JobRef& job, bool untilDelivered) {
    const auto me = std::this_thread::get_id();
    std::uint64_t wanted;
    {
        std::lock_guard hold(lock_);
        if (job->delivered == job->version) return;
        wanted = job->version;
        if (!job->inLine) {
            job->inLine = true;
            publicationLine_.push_back(job);
        }
        // A callback that publishes: the delivery under way on this thread takes the job along.
        if (publisher_ == me) return;
    }
    for (;;) {
        if (publishLock_.try_lock()) {
            deliverLine();
            publishLock_.unlock();
            return;
        }
        std::unique_lock hold(lock_);
        if (publisher_ != std::thread::id()) {
            // The active publisher clears its mark only after finding the line empty under lock_,
            // so a job put in line before this point will be taken.
            if (!untilDelivered) return;
            deliveredSignal_.wait(hold, [&] { return job->delivered >= wanted || publisher_ == std::thread::id(); });
            if (job->delivered >= wanted) return;
        }
        // The last publisher is just letting go of the publish lock.
        hold.unlock();
        std::this_thread::yield();
    }
}

// With publishLock_ held. The copy is taken inside it, so no observer gets an
// older state of a job after a newer one.
void JobQueue::deliverLine() {
    std::unique_lock hold(lock_);
    publisher_ = std::this_thread::get_id();
    while (!publicationLine_.empty()) {
        auto job = std::move(publicationLine_.front());
        publicationLine_.pop_front();
        job->inLine = false;
        if (job->delivered == job->version) continue;
        // Noted before the callbacks run, so a change made meanwhile raises the version again and
        // puts the job back in line.
        job->delivered = job->version;
        auto& copy = job->published;
        const bool allChanged = job->everythingChanged;
        if (allChanged) {
            copy = job->snapshot;
            job->everythingChanged = false;
        } else {
            // Everything but the files (moved aside meanwhile), then the files that changed.
            auto current = std::move(job->snapshot.files);
            // Keeps the files of the previous copy and replaces only the changed ones, so one
            // change among 1000 files copies a single entry. The snapshot is briefly without
            // files, which lock_ hides from others.
            auto kept = std::move(copy.files);
            copy = job->snapshot;
            job->snapshot.files = std::move(current);
            copy.files = std::move(kept);
            for (auto index : job->changedFiles) copy.files[index] = job->snapshot.files[index];
        }
        // Done for whole copies as well, since files may have been listed before everything was
        // marked as changed.
        for (auto index : job->changedFiles) job->fileChanged[index] = false;
        ChangeCallback onChange = changeHook_;
        std::vector<std::size_t> changed;
        if (onChange && !allChanged) {
            changed.swap(job->changedFiles);
            std::sort(changed.begin(), changed.end());
        }
        job->changedFiles.clear();
        // Holding the feeds by shared pointer lets a subscription be destroyed while its snapshot
        // is being delivered.
        std::vector<std::shared_ptr<Subscription::Feed>> feeds;
        feeds.reserve(streams_.size());
        for (const auto& [key, feed] : streams_) feeds.push_back(feed);
        // Callbacks run without lock_ and may use the queue. They can read the copy, because it is
        // rewritten only here, under the publish lock.
        hold.unlock();
        if (onChange) onChange(copy, allChanged ? nullptr : &changed);
        for (const auto& feed : feeds) feed->push(copy);
        hold.lock();
        deliveredSignal_.notify_all();
    }
    // Cleared before the publish lock goes, so a publisher that failed to take
    // it sees no one at work and tries again instead of leaving its job behind.
    publisher_ = std::thread::id();
    deliveredSignal_.notify_all();
}

// Reached from the job's thread, a failed start or the watchdog; the first call decides the
// outcome and later ones return at once.
void JobQueue::close(const JobRef& job, bool abandoned) {
    std::map<std::uint64_t, std::function<void()>> leases;
    std::vector<fs::path> reserved;
    {
        std::lock_guard hold(lock_);
        if (job->closed) return;
        job->closed = true;
        auto s = job->snapshot;
        const auto& timeout = job->timeoutMessage;
        // A timeout cancels the token too, so the timeout text is looked at first and the job ends
        // as failed or completed with errors instead of cancelled.
        bool cancelled = !timeout && job->token->isCancelled();
        for (auto& file : s.files) {
            bool open = file.state == FileState::pending || file.state == FileState::running;
            // Files that reacted to the timeout's cancellation count as failed too; files already
            // done or skipped keep their state.
            if (timeout && (open || file.state == FileState::cancelled)) {
                file.state = FileState::failed;
                file.message = *timeout;
            } else if (open) {
                file.state = FileState::cancelled;
                if (abandoned) file.message = abandonedMessage;
            }
        }
        if (timeout && !s.message) s.message = *timeout;
        s.finishedAt = now();
        s.stalledSince.reset();
        auto has = [&](FileState state) {
            return std::any_of(s.files.begin(), s.files.end(), [&](const FileSnapshot& f) { return f.state == state; });
        };
        // With one file done and one failed the job is completed with errors; with failures alone
        // it is failed. Skipped files weigh like done ones, and a job message counts as an error
        // even when no file failed.
        if (cancelled) s.state = JobState::cancelled;
        else if (has(FileState::failed) || s.message)
            s.state =
                has(FileState::done) || has(FileState::skipped) ? JobState::completedWithErrors : JobState::failed;
        else s.state = JobState::completed;
        job->snapshot = std::move(s);
        job->changedAll();
        // Taken over under lock_ and released after it, so the slots and names return even while
        // an abandoned thread is still running.
        leases.swap(job->leases);
        reserved.swap(job->reservedNames);
        running_.erase(job->id());
        stalled_.erase(job->id());
    }
    for (auto& [identity, release] : leases)
        if (release) release();
    for (const auto& url : reserved) names_.release(url);
    names_.unprotect(job->request.files);
    publish(job, true);
    endJob(*job);
    pump();
}

void JobQueue::endJob(Job& job) {
    // Setting the flag under endLock keeps a waiter from missing the signal between its check and
    // its sleep.
    std::lock_guard hold(job.endLock);
    job.ended = true;
    job.endSignal.notify_all();
}

// ---- Reading ----

std::optional<JobSnapshot> JobQueue::snapshot(const JobID& id) const {
    std::lock_guard hold(lock_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    return it->second->snapshot;
}

std::vector<JobSnapshot> JobQueue::snapshots() const {
    std::lock_guard hold(lock_);
    std::vector<JobSnapshot> out;
    for (const auto& id : order_)
        if (auto it = jobs_.find(id); it != jobs_.end()) out.push_back(it->second->snapshot);
    return out;
}

void JobQueue::clearFinished() {
    // Waiting and running jobs keep their place in the order. Code that still holds a finished job
    // can go on using it.
    std::lock_guard hold(lock_);
    std::vector<JobID> kept;
    for (const auto& id : order_) {
        auto it = jobs_.find(id);
        if (it != jobs_.end() && isFinished(it->second->snapshot.state)) jobs_.erase(it);
        else kept.push_back(id);
    }
    order_ = std::move(kept);
}

// Answers the state at the end of the wait, which is unfinished when the time ran out. A timeout
// of zero or less only reads the state. None means the id is unknown or the job was cleared
// meanwhile.
std::optional<JobSnapshot> JobQueue::wait(const JobID& id, Seconds timeout) {
    auto found = job(id);
    if (!found) return std::nullopt;
    // Far-off limits are cut to a year so the deadline cannot overflow.
    if (timeout > Seconds{0}) awaitEnd(*found, std::min(timeout, aYear));
    return snapshot(id);
}

std::optional<JobSnapshot> JobQueue::waitForEnd(const JobID& id) {
    auto found = job(id);
    if (!found) return std::nullopt;
    awaitEnd(*found, std::nullopt);
    return snapshot(id);
}

// Without `waiterWatches` this simply sleeps until endJob signals. With it there is no timer
// thread, and the waiting caller runs the watchdog ticks itself.
void JobQueue::awaitEnd(Job& found, std::optional<Seconds> limit) {
    const auto ended = [&] { return found.ended; };
    if (!environment_.waiterWatches) {
        std::unique_lock hold(found.endLock);
        if (limit) found.endSignal.wait_for(hold, *limit, ended);
        else found.endSignal.wait(hold, ended);
        return;
    }
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(configuration_.watchInterval));
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = limit ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(*limit)
                                : std::chrono::steady_clock::time_point::max();
    // Ticks are counted from the start, so they do not drift. With an interval of 0.5 and a limit
    // of 1.2 it ticks at 0.5 and 1.0 and returns at 1.2.
    for (auto tick = start + interval;; tick += interval) {
        {
            std::unique_lock hold(found.endLock);
            if (found.endSignal.wait_until(hold, std::min(tick, deadline), ended)) return;
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
        // Runs after endLock is released, because the tick may close this very job and endJob
        // takes that lock.
        watchTick();
    }
}

std::future<std::optional<JobSnapshot>> JobQueue::finished(const JobID& id, std::optional<Seconds> limit) {
    auto self = shared_from_this();
    // The future comes from std::async, so destroying it before the job has ended blocks until the
    // wait is over.
    return std::async(std::launch::async,
                      [self, id, limit] { return limit ? self->wait(id, *limit) : self->waitForEnd(id); });
}

// ---- Subscriptions ----

void JobQueue::Subscription::Feed::push(const JobSnapshot& snapshot) {
    // Each delivered snapshot is kept in order until it is read, so a slow reader gets them late
    // but complete.
    std::lock_guard hold(lock);
    items.push_back(snapshot);
    arrived.notify_one();
}

JobQueue::Subscription::Subscription(std::weak_ptr<JobQueue> queue, std::string key, std::shared_ptr<Feed> feed)
    : queue_(std::move(queue)), key_(std::move(key)), feed_(std::move(feed)) {}

JobQueue::Subscription::~Subscription() {
    // The subscription may outlive the queue; then there is no entry left to remove.
    if (auto queue = queue_.lock()) {
        std::lock_guard hold(queue->lock_);
        queue->streams_.erase(key_);
    }
}

std::optional<JobSnapshot> JobQueue::Subscription::next(Seconds timeout) {
    std::unique_lock hold(feed_->lock);
    // With zero or a negative timeout, next takes what is already there and otherwise answers none
    // at once.
    auto limit = timeout > Seconds{0} ? std::min(timeout, aYear) : Seconds{0};
    if (!feed_->arrived.wait_for(hold, limit, [&] { return !feed_->items.empty(); })) return std::nullopt;
    auto item = std::move(feed_->items.front());
    feed_->items.pop_front();
    return item;
}

std::unique_ptr<JobQueue::Subscription> JobQueue::updates() {
    auto feed = std::make_shared<Subscription::Feed>();
    auto key = makeUUID();
    {
        std::lock_guard hold(lock_);
        // Only deliveries from now on arrive; the present state of the jobs has to be read through
        // snapshots.
        streams_.emplace(key, feed);
    }
    return std::unique_ptr<Subscription>(new Subscription(weak_from_this(), key, feed));
}

// ---- Engine gates ----

std::shared_ptr<Gate> JobQueue::gate(const ConversionEngine& engine) {
    // Engine code is not called under the lock.
    auto id = engine.id();
    int slots = engine.maxParallel();
    std::lock_guard hold(lock_);
    auto& slot = engineSlots_[id];
    // The first call for an engine id fixes the size of its gate, and later calls share it
    // whatever the engine then answers. An engine that names no positive number gets the
    // configured file limit.
    if (!slot) slot = Gate::make(slots >= 1 ? slots : configuration_.maxFileParallel);
    return slot;
}

// ---- Work folders ----

fs::path JobQueue::openWorkFolder(const JobRef& job) {
    auto folder = workFolder(job->id());
    // The folder is open to its owner alone, and the lock kept in the job marks it as in use, so a
    // sweep by another process leaves it.
    auto held = FolderLock::create(folder, 0700);
    std::lock_guard hold(lock_);
    job->workFolderLock = std::move(held);
    return folder;
}

void JobQueue::removeWorkFolder(const JobRef& job) {
    std::error_code ignored;
    // The folder is removed while its lock is still held, so no sweep takes it up halfway. Errors
    // are ignored, as a job's end must not fail over leftovers.
    fs::remove_all(workFolder(job->id()), ignored);
    std::optional<FolderLock> held;
    {
        std::lock_guard hold(lock_);
        // The lock moves into `held`, which is destroyed after lock_ has been released.
        held.swap(job->workFolderLock);
    }
}

} // namespace KestCore
