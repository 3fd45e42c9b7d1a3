/*
 * Takes files and a chosen recipe, turns them into jobs and runs these on two worker threads.
 * submit makes the jobs, schedule wraps each in a closure for the workers' queue, and progress and
 * results come back through the main queue to progressed and complete. Desk state belongs to the
 * main thread; the threads share only the locked Workers and Progress structures, the stop tokens
 * and a weak link to the Anchor, whose desk pointer is cleared on destruction. Changes to the
 * user's choices, jobs and history end in changed(), and lasting ones go through writeDefaults.
 */
#include "KestCore/Desk/Desk.hpp"

#include "KestCore/Desk/DeskSections.hpp"

#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Files/SetAside.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Recipes/Workflow.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace KestCore {

// Two threads for the desk's whole life, taking runs in submission order.
struct Desk::Workers {
    // Guards items, alive and stopping; a run itself happens outside it.
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable ended;
    // Told whether the desk is stopping, so that nothing starts after stopAll.
    std::deque<std::function<void(bool stopping)>> items;
    // Threads that have not yet left work(); stopAll waits for zero.
    int alive = 0;
    bool stopping = false;

    // Each thread holds the shared pointer, so the queue outlives a desk whose stopAll ran out of
    // time. Stopping alone does not end the loop: the remaining items are taken first, each told
    // to stop, so that their cancelled results are still posted.
    static void work(const std::shared_ptr<Workers>& self) {
        for (;;) {
            std::function<void(bool)> item;
            bool stopping;
            {
                std::unique_lock guard(self->lock);
                self->wake.wait(guard, [&] { return self->stopping || !self->items.empty(); });
                if (self->items.empty()) {
                    --self->alive;
                    self->ended.notify_all();
                    return;
                }
                item = std::move(self->items.front());
                self->items.pop_front();
                // Read together with taking the item; a stop that comes during the run reaches it
                // through the job's token instead.
                stopping = self->stopping;
            }
            item(stopping);
        }
    }
};

// The latest fraction of one run; at most one hop to the main thread waits.
struct Desk::Progress {
    std::mutex lock;
    double fraction = 0;
    // True while a posted hop has not yet read the fraction.
    bool posted = false;
};

