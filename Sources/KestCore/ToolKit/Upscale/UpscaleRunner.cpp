/*
 * Runs batches of picture enlargements one file at a time and loads small previews beside them.
 * start() fixes the choices in a Run and calls step(), which hands one file to a worker; the
 * worker's result is posted to the main queue, where finished() records it and calls step() for
 * the next index. Workers never touch the runner's members: progress, results and previews come
 * back as posted functions that lock a weak_ptr first. Cancelling goes through the token shared by
 * the runner and the run.
 */
#include "KestCore/ToolKit/Upscale/UpscaleRunner.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include <algorithm>

namespace KestCore {

using Worker = std::function<fs::path(const fs::path& file, const ToolEnvironment::Progress& progress,
                                      CancelToken& token)>;

// One batch, kept alive by the closures that carry it. The worker thread uses only `worker` and
// `token`; `outputs` is touched on the main thread alone, so it needs no lock.
struct UpscaleRunner::Run {
    std::uint64_t id = 0;
    std::vector<fs::path> files;
    Worker worker;
    std::shared_ptr<CancelToken> token;
    Done done;
    std::vector<fs::path> outputs;
};

void UpscaleRunner::onWorker(std::function<void()> work) { startThread(std::move(work), engineStackBytes); }

void UpscaleRunner::onLowPriorityWorker(std::function<void()> work) {
    startThread(
        [work = std::move(work)] {
            // Runs inside the new thread, before the work, so that the lowered priority applies to
            // that thread and not to the caller.
            lowerThreadPriority();
            work();
        },
        engineStackBytes);
}

ToolImage UpscaleRunner::standardPreview(const fs::path& file) {
    try {
        return ToolImageIO::load(file, previewPixels);
    } catch (...) {
        // A null picture stands for every failure; nextPreviews() then stores nothing for the
        // file.
        return nullptr;
    }
}

std::shared_ptr<UpscaleRunner> UpscaleRunner::make(std::shared_ptr<MainQueue> queue, Background worker,
                                                   Background previewer, PreviewLoader previewLoader) {
    // The constructor is private, which rules out make_shared. The shared_ptr must exist before
    // any work starts, as weak_from_this() would otherwise give an empty pointer and results would
    // be dropped.
    return std::shared_ptr<UpscaleRunner>(
        new UpscaleRunner(std::move(queue), std::move(worker), std::move(previewer), std::move(previewLoader)));
}

UpscaleRunner::UpscaleRunner(std::shared_ptr<MainQueue> queue, Background worker, Background previewer,
                             PreviewLoader loader)
    : scratch(UpscaleNative::scratchFolder()), queue_(std::move(queue)), worker_(std::move(worker)),
      previewer_(std::move(previewer)), previewLoader_(std::move(loader)), model_(UpscaleNative::modelID) {}

void UpscaleRunner::setModel(std::string model) {
    model_ = std::move(model);
    changed();
}

void UpscaleRunner::setScale(int scale) {
    scale_ = scale;
    changed();
}

void UpscaleRunner::setFormat(std::string format) {
    format_ = std::move(format);
    changed();
}

bool UpscaleRunner::doneAsChosen(const std::vector<fs::path>& files) const {
    // An empty list answers false here because all_of over nothing would be true. Changing the
    // format from "same" after a run also gives false, and changing it back gives true again.
    if (running_ || files.empty() || lastChoice_ != std::tuple{model_, scale_, format_}) return false;
    return std::all_of(files.begin(), files.end(), [this](const fs::path& file) {
        const auto state = states_.find(file);
        return state != states_.end() && state->second.kind == State::Kind::done;
    });
}

// The mean over the states. One file done, one running at 0.5, one waiting and one failed give (1
// + 0.5 + 0 + 1) / 4 = 0.625.
double UpscaleRunner::overall() const {
    if (states_.empty()) return 0;
    double sum = 0;
    for (const auto& [file, state] : states_) {
        switch (state.kind) {
        case State::Kind::running: sum += state.fraction; break;
        case State::Kind::waiting: break;
        case State::Kind::done:
        case State::Kind::failed:
        case State::Kind::cancelled: sum += 1; break;
        }
    }
    return sum / double(states_.size());
}

void UpscaleRunner::loadPreviews(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        // Asked once per file for the runner's life: a file that did not
        // load is not read again.
        if (previews_.count(file) || !previewAsked_.insert(file).second) continue;
        previewQueue_.push_back(file);
    }
    nextPreviews();
}

// Fills the free preview slots from the front of the queue. With five files two start at once, and
// each posted result frees a slot and calls this again until the queue is empty.
void UpscaleRunner::nextPreviews() {
    while (previewsInFlight_ < previewsAtOnce && !previewQueue_.empty()) {
        const fs::path file = previewQueue_.front();
        previewQueue_.pop_front();
        ++previewsInFlight_;
        std::weak_ptr<UpscaleRunner> weak = weak_from_this();
        // Holds its own copies of the queue and the loader, so a load can finish after the runner
        // is gone.
        auto work = [weak, queue = queue_, loader = previewLoader_, file] {
            ToolImage image;
            try {
                image = loader(file);
            } catch (...) {
                image = nullptr;
            }
            queue->post([weak, file, image] {
                auto self = weak.lock();
                if (!self) return;
                // The slot is given back whether or not a picture came, otherwise two failed loads
                // would stop the queue for good.
                --self->previewsInFlight_;
                if (image) {
                    self->previews_[file] = image;
                    self->changed();
                }
                self->nextPreviews();
            });
        };
        try {
            previewer_(std::move(work));
        } catch (...) {
            // The work never started, so no posted result will give this slot back. The loop goes
            // on with the next file.
            --previewsInFlight_;
        }
    }
}

