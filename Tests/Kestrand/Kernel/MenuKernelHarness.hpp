#pragma once
// A kernel over stores of its own for the cursor menu's tests, and the presets they use.
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/TestSupport.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KestTest::MenuKernel {

using namespace KestCore;
using Kestrand::AppKernel;

inline Preset convertTo(const std::string& id, const std::string& target) {
    Preset preset = KestTest::convertPreset(target);
    preset.id = id;
    preset.name = id;
    preset.shortName = id;
    return preset;
}

inline Preset groupOf(const std::string& id, std::vector<std::string> children) {
    Preset preset;
    preset.id = id;
    preset.name = id;
    preset.kind = PresetKind::group;
    preset.children = std::move(children);
    return preset;
}

// The profile id is derived from the format, so "jpg" gives "p-jpg"; the tests look profiles up by
// that form.
inline MenuProfile profileFor(const std::string& format, std::vector<std::string> front,
                              std::vector<std::string> back = {}) {
    MenuProfile profile;
    profile.id = "p-" + format;
    profile.name = format;
    profile.formats = {FormatID(format)};
    profile.front = std::move(front);
    profile.back = std::move(back);
    return profile;
}

// A kernel over stores of its own, with a hand-run main queue; jobs wait until cancelled.
struct Kernel {
    // Declared first so that it is destroyed last, after the kernel whose stores keep their files
    // in it.
    KestTest::IsolatedHome home;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<AppKernel> kernel;
    std::vector<std::string> asked;

    explicit Kernel(std::vector<ConversionEngineRef> engines = {}) {
        auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
        // The default engine is added only when the caller gives none; a test that passes engines
        // gets exactly those.
        if (engines.empty()) engines.push_back(KestTest::fakeEngine("fake", "jpg>png 1; jpg>webp 1; pdf>png 1"));
        registry->register_(engines);
        AppKernel::Parts parts;
        parts.mainQueue = main;
        parts.clock = std::make_shared<ManualClock>();
        parts.registry = registry;
        parts.library = std::make_shared<LibraryStore>(home.path() / "library.json");
        parts.history = std::make_shared<HistoryStore>(home.path() / "history.json", 200, FileOps::system());
        parts.cacheRoot = home.path() / "cache";
        parts.queueEnvironment.execute = [](JobQueue&, const JobQueue::JobRef& job) {
            std::mutex lock;
            std::condition_variable cancelled;
            // The handler takes the lock before notifying, so a cancel cannot slip between the
            // check of the condition and the sleep. A job cancelled earlier still passes, because
            // the condition is tested before the first wait.
            auto handle = job->token->onCancel([&] {
                std::lock_guard hold(lock);
                cancelled.notify_all();
            });
            std::unique_lock hold(lock);
            cancelled.wait(hold, [&] { return job->token->isCancelled(); });
            // The lock is released first so that a handler still waiting for it can finish. The
            // handler refers to local variables and must be forgotten before they go out of scope.
            hold.unlock();
            job->token->forget(handle);
        };
        kernel = AppKernel::create(std::move(parts));
    }
    ~Kernel() {
        // The executor returns only on cancellation, so waiting for a job that was not cancelled
        // would hang the test.
        kernel->queue()->cancelAll();
        for (const auto& s : kernel->queue()->snapshots()) kernel->queue()->waitForEnd(s.id);
    }
    void library(const std::function<void(Library&)>& change) { kernel->library()->update(change); }
    fs::path file(const std::string& name) const { return home.path() / name; }
};

} // namespace KestTest::MenuKernel