namespace {

std::int64_t clamped(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::clamp(value, low, high);
}

// Missing, null or undecodable values give the fallback, while a number out of range is moved to
// the nearer bound: with high 8192, a stored 9000 becomes 8192 and 0 becomes 1.
std::int64_t storedInteger(const Json& defaults, const char* key, std::int64_t fallback, std::int64_t high) {
    auto found = defaults.find(key);
    if (found == defaults.end() || found->is_null()) return fallback;
    try {
        // Pages are rendered at this size: a stored value stays in bounds.
        return clamped(JsonReader::decode<std::int64_t>(*found, key), 1, high);
    } catch (const JsonError&) {
        return fallback;
    }
}

// Strips ASCII blanks only; a text of nothing but blanks comes back empty, which saveProfile
// relies on.
std::string trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// Reads the recipe catalogue and takes its first entry as the choice, so the catalogue must be set
// up and not empty by now. fileSet_ gets pointers to files_ itself, so its hashes and comparisons
// follow the list's current contents.
Desk::Desk(Setup setup)
    : main_(std::move(setup.main)), defaults_(std::move(setup.defaults)), runner_(std::move(setup.runner)),
      crop_(std::move(setup.crop)), anchor_(std::make_shared<Anchor>(Anchor{this})),
      workers_(std::make_shared<Workers>()), fileSet_(0, FileHash{&files_}, FileEqual{&files_}), section_(std::string(DeskSections::convert)),
      status_(DeskTexts::startStatus), recipe_(Recipe::catalog().front()) {
    if (defaults_.empty()) defaults_ = UserDefaults::defaultPath();
    if (!runner_) runner_ = [](const auto& steps, const auto& files, const auto& options, const auto& cancelled,
                               const auto& progress) { return Workflow::run(steps, files, options, cancelled, progress); };
    Json stored = Json::object();
    try {
        stored = UserDefaults::load(defaults_);
    } catch (const std::exception& error) {
        // Loading goes on with an empty object, so the defaults below apply and the reason stays
        // readable through saveProblem().
        saveProblem_ = error.what();
    }
    quality_ = storedInteger(stored, "quality", 90, 100);
    pixels_ = storedInteger(stored, "pixels", 1600, 8192);
    if (auto found = stored.find("profiles"); found != stored.end()) {
        try {
            profiles_ = ProfileCodec::read(*found);
        } catch (const JsonError&) {
            // The next save writes over the key: what the user had is kept beside it first,
            // and only then taken away, so that each start does not keep it again.
            writeDefaults(Json{{"profiles.broken-" + std::to_string(SetAside::unixSeconds()), *found}});
            // writeDefaults clears saveProblem_ when it succeeds, so this asks whether the copy
            // was written; if not, the original key stays.
            if (!saveProblem_) try {
                    UserDefaults::remove("profiles", defaults_);
                } catch (const std::exception& error) {
                    saveProblem_ = error.what();
                }
        }
    }
    if (auto found = stored.find("outputs"); found != stored.end() && found->is_array())
        for (const Json& path : *found)
            if (path.is_string() && !path.get<std::string>().empty()) history_.emplace_back(path.get<std::string>());
    if (history_.size() > historyLimit) history_.resize(historyLimit);

    // Held while the threads start, so none can lower alive before it has been counted.
    std::lock_guard guard(workers_->lock);
    for (int i = 0; i < maxRunning; ++i) {
        startThread([w = workers_] { Workers::work(w); });
        ++workers_->alive;
    }
}

Desk::~Desk() {
    stopAll();
    // Hops still waiting in the main queue then find no desk and do nothing.
    anchor_->desk = nullptr;
}

void Desk::setSection(std::string section) {
    if (section == section_) return;
    section_ = std::move(section);
    changed();
}

// Choosing the same recipe again keeps the active profile, and with it the profile's chain;
// useRecipe drops it.
void Desk::setRecipe(const Recipe& recipe) {
    if (recipe == recipe_) return;
    recipe_ = recipe;
    activeProfile_.reset();
    changed();
}

void Desk::useRecipe(const Recipe& recipe) {
    if (recipe == recipe_ && !activeProfile_) return;
    recipe_ = recipe;
    activeProfile_.reset();
    changed();
}

void Desk::setQuality(std::int64_t quality) {
    if (quality == quality_) return;
    quality_ = quality;
    changed();
}

void Desk::setPixels(std::int64_t pixels) {
    if (pixels == pixels_) return;
    pixels_ = pixels;
    changed();
}

void Desk::setPages(std::string pages) {
    if (pages == pages_) return;
    pages_ = std::move(pages);
    changed();
}

void Desk::setDestination(std::optional<fs::path> destination) {
    if (destination == destination_) return;
    destination_ = std::move(destination);
    changed();
}

void Desk::setProfiles(std::vector<Profile> profiles) {
    profiles_ = std::move(profiles);
    // Stored before the notification, so subscribers already see whether this write failed.
    persistProfiles();
    changed();
}

void Desk::collect(const std::vector<fs::path>& files) { collectOwned(std::vector<fs::path>(files)); }

void Desk::collectURLs(const std::vector<std::string>& urls) {
    std::vector<fs::path> paths;
    paths.reserve(urls.size());
    for (const std::string& url : urls)
        if (auto path = FileURL::decode(url)) paths.push_back(std::move(*path));
    collectOwned(std::move(paths));
}

void Desk::setFiles(std::vector<fs::path> files) {
    if (files == files_) return;
    // The set goes first, as its entries are indices that mean nothing once the list is cleared.
    fileSet_.clear();
    files_.clear();
    files_.reserve(files.size());
    for (fs::path& file : files) {
        files_.push_back(std::move(file));
        // The path has to be in the list before its index can be hashed, so a duplicate is added
        // and then taken off again. For a, b, a the third entry at index 2 equals index 0 and is
        // popped.
        if (!fileSet_.insert(files_.size() - 1).second) files_.pop_back();
    }
    changed();
}

// The setters and apply change only memory; these two calls carry the values over to the next
// start.
void Desk::storeQuality() { writeDefaults(Json{{"quality", quality_}}); }
void Desk::storePixels() { writeDefaults(Json{{"pixels", pixels_}}); }

void Desk::collectOwned(std::vector<fs::path>&& files) {
    const std::size_t before = files_.size();
    files_.reserve(before + files.size());
    for (fs::path& file : files) {
        // Empty and relative paths are dropped without a message.
        if (file.empty() || !file.is_absolute()) continue;
        files_.push_back(std::move(file));
        // The set holds places in the list, so no path is kept twice.
        if (!fileSet_.insert(files_.size() - 1).second) files_.pop_back();
    }
    // Looks at the whole list, earlier files included, so one new file can rule out the current
    // recipe. An empty list suits any recipe and causes no switch.
    auto takesAll = [&](const Recipe& recipe) {
        return std::all_of(files_.begin(), files_.end(), [&](const fs::path& f) { return recipe.accepts(f); });
    };
    const Recipe* chosen = nullptr;
    // If no available recipe takes all files, the choice stays as it was and runCollected refuses
    // to run it.
    if (!takesAll(recipe_))
        for (const Recipe& candidate : Recipe::catalog())
            if (takesAll(candidate) && candidate.available()) {
                chosen = &candidate;
                break;
            }
    const bool switched = chosen && !(*chosen == recipe_);
    if (switched) {
        recipe_ = *chosen;
        activeProfile_.reset();
    }
    // One notification for the whole batch, and none when it brought only duplicates or skipped
    // paths.
    if (switched || files_.size() != before) changed();
}

void Desk::runCollected() {
    if (files_.empty()) return;
    // The checks come before the list is emptied, so a refused run leaves the collected files in
    // place.
    if (!std::all_of(files_.begin(), files_.end(), [&](const fs::path& f) { return recipe_.accepts(f); })) return;
    if (!recipe_.available()) return;
    // Emptied before submitting, so subscribers told by submit already see the empty list.
    std::vector<fs::path> files = std::move(files_);
    fileSet_.clear();
    files_.clear();
    quick(files);
    changed();
}

void Desk::apply(const Profile& profile) {
    // Resolved before anything is assigned, so a failed chain leaves the choice whole.
    auto steps = profile.resolved();
    if (!steps || steps->empty()) return;
    recipe_ = steps->front();
    activeProfile_ = profile;
    // A profile's numbers get the same bounds as stored ones: a quality of 250 becomes 100.
    quality_ = clamped(profile.quality, 1, 100);
    pixels_ = clamped(profile.pixels, 1, 8192);
    pages_ = profile.pages;
    changed();
}

void Desk::quick(const std::vector<fs::path>& files) {
    std::optional<std::vector<Recipe>> steps;
    // The chain is resolved again at each run. If it no longer resolves, steps stays empty and
    // submit runs the chosen recipe alone.
    if (activeProfile_) steps = activeProfile_->resolved();
    submit(files, recipe_, options(), steps);
}

RunOptions Desk::options() const {
    RunOptions options;
    options.quality = quality_;
    options.pixels = pixels_;
    options.pages = pages_;
    options.destination = destination_;
    return options;
}

int Desk::pending() const {
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(), [](const Job& job) { return !job.done; }));
}

