#pragma once
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Kernel/Model/EngineGate.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Output/NameReserver.hpp"
#include "KestCore/Kernel/Output/OutputRule.hpp"
#include "KestCore/Platform/Files/FolderLock.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Base/Durations.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace KestCore {

// Takes conversion jobs, starts them under its limits, watches them for
// silence and over-long runs, records how each ended and tells every change
// to its observers as a snapshot. Owned through std::shared_ptr (create):
// the watchdog holds it weakly, a running job strongly.
class JobQueue : public std::enable_shared_from_this<JobQueue> {
public:
    struct Configuration {
        fs::path cacheRoot;
        OutputLocation appDefault = OutputLocation::same();
        int maxFileParallel = activeProcessorCount();
        FileOps fileOps = FileOps::system();
        int maxConcurrentJobs = 2;
        int maxStalledJobs = 4;
        double stallAfter = 30;
        std::optional<double> idleTimeout = 1800;
        std::optional<double> jobTimeout;
        double cancelGrace = 3;
        double watchInterval = 1;

        explicit Configuration(fs::path cacheRoot, OutputLocation appDefault = OutputLocation::same(),
                               int maxFileParallel = activeProcessorCount(), FileOps fileOps = FileOps::system(),
                               int maxConcurrentJobs = 2, int maxStalledJobs = 4, double stallAfter = 30,
                               std::optional<double> idleTimeout = 1800, std::optional<double> jobTimeout = {},
                               double cancelGrace = 3, double watchInterval = 1);
        // The initializer's limits, applied again by the queue to fields set afterwards.
        void clamp();
    };

    // The engines a job plans with. A submitter that has just checked the
    // request against them hands them over, so that the job runs on exactly
    // what was checked and the edge tables are not built a second time.
    struct Engines {
        RoutePlanner planner;
        EngineSnapshot snapshot;
    };

    // The queue's record of one job. Fields marked "lock" change only under
    // the queue's lock; a closed job never changes again.
    struct Job {
        Job(JobRequest request, JobSnapshot snapshot, JobDate created,
            std::shared_ptr<const Engines> engines = nullptr);

        const JobRequest request;
        // None: taken from the registry when the job starts.
        const std::shared_ptr<const Engines> engines;
        JobSnapshot snapshot; // lock
        const CancelTokenRef token = std::make_shared<CancelToken>();
        std::vector<fs::path> createdDirectories;  // lock; folders made for results
        std::vector<double> lastPublished;         // lock; progress last published per file, -1 at first
        JobDate lastActivity;                      // lock
        bool closed = false;                       // lock
        std::optional<JobDate> abandonAt;          // lock
        std::optional<std::string> timeoutMessage; // lock
        // lock; engine slots held now, by lease identity: each entry gives its slot back.
        std::map<std::uint64_t, std::function<void()>> leases;
        std::vector<fs::path> reservedNames;      // lock; result paths reserved in `names`
        std::optional<FolderLock> workFolderLock; // lock; held while the work folder exists

        const JobID& id() const { return snapshot.id; }

    private:
        friend class JobQueue;
        // Left once, when the job ends.
        std::mutex endLock;
        std::condition_variable endSignal;
        bool ended = false;
        // Publication bookkeeping (lock): a change counter, the count last
        // handed out, and whether the job waits in the publication line.
        std::uint64_t version = 1;
        std::uint64_t delivered = 0;
        bool inLine = false;
        // What changed since the last publication (lock), and the copy handed
        // out last (publish lock): a publication copies only what changed, so
        // a job of many files does not pay for all of them at every change.
        bool everythingChanged = true;
        std::vector<std::size_t> changedFiles;
        std::vector<bool> fileChanged;
        JobSnapshot published;
        void changedAll() {
            ++version;
            everythingChanged = true;
        }
        void changedFile(std::size_t index);
    };
    using JobRef = std::shared_ptr<Job>;

    // The body of a started job: work folder, routes, engines, placing results.
    // It runs on the job's own thread, changes the snapshot only through
    // `change`, records its leases, names and folders in the job, and removes
    // its work folder before it returns. The queue closes the job when the body
    // returns (or throws); a body may close it itself, the second close does nothing.
    using ExecuteBody = std::function<void(JobQueue&, const JobRef&)>;

