// What it measures: the application kernel's handling of job updates on the
// main thread. 200 jobs are listed (the most the kernel keeps), each of
// `files` files; every iteration is one running update of the next job, its
// progress moved, as the queue sends them while work runs. Reported per
// update, and as `coreAt1000PerSecond`: the share of one core the main thread
// spends when 1,000 updates a second arrive (goal: under 0.05 for jobs of up
// to 20 files; a job of 500 files costs in proportion, in copying its files).
// `ThroughMainQueue` adds the hop the queue's updates take: the copy made on
// the publishing thread, the post and the run on the main queue.
// Run: build/bench-AppKernelBench
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using namespace KestCore;
using Kestrand::AppKernel;

namespace {

struct Bench {
    std::filesystem::path folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<AppKernel> kernel;
    std::vector<JobSnapshot> jobs;
    std::size_t next = 0;
    int told = 0;

    explicit Bench(int files) {
        folder = std::filesystem::temp_directory_path() / ("kest-kernel-bench-" + makeUUID());
        std::filesystem::create_directories(folder);
        AppKernel::Parts parts;
        parts.mainQueue = main;
        parts.clock = std::make_shared<ManualClock>();
        parts.registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
        parts.library = std::make_shared<LibraryStore>(folder / "library.json");
        parts.history = std::make_shared<HistoryStore>(folder / "history.json", 200, FileOps::system());
        parts.cacheRoot = folder / "cache";
        kernel = AppKernel::create(std::move(parts));
        main->runPending();
        // What the shell hangs on the kernel: a card update and one observing view.
        kernel->onJobUpdate = [this](const JobSnapshot& s) { told += static_cast<int>(s.files.size() > 0); };
        kernel->subscribe([this] { told += static_cast<int>(!kernel->jobs().empty()); });
        for (std::size_t j = 0; j < AppKernel::maxJobs; ++j) {
            JobSnapshot s;
            s.id = makeUUID();
            s.presetID = "to-png";
            s.presetName = "PNG로";
            s.title = s.presetName;
            s.state = JobState::running;
            for (int i = 0; i < files; ++i) {
                FileSnapshot file;
                file.id = i;
                file.input = folder / ("사진 " + std::to_string(i) + ".heic");
                file.state = FileState::running;
                s.files.push_back(file);
            }
            kernel->received(s);
            jobs.push_back(std::move(s));
        }
    }
    ~Bench() {
        kernel.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    JobSnapshot& nextUpdate() {
        auto& s = jobs[next++ % jobs.size()];
        auto& file = s.files[next % s.files.size()];
        file.progress = file.progress >= 0.99 ? 0 : file.progress + 0.01;
        return s;
    }
};

void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    // Seconds per update times 1,000 updates: the rate of iterations/1000, inverted.
    state.counters["coreAt1000PerSecond"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Received(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) bench.kernel->received(bench.nextUpdate());
    benchmark::DoNotOptimize(bench.told);
    report(state);
}
BENCHMARK(Received)->Arg(1)->Arg(20)->Arg(500);

void ThroughMainQueue(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    std::weak_ptr<AppKernel> weak = bench.kernel;
    for (auto _ : state) {
        const JobSnapshot& update = bench.nextUpdate();
        bench.main->post([weak, copy = update] {
            if (auto kernel = weak.lock()) kernel->received(copy);
        });
        bench.main->runPending();
    }
    benchmark::DoNotOptimize(bench.told);
    report(state);
}
BENCHMARK(ThroughMainQueue)->Arg(1)->Arg(20)->Arg(500);

} // namespace
