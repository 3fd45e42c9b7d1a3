// What it measures: the queue's own cost per file, end to end. One job of
// 10,000 files runs through a stand-in execute body shaped like the real one
// (a permit per file out of maxFileParallel = all cores, the file on the
// queue's worker pool, an engine that does nothing but report progress, the
// file's start, progress and end going through the update protocol and
// publication to a callback). Reported: microseconds per file (goal: under
// 1000), publications per file, and the peak number of threads (pool peak
// plus the job's thread and the watchdog's).
// Run: build/bench-JobQueueBench
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <semaphore>
#include <unistd.h>

using namespace KestCore;

namespace {

class NoOpEngine : public TableEngine {
public:
    NoOpEngine() : TableEngine("noop", "noop") {}
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken&) const override {
        progress(0.5);
        progress(1.0);
        return {request.output};
    }
};

void perFileBody(JobQueue& queue, const JobQueue::JobRef& job) {
    NoOpEngine engine;
    const int count = static_cast<int>(job->request.files.size());
    std::counting_semaphore<> permits(queue.configuration().maxFileParallel);
    std::latch done(count);
    for (int i = 0; i < count; ++i) {
        permits.acquire();
        queue.workers().post([&, i] {
            queue.changeFile(job, i, [](FileSnapshot& file) { file.state = FileState::running; });
            ConvertRequest request;
            request.input = job->request.files[static_cast<std::size_t>(i)];
            request.output = "/out/" + std::to_string(i) + ".png";
            auto outputs = engine.convert(
                request, [&](double p) { queue.report(job, i, p); }, *job->token);
            queue.changeFile(job, i, [&](FileSnapshot& file) {
                file.state = FileState::done;
                file.outputs = outputs;
            });
            permits.release();
            done.count_down();
        });
    }
    done.wait();
}

void BM_OneJob(benchmark::State& state) {
    const int fileCount = static_cast<int>(state.range(0));
    std::string pattern = (fs::temp_directory_path() / "kest-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    JobRequest request;
    request.preset.id = "to-png";
    request.preset.name = "PNG로";
    for (int i = 0; i < fileCount; ++i) request.files.push_back("/photos/holiday/IMG_" + std::to_string(i) + ".jpg");
    std::size_t peak = 0;
    std::atomic<long> publications{0};
    double seconds = 0;
    for (auto _ : state) {
        JobQueue::Environment environment;
        environment.execute = perFileBody;
        JobQueue::Configuration configuration(fs::path(pattern) / "cache");
        auto queue = JobQueue::create(std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder()),
                                      FormatRegistry::shared(), configuration, environment);
        queue->setOnUpdate([&](const JobSnapshot&) { ++publications; });
        auto start = std::chrono::steady_clock::now();
        auto id = queue->submit(request);
        auto end = queue->waitForEnd(id);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!end || end->state != JobState::completed) state.SkipWithError("the job did not complete");
        peak = std::max(peak, queue->workers().peakThreadCount() + 2);
    }
    auto runs = static_cast<double>(state.iterations());
    state.counters["us_per_file"] = seconds / runs / fileCount * 1e6;
    state.counters["publications_per_file"] = static_cast<double>(publications.load()) / runs / fileCount;
    state.counters["peak_threads"] = static_cast<double>(peak);
    state.counters["cores"] = activeProcessorCount();
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

} // namespace

BENCHMARK(BM_OneJob)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Smaller jobs show how the cost grows with the job's size.
BENCHMARK(BM_OneJob)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
