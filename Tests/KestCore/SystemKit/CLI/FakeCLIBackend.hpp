/*
 * Lets a test script what the command line gets back from a conversion and read afterwards what
 * was asked and printed. A convert call records its files, runs the test's hook, sends the
 * scripted events from another thread and only then answers. What is recorded is guarded by a
 * mutex while it is written, but the fields are public, so a test that reads them during a run has
 * to take the lock itself.
 */
#pragma once
// A backend and an output for command-line tests: no engines, no terminal.
#include "KestCore/SystemKit/CLI/CLIModel.hpp"

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace KestTest {

using namespace KestCore;

class MemoryOutput final : public CLIOutput {
public:
    void out(const std::string& line) override {
        std::lock_guard guard(lock);
        outLines.push_back(line);
    }
    void err(const std::string& line) override {
        std::lock_guard guard(lock);
        errLines.push_back(line);
    }
    std::mutex lock;
    std::vector<std::string> outLines, errLines;
};

// Answers every file with "<name>.out" beside it (or `answer`), sends `events`
// from a worker thread, and runs `onConvert` first (tests write files there).
class FakeBackend final : public CLIBackend {
public:
    std::function<void(const std::vector<fs::path>&, const CancelTokenRef&)> onConvert;
    // May throw to play a failing backend; the call is recorded and the events are sent by then.
    std::function<std::vector<CLIFileResult>(const std::vector<fs::path>&)> answer;
    std::vector<CLIProgressEvent> events;
    std::vector<CLIFormatInfo> formatList;
    std::vector<CLIEngineInfo> engineList;
    mutable std::mutex callsLock;
    // Mutable, as is its lock, because `convert` is const and still has to record; one entry per
    // call, in order.
    mutable std::vector<std::vector<fs::path>> calls;

    std::vector<CLIFileResult> convert(const std::vector<fs::path>& files, const CLITarget&, const CLIConvertOptions&,
                                       const CLIProgressHandler& progress,
                                       const CancelTokenRef& cancel) const override {
        {
            // The lock ends with this block, before the hook runs, so a hook may take `callsLock`
            // itself without a deadlock.
            std::lock_guard guard(callsLock);
            calls.push_back(files);
        }
        if (onConvert) onConvert(files, cancel);
        // Joined at once, so the captured references stay valid and every event has arrived before
        // the results are returned.
        std::thread([&] {
            for (const auto& event : events) progress(event);
        }).join();
        if (answer) return answer(files);
        std::vector<CLIFileResult> results;
        // The path is only named; no such file is created.
        for (const auto& file : files) results.push_back({file, {fs::path(file.string() + ".out")}, std::nullopt});
        return results;
    }
    std::vector<CLIFormatInfo> formats() const override { return formatList; }
    std::vector<CLIPresetInfo> presets() const override { return {{"to-png", "PNG로", "png"}}; }
    std::vector<CLIEngineInfo> engines() const override { return engineList; }
    void install(const std::string& package, const CLIInstallProgressHandler& progress) const override {
        // The names "none" and "bad" choose a failure; any other package reports half and then
        // full progress on the caller's thread.
        if (package == "none") throw CLIBackendError::engineMissing(package);
        if (package == "bad") throw CLIBackendError::unknownTarget(package);
        progress(0.5);
        progress(1.0);
    }
};

} // namespace KestTest
