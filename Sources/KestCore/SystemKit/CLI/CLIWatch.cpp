/*
 * Polls a folder and converts files as the tracker reports them ready, until the token is
 * cancelled or an engine turns out to be missing. Each round waits, scans, converts the ready
 * files as one batch and then tells the tracker which files that batch produced. That last step
 * must come before the next scan, or results could be taken as new input. A failed batch does not
 * stop the loop but is remembered for the exit status.
 */
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

namespace KestCore::CLIRunner {

namespace {

// Waits one interval, or less when the token is cancelled.
class IntervalSleep {
public:
    explicit IntervalSleep(const CancelTokenRef& token) : state_(std::make_shared<State>()) {
        // The callback holds the shared state rather than this, so it stays valid if the token
        // outlives the sleeper.
        token->onCancel([state = state_] {
            std::lock_guard guard(state->lock);
            state->cancelled = true;
            state->wake.notify_all();
        });
    }
    void wait(double seconds) {
        auto span = std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
        std::unique_lock guard(state_->lock);
        // The predicate makes a cancel that came before the wait return at once, and keeps a
        // spurious wake-up from cutting the interval short. An interval of 0.5 becomes 500,000,000
        // nanoseconds.
        state_->wake.wait_for(guard, span, [&] { return state_->cancelled; });
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        bool cancelled = false;
    };
    std::shared_ptr<State> state_;
};

} // namespace

std::int32_t watch(const fs::path& folder, const CLITarget& target, const CLIConvertOptions& options, bool json,
                   double interval, const CLIBackend& backend, CLIOutput& output, WatchControl control) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        refuse(output, json, L10n::t("cli.err.noFolder", folder.string()), folder);
        return CLIExit::usage;
    }
    CancelTokenRef token = control.cancel ? control.cancel : std::make_shared<CancelToken>();
    CLIInterrupt::Scope scope(token);
    // Comes after the scope so that it is destroyed first, with the empty folders removed while
    // the scope is open.
    OutputFolder made;
    if (!made.prepare(options, json, output)) return CLIExit::usage;
    IntervalSleep sleeper(token);

    WatchTracker tracker(options.include);
    const fs::path outputFolder = options.output ? *options.output : folder / "converted";
    CLIConvertOptions batchOptions = options;
    batchOptions.output = outputFolder;

    // The list returned here is dropped, so nothing from the first scan is converted; only later
    // scans feed convert.
    tracker.scan(watchListing(folder, options.recursive, outputFolder));
    output.err(L10n::t("cli.watching", folder.string()));
    bool failed = false;
    for (;;) {
        if (token->isCancelled()) return failed ? CLIExit::someFailed : CLIExit::ok;
        if (control.sleep) control.sleep();
        else sleeper.wait(interval);
        auto ready = tracker.scan(watchListing(folder, options.recursive, outputFolder));
        if (ready.empty()) continue;
        // New for each batch, because convert appends to it.
        std::vector<fs::path> produced;
        std::int32_t status = convert(ready, target, batchOptions, json, backend, output, 0, &produced);
        // Results may land inside the watched folder, under any spelling of
        // it; the tracker knows them by identity and never takes them as input.
        tracker.markDone(produced);
        if (status == CLIExit::engineMissing) return status;
        if (status != CLIExit::ok) failed = true;
    }
}

} // namespace KestCore::CLIRunner