void Desk::saveProfile(std::string_view name) {
    std::string clean = trimmed(name);
    if (clean.empty()) return;
    // Keeps the current recipe's id and options; an active profile's chain is not carried over.
    profiles_.push_back(Profile{makeUUID(), clean, recipe_.id, quality_, pixels_, pages_, std::nullopt});
    persistProfiles();
    changed();
}

void Desk::persistProfiles() { writeDefaults(Json{{"profiles", ProfileCodec::toJson(profiles_)}}); }

void Desk::writeDefaults(const Json& values) {
    try {
        UserDefaults::write(values, defaults_);
        saveProblem_.reset();
    } catch (const std::exception& error) {
        saveProblem_ = error.what();
    }
}

// The pointer is good only until jobs_ next grows or shrinks.
Job* Desk::find(const std::string& id) {
    auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.id == id; });
    return found == jobs_.end() ? nullptr : &*found;
}

// Without steps the chain is the recipe alone. The recipe also decides grouping and cropping, even
// when a longer chain runs.
void Desk::submit(const std::vector<fs::path>& files, const Recipe& recipe, const RunOptions& options,
                  const std::optional<std::vector<Recipe>>& steps) {
    std::vector<Recipe> chain = steps ? *steps : std::vector<Recipe>{recipe};
    if (files.empty()) return;
    // A crop run without a region makes no job yet: it opens a window, and each saved region comes
    // back here with options.crop set, which skips this branch.
    if (recipe.id == "crop-region" && !options.crop) {
        if (!crop_) return;
        std::string session = makeUUID();
        // Registered before the launcher runs, so an `ended` called at once still finds its
        // session. A second call erases nothing and notifies nobody.
        cropWindows_.emplace(session, CropSession{files});
        std::weak_ptr<Anchor> anchor = anchor_;
        SaveRegion save = [anchor, recipe, options, chain](const fs::path& file, const CropRegion& region) {
            auto held = anchor.lock();
            if (!held || !held->desk) return;
            RunOptions cropped = options;
            cropped.crop = region;
            held->desk->submit({file}, recipe, cropped, chain);
        };
        auto ended = [anchor, session] {
            auto held = anchor.lock();
            if (!held || !held->desk) return;
            if (held->desk->cropWindows_.erase(session)) held->desk->changed();
        };
        changed();
        crop_(files, std::move(save), std::move(ended));
        return;
    }

    std::vector<std::vector<fs::path>> groups;
    // Three files give one job with three inputs for a grouped recipe, otherwise three jobs with
    // one input each.
    if (recipe.grouped) groups.push_back(files);
    else
        for (const fs::path& file : files) groups.push_back({file});
    std::vector<Job> made;
    for (auto& group : groups) {
        Job job;
        job.id = makeUUID();
        job.inputs = std::move(group);
        job.recipe = recipe;
        job.options = options;
        job.steps = chain;
        job.token = std::make_shared<StopToken>();
        // After stopAll a job is still listed, but its token is already stopped, so it ends
        // cancelled without running.
        if (stopped_) job.token->stop();
        job.label = DeskTexts::waiting;
        made.push_back(std::move(job));
    }
    // Finished jobs go only when the list already holds more than 100 before this batch;
    // unfinished ones stay whatever the count.
    if (jobs_.size() > pruneAbove) std::erase_if(jobs_, [](const Job& job) { return job.done; });
    jobs_.insert(jobs_.end(), made.begin(), made.end());
    ++jobsRevision_;
    ++jobListRevision_;
    // Only the new jobs are unfinished, so a fresh round begins and the problems of the last one
    // go. While older jobs still run, their problems stay.
    if (pending() == static_cast<int>(made.size())) problems_.clear();
    changed();
    schedule(std::move(made));
}