    // What tests replace: the clock the rules read, the execute body, and a
    // watchdog driven by hand (`watchTick`) instead of its own thread. The
    // application turns the start's sweep off: it sweeps only once it knows
    // it is the one instance. An owner that waits for the end of every job it
    // submits (the command line) lets its waits do the watchdog's ticks, and
    // the queue starts no thread for them; a job nobody waits for is then
    // not watched.
    struct Environment {
        std::function<JobDate()> now; // none: the system clock
        ExecuteBody execute;          // none: the job execution
        bool manualWatchdog = false;
        bool sweepAtStart = true;
        bool waiterWatches = false;
    };

    static std::shared_ptr<JobQueue> create(std::shared_ptr<const EngineRegistry> registry,
                                            const FormatRegistry& formats, Configuration configuration);
    static std::shared_ptr<JobQueue> create(std::shared_ptr<const EngineRegistry> registry,
                                            const FormatRegistry& formats, Configuration configuration,
                                            Environment environment);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    const std::shared_ptr<const EngineRegistry>& registry() const { return registry_; }
    const FormatRegistry& formats() const { return formats_; }
    const Configuration& configuration() const { return configuration_; }

    // ${XDG_CACHE_HOME:-~/.cache}/Kestrand.
    static fs::path defaultCacheRoot();
    // Removes work folders left in `root` by earlier runs: entries named by a
    // UUID, except folders a running job (of any process) holds locked.
    static void sweep(const fs::path& root);

    OutputLocation appDefault() const;
    void setAppDefault(OutputLocation location);
    bool keepDatesAlways() const;
    void setKeepDatesAlways(bool keep);
    // Called on the publishing thread, one publication at a time; it may
    // submit or cancel, but must not wait for another thread that publishes.
    // The snapshot lives for the call; keep a copy to hold on to it. One
    // observer: setting either form replaces the other.
    using UpdateCallback = std::function<void(const JobSnapshot&)>;
    void setOnUpdate(UpdateCallback callback);
    // The same, told which files changed since the job's previous
    // publication (indices in ascending order), so an observer of a large
    // batch need not look at every file each time. No list: any may have.
    using ChangeCallback = std::function<void(const JobSnapshot&, const std::vector<std::size_t>* changed)>;
    void setOnChange(ChangeCallback callback);

    JobID submit(JobRequest request, std::shared_ptr<const Engines> engines = nullptr);
    void cancel(const JobID& id);
    void cancelAll();
    std::optional<JobSnapshot> snapshot(const JobID& id) const;
    std::vector<JobSnapshot> snapshots() const;
    void clearFinished();

    // Every snapshot published while it lives, in publication order; buffered
    // without limit. Ends its registration when destroyed.
    class Subscription {
    public:
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        // The next snapshot, waiting at most `timeout`; none when nothing came.
        std::optional<JobSnapshot> next(Seconds timeout);

    private:
        friend class JobQueue;
        struct Feed {
            std::mutex lock;
            std::condition_variable arrived;
            std::deque<JobSnapshot> items;
            void push(const JobSnapshot& snapshot);
        };
        Subscription(std::weak_ptr<JobQueue> queue, std::string key, std::shared_ptr<Feed> feed);
        std::weak_ptr<JobQueue> queue_;
        std::string key_;
        std::shared_ptr<Feed> feed_;
    };
    std::unique_ptr<Subscription> updates();

    // Blocks until the job ended or `timeout` passed, then answers its
    // snapshot (which may still be running); none at once for an unknown id.
    std::optional<JobSnapshot> wait(const JobID& id, Seconds timeout);
    // Blocks until the job ended, however long it takes.
    std::optional<JobSnapshot> waitForEnd(const JobID& id);
    // `wait` on another thread. The default gives up after 600 s; callers that
    // report the final state (the command line) pass none and wait for the end.
    std::future<std::optional<JobSnapshot>> finished(const JobID& id, std::optional<Seconds> limit = Seconds{600});

    // "2분", "2시간", "60초": the duration in time-out texts.
    static std::string duration(double seconds);

