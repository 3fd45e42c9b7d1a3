#pragma once
#include "KestCore/Desk/DeskProfile.hpp"
#include "KestCore/Platform/Base/Durations.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RunOptions.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace KestCore {

// A job's stop flag, shared by its entry and the run; never reset.
class StopToken {
public:
    void stop() { token_.cancel(); }
    bool stopped() const { return token_.isCancelled(); }
    // The run's cancel query; a waiting program hears the stop at once.
    CancelQuery query() { return TokenQuery{&token_}; }

private:
    CancelToken token_;
};

// One desk run: one file, or all of them for a recipe that takes them together.
struct Job {
    std::string id;
    std::vector<fs::path> inputs;
    Recipe recipe;
    RunOptions options;
    std::vector<Recipe> steps;
    std::shared_ptr<StopToken> token;
    std::string label;
    double fraction = 0;
    bool done = false;
    std::optional<fs::path> output;
    // The desk's jobsRevision() when this job last changed in place.
    std::uint64_t revision = 0;
};

// The one work model for every run that is not a cursor-menu run: collected
// files, the chosen action with its options, saved profiles, and desk jobs
// run at most two at a time. Main thread only; subscribers hear every change.
class Desk final : public Observable {
public:
    using Runner = std::function<fs::path(const std::vector<Recipe>& steps, const std::vector<fs::path>& files,
                                          const RunOptions& options, const CancelQuery& cancelled,
                                          const ProgressSink& progress)>;
    // Told once per region the user saves, with the file it is for.
    using SaveRegion = std::function<void(const fs::path& file, const CropRegion& region)>;
    // Opens one crop window on all files; `ended` when it closes.
    using CropLauncher =
        std::function<void(const std::vector<fs::path>& files, SaveRegion save, std::function<void()> ended)>;

    static constexpr int maxRunning = 2;
    static constexpr std::size_t historyLimit = 30;
    static constexpr std::size_t pruneAbove = 100;

    struct Setup {
        std::shared_ptr<MainQueue> main;
        std::filesystem::path defaults; // empty: UserDefaults::defaultPath()
        Runner runner;                  // empty: Workflow::run
        CropLauncher crop;              // empty: a crop run without a region does nothing
    };

    explicit Desk(Setup setup);
    // Stops what still runs (stopAll).
    ~Desk();

    const std::string& section() const { return section_; }
    void setSection(std::string section);
    const std::string& status() const { return status_; }
    const std::optional<fs::path>& lastOutput() const { return lastOutput_; }
    const std::vector<std::string>& problems() const { return problems_; }
    const std::vector<fs::path>& files() const { return files_; }
    const std::vector<Job>& jobs() const { return jobs_; }
    // Counters that views of many jobs compare instead of the jobs: the first moves with
    // every change of any job, the second only when jobs are added or removed.
    std::uint64_t jobsRevision() const { return jobsRevision_; }
    std::uint64_t jobListRevision() const { return jobListRevision_; }
    // Moves with every change; when it moved as far as jobsRevision(), only jobs changed.
    std::uint64_t revision() const { return revision_; }
    const Recipe& recipe() const { return recipe_; }
    // A different recipe clears the active profile.
    void setRecipe(const Recipe& recipe);
    // The recipe alone becomes the choice: no saved profile, even for the same recipe.
    void useRecipe(const Recipe& recipe);
    const std::optional<Profile>& activeProfile() const { return activeProfile_; }
    std::int64_t quality() const { return quality_; }
    void setQuality(std::int64_t quality);
    std::int64_t pixels() const { return pixels_; }
    void setPixels(std::int64_t pixels);
    const std::string& pages() const { return pages_; }
    void setPages(std::string pages);
    const std::optional<fs::path>& destination() const { return destination_; }
    void setDestination(std::optional<fs::path> destination);
    const std::vector<Profile>& profiles() const { return profiles_; }
    // Replaces the list and stores it.
    void setProfiles(std::vector<Profile> profiles);
    const std::vector<fs::path>& history() const { return history_; }
    std::size_t cropWindowCount() const { return cropWindows_.size(); }
    // Why the last write of the user defaults failed; none after one that worked.
    const std::optional<std::string>& saveProblem() const { return saveProblem_; }

