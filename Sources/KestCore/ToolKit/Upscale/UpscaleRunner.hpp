#pragma once
// The upscale window's model: the chosen model, scale and format, one run
// of a batch at a time (file after file, one worker at a time), a state per
// file and small previews. Main thread only; held by a shared_ptr, because
// workers see the runner only through a weak_ptr and their results are
// dropped once it is gone. Files already written stay whatever follows.
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace KestCore {

class UpscaleRunner : public std::enable_shared_from_this<UpscaleRunner>, public Observable {
public:
    struct State {
        enum class Kind { running, done, failed, waiting, cancelled };
        Kind kind = Kind::waiting;
        double fraction = 0; // running
        fs::path output;     // done
        std::string message; // failed
        static State running(double fraction) { return {Kind::running, fraction, {}, {}}; }
        static State done(fs::path output) { return {Kind::done, 0, std::move(output), {}}; }
        static State failed(std::string message) { return {Kind::failed, 0, {}, std::move(message)}; }
        static State waiting() { return {}; }
        static State cancelled() { return {Kind::cancelled, 0, {}, {}}; }
        bool operator==(const State&) const = default;
    };
    using Background = std::function<void(std::function<void()> work)>;
    using PreviewLoader = std::function<ToolImage(const fs::path& file)>;
    using Done = std::function<void(const std::vector<fs::path>& written)>;

    static constexpr int previewPixels = 160;
    static constexpr std::size_t previewsAtOnce = 2;

    // A detached thread each; previews on a thread of lowered priority.
    static void onWorker(std::function<void()> work);
    static void onLowPriorityWorker(std::function<void()> work);
    static ToolImage standardPreview(const fs::path& file);

    static std::shared_ptr<UpscaleRunner> make(std::shared_ptr<MainQueue> queue = MainQueue::main(),
                                               Background worker = onWorker, Background previewer = onLowPriorityWorker,
                                               PreviewLoader previewLoader = standardPreview);
    UpscaleRunner(const UpscaleRunner&) = delete;
    UpscaleRunner& operator=(const UpscaleRunner&) = delete;

    // Published.
    const std::string& model() const { return model_; }
    int scale() const { return scale_; }
    const std::string& format() const { return format_; }
    const std::map<fs::path, State>& states() const { return states_; }
    bool running() const { return running_; }
    const std::map<fs::path, ToolImage>& previews() const { return previews_; }
    void setModel(std::string model);
    void setScale(int scale);
    void setFormat(std::string format);

    // The current or last run's token; the window cancels through it.
    const std::shared_ptr<CancelToken>& token() const { return token_; }
    // Where the outside upscaler leaves its results.
    fs::path scratch;

    // 0 without states; done, failed and cancelled count 1, waiting 0.
    double overall() const;
    // The last run wrote every one of `files` with the model, scale and format chosen now:
    // starting again would only make the same pictures once more.
    bool doneAsChosen(const std::vector<fs::path>& files) const;

    void loadPreviews(const std::vector<fs::path>& files);
    // Runs the files in order; `done` hears, on the main thread, what this
    // run wrote, in file order. Refused (done at once, with nothing) while a
    // run is in progress.
    void start(const std::vector<fs::path>& files, const ToolEnvironment& environment, Done done);

    // The in-process path for one file; fails with ToolError or CancelledError.
    static fs::path builtIn(const fs::path& file, int scale, const std::string& format,
                            const ToolEnvironment::Progress& progress, CancelToken& token);

private:
    struct Run;
    UpscaleRunner(std::shared_ptr<MainQueue> queue, Background worker, Background previewer, PreviewLoader loader);
    void step(const std::shared_ptr<Run>& run, std::size_t index);
    void finished(const std::shared_ptr<Run>& run, std::size_t index, const fs::path& output,
                  const std::string& error, bool failed);
    void progressed(std::uint64_t runID, const fs::path& file, double fraction);
    void nextPreviews();
    void changed() { notifyChanged(); }

    std::shared_ptr<MainQueue> queue_;
    Background worker_, previewer_;
    PreviewLoader previewLoader_;
    std::uint64_t runID_ = 0;
    std::deque<fs::path> previewQueue_;
    std::set<fs::path> previewAsked_;
    std::size_t previewsInFlight_ = 0;

    std::string model_;
    int scale_ = 2;
    std::string format_ = "same";
    std::map<fs::path, State> states_;
    bool running_ = false;
    std::map<fs::path, ToolImage> previews_;
    std::shared_ptr<CancelToken> token_;
    std::optional<std::tuple<std::string, int, std::string>> lastChoice_; // model, scale, format of the last run
};

} // namespace KestCore