void Desk::schedule(std::vector<Job> jobs) {
    std::weak_ptr<Anchor> anchor = anchor_;
    std::shared_ptr<MainQueue> main = main_;
    Runner runner = runner_;
    std::vector<std::function<void(bool)>> items;
    for (Job& job : jobs) {
        auto progress = std::make_shared<Progress>();
        // The closure owns all it needs and refers to its job by id, since the entry may be moved
        // or removed meanwhile. It holds the token too, because the cancel query points into it.
        items.push_back([anchor, main, runner, progress, id = job.id, steps = std::move(job.steps),
                         inputs = std::move(job.inputs), options = std::move(job.options),
                         token = job.token](bool stopping) {
            Outcome outcome;
            auto report = [&](double fraction) {
                {
                    std::lock_guard guard(progress->lock);
                    progress->fraction = fraction;
                    // A waiting hop will read the value just stored. If 0.2, 0.3 and 0.4 arrive
                    // before the main thread gets to it, it is told once, with 0.4.
                    if (progress->posted) return;
                    progress->posted = true;
                }
                main->post([anchor, progress, id] {
                    double latest;
                    {
                        std::lock_guard guard(progress->lock);
                        latest = progress->fraction;
                        // Cleared under the same lock as the read, so a later fraction posts a new
                        // hop and is not lost.
                        progress->posted = false;
                    }
                    if (auto held = anchor.lock(); held && held->desk) held->desk->progressed(id, latest);
                });
            };
            // A job removed while it waited never starts its run.
            if (stopping || token->stopped()) outcome.cancelled = true;
            else
                try {
                    outcome.output = runner(steps, inputs, options, token->query(), report);
                } catch (const CancelledError&) {
                    outcome.cancelled = true;
                } catch (const std::exception& error) {
                    outcome.message = error.what();
                    // A stopped run may fail with some other error on its way out; it still counts
                    // as cancelled.
                    if (stopping || token->stopped()) outcome.cancelled = true;
                } catch (...) {
                    outcome.cancelled = token->stopped();
                    outcome.message = "알 수 없는 오류";
                }
            if (outcome.cancelled) outcome.output.reset();
            main->post([anchor, id, outcome] {
                if (auto held = anchor.lock(); held && held->desk) held->desk->complete(id, outcome);
            });
        });
    }
    // Queued after submit has returned, as the caller may still be changing the list.
    main_->post([workers = workers_, items = std::move(items)]() mutable {
        {
            std::lock_guard guard(workers->lock);
            // Checked under the lock: the items either reach the queue before the workers are told
            // to stop, or stay here and are ended below on the main thread.
            if (!workers->stopping) {
                for (auto& item : items) workers->items.push_back(std::move(item));
                items.clear();
            }
        }
        workers->wake.notify_all();
        // After stopAll: stopped tokens end each run before it starts.
        for (auto& item : items) item(true);
    });
}

