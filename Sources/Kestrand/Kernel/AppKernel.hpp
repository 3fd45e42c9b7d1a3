#pragma once
#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Kestrand {

// The application's one owner of the conversion core: engines, presets,
// history and the job queue. Every job update comes back through it on the
// main thread; it keeps the recent jobs, records finished ones in the history,
// wakes the callers waiting for them and hands each update on to the shell.
// Everything but construction belongs to the main thread. Observers are told
// after `jobs` or `snapshot` changed.
class AppKernel : public KestCore::Observable, public std::enable_shared_from_this<AppKernel> {
public:
    // What the kernel is built over. The standard parts are the user's files
    // and folders; tests hand in their own.
    struct Parts {
        std::shared_ptr<KestCore::MainQueue> mainQueue;
        std::shared_ptr<KestCore::Clock> clock;
        std::shared_ptr<KestCore::EngineRegistry> registry;
        std::shared_ptr<KestCore::LibraryStore> library;
        std::shared_ptr<KestCore::HistoryStore> history;
        // Where jobs keep their work folders; the sweep looks here too.
        std::filesystem::path cacheRoot;
        KestCore::JobQueue::Environment queueEnvironment;
    };

    static constexpr std::size_t maxJobs = 200;
    static constexpr std::int64_t historyLimit = 200;
    static constexpr double engineRefreshSeconds = 60;
    // How long shutdown waits for cancelled jobs: their runners' grace, then some.
    static constexpr double shutdownWaitSeconds = 4;

    // The process's kernel, built on first use over the standard parts and
    // MainQueue::main(), which must be installed by then (std::logic_error otherwise).
    static const std::shared_ptr<AppKernel>& shared();
    // The standard parts over `mainQueue` (its clock is Clock::system on it).
    static Parts standardParts(std::shared_ptr<KestCore::MainQueue> mainQueue);
    // The queue's configuration the kernel runs with: results beside their
    // input, as many files side by side as there are processors for us.
    static KestCore::JobQueue::Configuration queueConfiguration(std::filesystem::path cacheRoot);

    // A kernel of its own (tests, and shared()). Starts the first engine
    // refresh and the 60 s refresh timer; sweeps nothing.
    static std::shared_ptr<AppKernel> create(Parts parts);
    ~AppKernel();
    AppKernel(const AppKernel&) = delete;
    AppKernel& operator=(const AppKernel&) = delete;

    const std::shared_ptr<KestCore::EngineRegistry>& registry() const { return registry_; }
    const std::shared_ptr<KestCore::LibraryStore>& library() const { return library_; }
    const std::shared_ptr<KestCore::JobQueue>& queue() const { return queue_; }
    const std::shared_ptr<KestCore::HistoryStore>& history() const { return history_; }
    const std::filesystem::path& cacheRoot() const { return cacheRoot_; }

    // Oldest first, one entry per job id, at most maxJobs.
    const std::vector<KestCore::JobSnapshot>& jobs() const { return jobs_; }
    // Empty until the first refresh arrives.
    const KestCore::EngineSnapshot& snapshot() const { return snapshot_; }
    // Listed jobs that are queued or running.
    int pending() const;

    // Set by their owners at any time; read when needed; empty means the step does nothing.
    std::function<void(const KestCore::Preset&, const std::vector<std::filesystem::path>&)> openTool;
    std::function<void(const KestCore::Preset&, std::function<void(const std::optional<std::filesystem::path>&)> reply)>
        askFolder;
    // A question window before a conversion: its kind, the files, the preset's
    // options and id; the reply comes once, on the main thread.
    std::function<void(KestCore::ToolWindowKind, const std::vector<std::filesystem::path>&,
                       const KestCore::PresetOptions&, const std::string& presetID,
                       std::function<void(const KestCore::ToolResult&)> reply)>
        askTool;
    std::function<void(const KestCore::JobSnapshot&)> onJobUpdate;
    // The set of available engines changed.
    std::function<void()> onEnginesRefreshed;