    // ---- For the job execution and the watchdog ----

    // The update protocol: applies `edit` to a job that is not closed, counts
    // it as a sign of life, publishes, and starts waiting jobs when it ended a
    // stall. False (nothing changed) when the job is closed. `edit` runs under
    // the lock: bookkeeping only.
    bool change(const JobRef& job, const std::function<void(JobSnapshot&)>& edit);
    // The same for a change of one file only (cheaper to publish in large jobs).
    bool changeFile(const JobRef& job, int file, const std::function<void(FileSnapshot&)>& edit);
    // Progress of one file: raised only, published in steps of at least 0.01
    // or when it ends a stall; any growth counts as a sign of life.
    void report(const JobRef& job, int file, double progress);
    // Hands a copy of the job's snapshot to the callback and every
    // subscription. Publications go out one at a time, in the order of each
    // job's changes; a publisher that finds another one at work leaves its job
    // in line for it and returns, so a burst of changes costs few copies and
    // no waiting. `untilDelivered` waits for the copy (the end of a job is told
    // before its waiters wake).
    void publish(const JobRef& job, bool untilDelivered = false);
    // Starts as many waiting jobs as the limits allow.
    void pump();
    // Records the end of a started job, once.
    void close(const JobRef& job, bool abandoned);
    // One watchdog tick; the watchdog's thread calls it, tests with a manual watchdog too.
    void watchTick();
    bool watchdogRunning() const;
    JobDate now() const;

    // The job's work folder, made (0700) and locked so no sweep removes it.
    fs::path openWorkFolder(const JobRef& job);
    // Removes the work folder and gives up its lock.
    void removeWorkFolder(const JobRef& job);
    fs::path workFolder(const JobID& id) const { return configuration_.cacheRoot / id; }

    // The engine's gate, made on first use and shared by every job of the queue:
    // its `maxParallel` slots, else as many as a job may run files.
    std::shared_ptr<Gate> gate(const ConversionEngine& engine);

    NameReserver& names() { return names_; }
    // Where the files of a job run side by side; the execution bounds how many.
    ElasticPool& workers() { return workers_; }
    JobRef job(const JobID& id) const;
    // The lock guarding all bookkeeping; never held across callbacks, file system or engine work.
    std::mutex& bookkeepingLock() const { return lock_; }
    // With the lock held: a sign of life; true when it ended a stall.
    bool markActive(Job& job);

    static constexpr const char* abandonedMessage = "취소됨 (응답 없는 작업을 멈췄어요)";

private:
    JobQueue(std::shared_ptr<const EngineRegistry> registry, const FormatRegistry& formats, Configuration configuration,
             Environment environment);

    void startWatchdog();
    void execute(const JobRef& job);
    // Until the job ended or `limit` passed; ticks on the way when the waiter watches.
    void awaitEnd(Job& job, std::optional<Seconds> limit);
    // The job execution proper (its own file); runs when no body is injected.
    void runJob(const JobRef& job);
    void endJob(Job& job);
    void deliverLine();

    const std::shared_ptr<const EngineRegistry> registry_;
    const FormatRegistry& formats_;
    const Configuration configuration_;
    const Environment environment_;

    mutable std::mutex lock_;
    std::recursive_mutex publishLock_;
    std::deque<JobRef> publicationLine_;      // lock
    std::thread::id publisher_;               // lock; the thread handing out publications
    std::condition_variable deliveredSignal_; // with lock_
    std::optional<OutputLocation> appDefaultValue_;
    bool keepDatesAlwaysValue_ = false;
    std::map<JobID, JobRef> jobs_;
    std::vector<JobID> order_;
    ChangeCallback changeHook_;
    std::map<std::string, std::shared_ptr<Subscription::Feed>> streams_;
    std::deque<JobID> waiting_;
    std::set<JobID> running_;
    std::set<JobID> stalled_;
    std::map<std::string, std::shared_ptr<Gate>> engineSlots_; // lock

    struct Watchdog;
    std::shared_ptr<Watchdog> watchdog_; // lock; present while the watchdog runs

    ElasticPool workers_;
    NameReserver names_;
};

} // namespace KestCore