void Desk::progressed(const std::string& id, double fraction) {
    Job* job = find(id);
    // A late report must not change a removed job or put a finished one back to running.
    if (!job || job->done) return;
    job->label = DeskTexts::running;
    job->fraction = fraction;
    job->revision = ++jobsRevision_;
    changed();
}

// The job may have been removed already; an output that was still made enters the history and
// status all the same.
void Desk::complete(const std::string& id, const Outcome& outcome) {
    std::string message = outcome.cancelled ? DeskTexts::cancelled : outcome.message;
    if (Job* job = find(id)) {
        job->revision = ++jobsRevision_;
        job->done = true;
        if (outcome.output) {
            job->output = outcome.output;
            job->fraction = 1.0;
            job->label = DeskTexts::finished;
        } else {
            job->label = message;
        }
    }
    if (outcome.output) {
        const fs::path& output = *outcome.output;
        lastOutput_ = output;
        // An output made again moves to the front instead of appearing twice, and the oldest
        // entries fall off beyond 30.
        std::erase(history_, output);
        history_.insert(history_.begin(), output);
        if (history_.size() > historyLimit) history_.resize(historyLimit);
        Json paths = Json::array();
        for (const fs::path& path : history_) paths.push_back(path.string());
        writeDefaults(Json{{"outputs", paths}});
        status_ = DeskTexts::savedPrefix + output.filename().string();
    } else {
        status_ = message;
        problems_.push_back(message);
    }
    changed();
}

void Desk::removeJob(const std::string& id) {
    // The run keeps its own share of the token, so the stop reaches it after the entry is gone.
    if (Job* job = find(id); job && !job->done) job->token->stop();
    auto removed = std::erase_if(jobs_, [&](const Job& job) { return job.id == id; });
    if (!removed) return;
    ++jobsRevision_;
    ++jobListRevision_;
    changed();
}

// Only raises the flag: the entry's label and done change when the run's result arrives in
// complete.
void Desk::stopJob(const std::string& id) {
    if (Job* job = find(id); job && !job->done) job->token->stop();
}

void Desk::clearCompletedJobs() {
    if (!std::erase_if(jobs_, [](const Job& job) { return job.done; })) return;
    ++jobsRevision_;
    ++jobListRevision_;
    changed();
}

// Safe to repeat, as the destructor does: once the workers have ended, the wait returns at once. A
// false result means a run outlasted the grace, and its thread goes on by itself.
bool Desk::stopAll(Seconds grace) {
    stopped_ = true;
    {
        std::lock_guard guard(workers_->lock);
        // Set under the lock, so a worker between its check and its sleep cannot miss the wake.
        workers_->stopping = true;
    }
    workers_->wake.notify_all();
    for (Job& job : jobs_)
        if (!job.done) job.token->stop();
    std::unique_lock guard(workers_->lock);
    // Waiting releases the lock, which the workers need to drain the queue and lower alive.
    return workers_->ended.wait_for(guard, grace, [&] { return workers_->alive == 0; });
}

} // namespace KestCore