// Runs on the worker thread and is static, so it cannot reach the runner's state. Cancelling is
// noticed only between the steps: after the last check the file is written and counts as done.
fs::path UpscaleRunner::builtIn(const fs::path& file, int scale, const std::string& format,
                                const ToolEnvironment::Progress& progress, CancelToken& token) {
    const auto report = [&](double p) {
        if (progress) progress(p);
    };
    report(0.05);
    ToolImage image = ToolImageIO::load(file);
    if (!image || image->width < 1 || image->height < 1) throw ToolError(L10n::t("tool.error.unreadable"));
    token.check();
    report(0.25);
    ToolImage enlarged = UpscaleNative::upscale(image, scale);
    // The source is not needed while the result is encoded.
    image.reset();
    if (!enlarged) throw ToolError(L10n::t("tool.upscale.error.failed"));
    token.check();
    report(0.8);
    const fs::path written = UpscaleNative::save(enlarged, file, format);
    report(1.0);
    return written;
}

void UpscaleRunner::start(const std::vector<fs::path>& files, const ToolEnvironment& environment, Done done) {
    if (running_) {
        // Called before start() returns, and the run in progress keeps its token and states.
        if (done) done({});
        return;
    }
    token_ = std::make_shared<CancelToken>();
    running_ = true;
    lastChoice_ = std::tuple{model_, scale_, format_};
    // All files show as waiting before the first one starts. A path listed twice has one state but
    // is still worked on twice.
    for (const fs::path& file : files) states_[file] = State::waiting();

    auto run = std::make_shared<Run>();
    run->id = ++runID_;
    run->files = files;
    run->token = token_;
    run->done = std::move(done);
    // Fixed now: a change of the choices during the run does not reach it.
    const int scale = scale_;
    const std::string format = format_;
    // Another model without an outside upscaler in the environment falls through to the built-in
    // path.
    if (model_ != UpscaleNative::modelID && environment.upscaler) {
        run->worker = [upscaler = environment.upscaler, scale, format,
                       scratch = scratch](const fs::path& file, const ToolEnvironment::Progress& progress,
                                          CancelToken& token) {
            UpscaleOptions options;
            options.model.reset();
            options.scale = scale;
            const fs::path produced = upscaler(file, options, progress, token);
            return UpscaleNative::adopt(produced, file, format, scratch);
        };
    } else {
        run->worker = [scale, format](const fs::path& file, const ToolEnvironment::Progress& progress,
                                      CancelToken& token) { return builtIn(file, scale, format, progress, token); };
    }
    changed();
    step(run, 0);
}

void UpscaleRunner::step(const std::shared_ptr<Run>& run, std::size_t index) {
    // After a cancel this marks all remaining files in one pass without starting a worker for
    // them.
    while (index < run->files.size() && run->token->isCancelled()) {
        states_[run->files[index]] = State::cancelled();
        ++index;
    }
    if (index >= run->files.size()) {
        // Lowered before the listeners and `done` are told, so that `done` can start the next run
        // without being refused.
        running_ = false;
        changed();
        if (run->done) run->done(run->outputs);
        return;
    }
    const fs::path file = run->files[index];
    states_[file] = State::running(0);
    changed();

    std::weak_ptr<UpscaleRunner> weak = weak_from_this();
    auto queue = queue_;
    const std::uint64_t id = run->id;
    // Called on the worker thread, so it only posts. The run's id travels along to tell its
    // reports from those of a later run.
    ToolEnvironment::Progress progress = [weak, queue, id, file](double fraction) {
        queue->post([weak, id, file, fraction] {
            if (auto self = weak.lock()) self->progressed(id, file, fraction);
        });
    };
    auto work = [weak, queue, run, index, file, progress] {
        fs::path output;
        std::string error;
        bool failed = false;
        try {
            output = run->worker(file, progress, *run->token);
        } catch (const std::exception& e) {
            failed = true;
            error = e.what();
        } catch (...) {
            // Something other than a std::exception carries no text, so the message stays empty.
            failed = true;
        }
        queue->post([weak, run, index, output, error, failed] {
            if (auto self = weak.lock()) self->finished(run, index, output, error, failed);
        });
    };
    try {
        worker_(std::move(work));
    } catch (const std::exception& e) {
        // The worker could not be started. The file counts as failed with that reason and the
        // batch moves on to the next one.
        finished(run, index, {}, e.what(), true);
    }
}

void UpscaleRunner::progressed(std::uint64_t runID, const fs::path& file, double fraction) {
    // A report left over from an earlier run must not move the same file's progress in the new
    // one.
    if (runID != runID_) return;
    const auto at = states_.find(file);
    // Late reports, after the file ended, change nothing.
    if (at == states_.end() || at->second.kind != State::Kind::running) return;
    at->second = State::running(fraction);
    changed();
}

void UpscaleRunner::finished(const std::shared_ptr<Run>& run, std::size_t index, const fs::path& output,
                             const std::string& error, bool failed) {
    const fs::path& file = run->files[index];
    // Success is tested before the token: a file written just as the user cancelled stays done and
    // is listed in the outputs. Only a failure under a cancelled token becomes cancelled.
    if (!failed) {
        states_[file] = State::done(output);
        run->outputs.push_back(output);
    } else if (run->token->isCancelled()) {
        states_[file] = State::cancelled();
    } else {
        states_[file] = State::failed(error);
    }
    changed();
    step(run, index + 1);
}

} // namespace KestCore