    // Adds new files (absolute paths, no duplicates, in order); switches to the
    // first available recipe that takes them all when the chosen one does not.
    void collect(const std::vector<fs::path>& files);
    // The same for URL texts; anything but a file URL is skipped.
    void collectURLs(const std::vector<std::string>& urls);
    // The collected files reordered or thinned out by the user; a repeated entry is kept once.
    void setFiles(std::vector<fs::path> files);
    // Writes the quality or the pixel bound as it is now under "quality" or "pixels".
    void storeQuality();
    void storePixels();
    // Submits the collected files with the chosen action and empties the list;
    // nothing when the action does not take them all or cannot run.
    void runCollected();
    // Makes the profile the choice; a chain that does not resolve changes nothing.
    void apply(const Profile& profile);
    // Submits with the chosen recipe, its options and the active chain.
    void quick(const std::vector<fs::path>& files);
    RunOptions options() const;
    int pending() const;
    // Saves the choice as a new preset under the trimmed name; blank does nothing.
    void saveProfile(std::string_view name);
    void persistProfiles();

    // Makes the jobs (one per file, or one for a grouped recipe) and queues them.
    void submit(const std::vector<fs::path>& files, const Recipe& recipe, const RunOptions& options,
                const std::optional<std::vector<Recipe>>& steps = std::nullopt);
    // Stops the job if it has not ended, and removes it.
    void removeJob(const std::string& id);
    // Stops the job without removing it.
    void stopJob(const std::string& id);
    void clearCompletedJobs();

    // Stops every unfinished job and waits up to `grace` for the workers to
    // end (runs kill their programs and remove their staging on the way).
    // Later submissions end cancelled at once. Whether the workers ended.
    bool stopAll(Seconds grace = Seconds(3));

private:
    struct Workers;
    struct Anchor {
        Desk* desk;
    };
    struct Outcome {
        std::optional<fs::path> output;
        bool cancelled = false;
        std::string message;
    };
    struct Progress;

    void changed() {
        ++revision_;
        notifyChanged();
    }
    void collectOwned(std::vector<fs::path>&& files);
    void schedule(std::vector<Job> jobs);
    void progressed(const std::string& id, double fraction);
    void complete(const std::string& id, const Outcome& outcome);
    void writeDefaults(const Json& values);
    Job* find(const std::string& id);

    std::shared_ptr<MainQueue> main_;
    std::filesystem::path defaults_;
    Runner runner_;
    CropLauncher crop_;
    std::shared_ptr<Anchor> anchor_;
    std::shared_ptr<Workers> workers_;

    struct CropSession {
        std::vector<fs::path> files;
    };
    std::map<std::string, CropSession> cropWindows_;
    std::string section_;
    std::string status_;
    std::optional<fs::path> lastOutput_;
    std::vector<std::string> problems_;
    std::vector<fs::path> files_;
    struct FileHash {
        const std::vector<fs::path>* files;
        std::size_t operator()(std::size_t at) const { return std::hash<std::string>()((*files)[at].native()); }
    };
    struct FileEqual {
        const std::vector<fs::path>* files;
        bool operator()(std::size_t a, std::size_t b) const { return (*files)[a].native() == (*files)[b].native(); }
    };
    std::unordered_set<std::size_t, FileHash, FileEqual> fileSet_;
    std::vector<Job> jobs_;
    std::uint64_t jobsRevision_ = 0;
    std::uint64_t revision_ = 0;
    std::uint64_t jobListRevision_ = 0;
    Recipe recipe_;
    std::optional<Profile> activeProfile_;
    std::int64_t quality_ = 90;
    std::int64_t pixels_ = 1600;
    std::string pages_ = "1";
    std::optional<fs::path> destination_;
    std::vector<Profile> profiles_;
    std::vector<fs::path> history_;
    std::optional<std::string> saveProblem_;
    bool stopped_ = false;
};

namespace DeskTexts {
inline constexpr const char* startStatus = "원본 폴더에 저장해요.";
inline constexpr const char* waiting = "대기 중";
inline constexpr const char* running = "처리 중";
inline constexpr const char* finished = "완료";
inline constexpr const char* cancelled = "취소됨";
inline constexpr const char* savedPrefix = "저장됨 · ";
} // namespace DeskTexts

} // namespace KestCore