    using Completion = std::function<void(const KestCore::JobSnapshot&)>;
    // Hands the request to the queue. `completion` runs once, on the main
    // thread, with the job's first finished snapshot, after the history has
    // it. The queued job is listed and told to onJobUpdate before this returns.
    KestCore::JobID submit(KestCore::JobRequest request, Completion completion = {});

    // One job update, on the main thread; the queue's updates arrive here
    // through the main queue. A job's updates after its finish are only
    // listed and passed on; an unfinished one after the finish is dropped.
    void received(const KestCore::JobSnapshot& snapshot);

    // Takes a new engine snapshot on a worker and publishes it on the main
    // thread, unless a later refresh was started meanwhile.
    void refreshEngines();

    // Runs a preset of the library on files: a tool window, a folder question,
    // the questions a conversion needs, then the job. The id comes back only
    // when the job was submitted at once; a job submitted after answers still
    // gets `completion`. A cancelled question ends the run without a job.
    std::optional<KestCore::JobID> run(const std::string& presetID, const std::vector<std::filesystem::path>& files,
                                       const std::optional<std::filesystem::path>& root, Completion completion = {});
    // The question windows a conversion of these files asks, in asking order.
    static std::vector<KestCore::ToolWindowKind> asks(const KestCore::Preset& preset,
                                                      const std::vector<std::filesystem::path>& files);

    // What the cursor menu offers for these files: the fitting profile's
    // presets as slices, each enabled or with its reason; the "none" slice
    // when nothing fits. Never empty in front.
    KestCore::MenuKit::MenuFaces menuFaces(const std::vector<std::filesystem::path>& files) const;
    // One format id per file, in order: the registry's, else the extension.
    static std::vector<KestCore::FormatID> formats(const std::vector<std::filesystem::path>& files);
    static KestCore::MenuKit::MenuSlice noneSlice();

    // Stores answered options as the preset's own and stops it asking its
    // compression question. The library store's error is thrown unchanged.
    void saveAnswer(const KestCore::PresetOptions& options, const std::string& presetID);

    // Removes work folders left by earlier processes. Only the process that
    // owns the single-instance name may call it: another one's running jobs
    // are not ours to judge.
    void sweepCaches();

    // For every way out: stops the refresh timer, cancels all jobs, waits (at
    // most shutdownWaitSeconds) for their runners to stop their programs, and
    // removes the work folders of jobs that did not end in time.
    void shutdown();

private:
    explicit AppKernel(Parts parts);
    void start();
    void publishEngines(std::uint64_t generation, KestCore::EngineSnapshot fresh);
    struct Pending;
    static void ask(std::shared_ptr<Pending> pending);
    std::optional<KestCore::JobID> runPrepared(const KestCore::Preset& preset,
                                               const std::vector<std::filesystem::path>& files,
                                               const std::optional<std::filesystem::path>& root,
                                               Completion completion);
    void askFolderThenSubmit(const KestCore::Preset& preset, const std::vector<std::filesystem::path>& files,
                             const std::optional<std::filesystem::path>& root, Completion completion);

    const std::shared_ptr<KestCore::MainQueue> mainQueue_;
    const std::shared_ptr<KestCore::Clock> clock_;
    const std::shared_ptr<KestCore::EngineRegistry> registry_;
    const std::shared_ptr<KestCore::LibraryStore> library_;
    const std::shared_ptr<KestCore::HistoryStore> history_;
    const std::filesystem::path cacheRoot_;
    std::shared_ptr<KestCore::JobQueue> queue_;

    std::vector<KestCore::JobSnapshot> jobs_;
    KestCore::EngineSnapshot snapshot_;
    std::map<KestCore::JobID, std::vector<Completion>> waiters_;
    std::set<KestCore::JobID> recorded_;
    std::map<KestCore::JobID, KestCore::RetrySettings> retrySettings_;
    std::uint64_t engineGeneration_ = 0; // the refresh whose result may be published
    std::unique_ptr<KestCore::Timer> engineTimer_;
};

} // namespace Kestrand
