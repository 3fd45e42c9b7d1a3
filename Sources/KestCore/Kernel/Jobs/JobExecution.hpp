#pragma once
#include "KestCore/Kernel/Jobs/JobQueue.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// Everything between a job's start and its close: the work folder, the route
// of every file hop by hop under the engines' gates, placing the results in
// the user's folders, batch runs and zipped results. Results reach a user's
// folder only by placement, never by replacing what is there.
class JobExecution {
public:
    explicit JobExecution(JobQueue& queue) : queue_(queue) {}

    using JobRef = JobQueue::JobRef;

    // What placing one input's results answers.
    struct Placement {
        std::vector<fs::path> outputs;      // final places, in placing order
        std::optional<std::string> message; // why nothing was placed; see `place`
    };

    // The whole body of a started job; returns once the job is closed.
    void execute(const JobRef& job);

    // The text shown for a failure.
    static std::string message(const std::exception& error);
    static std::string message(const std::exception_ptr& error);

    // ---- Steps, public for the tests ----

    void runPerFile(const JobRef& job, const fs::path& work);
    // Finished files' folders, emptied down to the first hop's folders and
    // renamed for later files of the job: on a busy disk, making and removing
    // three folders per file costs a small conversion more than its own
    // bookkeeping. A spare holds nothing but empty "s0-0/.work".
    class SpareFolders {
    public:
        explicit SpareFolders(std::size_t limit) : limit_(limit) {}
        // Moves a spare to `folder` (which must not exist); false when there is none.
        bool take(const fs::path& folder);
        // Empties `folder` and keeps it, or removes it when it cannot be kept.
        void keep(const fs::path& folder);

    private:
        std::mutex lock_;
        std::vector<fs::path> spare_;
        std::size_t emptying_ = 0;
        std::size_t limit_;
    };

    // `converted` is called once the results exist, before they are placed.
    // With `spares`, the file's folder may be a spare instead of a new one.
    void processFile(const JobRef& job, int index, const fs::path& folder, const RoutePlanner& planner,
                     const EngineSnapshot& engines, NameReserver& reserver, const OutputContext& context,
                     const std::function<void()>& converted = {}, SpareFolders* spares = nullptr);
    // None when the file is already in the wanted form; throws WorkError with the reason otherwise.
    std::optional<ConversionRoute> route(const fs::path& input, const Preset& preset, const RoutePlanner& planner,
                                         const EngineSnapshot& engines) const;

    // Carries one input along the route inside `work`; answers the existing
    // files of the last hop. `progress` gets the route's fraction 0..1; the
    // engines' notes on what they left out go to `notes` when given.
    std::vector<fs::path> run(const ConversionRoute& route, const fs::path& input, const PresetOptions& options,
                              const fs::path& work, CancelToken& token, const JobRef& job,
                              const std::function<void(double)>& progress,
                              const std::shared_ptr<std::vector<std::string>>& notes = nullptr);
    // A slot of the gate for the job; given back at once, as a cancellation,
    // when the job was closed meanwhile.
    LeaseRef lease(Gate& gate, const JobRef& job, CancelToken& token);

    // Puts the results where the preset's output rule says. Every final place
    // is appended to `placed` as soon as it exists, so that a caller can undo
    // a placement that throws.
    Placement place(const std::vector<fs::path>& results, const fs::path& input, int index, const JobRef& job,
                    NameReserver& reserver, const OutputContext& context, std::vector<fs::path>& placed);
    // Makes the folder and records in the job the folders it had to make, deepest first.
    void makeDirectory(const fs::path& folder, const JobRef& job);

    void runBatch(const JobRef& job, BatchKind kind, const fs::path& work);
    void zipResults(const JobRef& job, const fs::path& work);

    // Removes the folders placement made for the job that stayed empty.
    void removeEmptyDirectories(const JobRef& job);

private:
    OutputContext contextFor(const JobRequest& request, std::int64_t resultCount) const;
    void releaseLease(const JobRef& job, const LeaseRef& lease);
    FormatID formatOf(const fs::path& input) const;

    JobQueue& queue_;
};

} // namespace KestCore
