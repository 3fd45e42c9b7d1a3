// What it measures: QuickMenu::matches over the whole recipe catalogue, with each recipe's
// real availability, for 10, 1,000 and 10,000 dragged photos (PNG and JPEG mixed). A drag
// start has about 2 ms for this at 1,000 files.
//
// Desk::collectURLs of 20,000 file URLs into an empty desk (target: under 20 ms), and the main
// thread's share of one core while two desk jobs each report progress 200 times a second
// through the coalescing hop (target: under 1 %, counter main_cpu_share in per cent).
//
// One FolderWatcher poll over a folder of 10,000 entries: 5,000 pictures that were there when
// the watch began and 5,000 names the action refuses (target: under 20 ms).
// Run: build/bench-DeskBench
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

using namespace KestCore;

static void MatchesOverTheCatalogue(benchmark::State& state) {
    RecipeSetup::install();
    std::vector<fs::path> files;
    for (int n = 0; n < state.range(0); ++n)
        files.emplace_back("/home/user/Pictures/photo-" + std::to_string(n) + (n % 3 ? ".png" : ".JPG"));
    const std::vector<std::string> pins{"gray", "pack-zip"};
    for (auto _ : state) {
        auto found = QuickMenu::matches(files, pins, {});
        if (found.empty()) state.SkipWithError("nothing matched");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MatchesOverTheCatalogue)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

namespace {

// A defaults file of the benchmark's own, away from the user's.
fs::path scratchDefaults() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kest-deskbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return folder / "defaults.json";
}

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

static void CollectTwentyThousandURLs(benchmark::State& state) {
    RecipeSetup::install();
    std::vector<std::string> urls;
    for (int n = 0; n < 20000; ++n)
        urls.push_back(FileURL::encode("/home/user/사진/photo " + std::to_string(n) + (n % 3 ? ".png" : ".JPG")));
    auto main = std::make_shared<ManualMainQueue>();
    for (auto _ : state) {
        state.PauseTiming();
        auto desk = std::make_unique<Desk>(Desk::Setup{main, scratchDefaults(), {}, {}});
        state.ResumeTiming();
        desk->collectURLs(urls);
        benchmark::DoNotOptimize(desk->files().size());
        state.PauseTiming();
        desk.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(CollectTwentyThousandURLs)->Unit(benchmark::kMillisecond);

// The same files as paths (the form the application's intake hands over): no URL decoding.
static void CollectTwentyThousandPaths(benchmark::State& state) {
    RecipeSetup::install();
    std::vector<fs::path> paths;
    for (int n = 0; n < 20000; ++n)
        paths.emplace_back("/home/user/사진/photo " + std::to_string(n) + (n % 3 ? ".png" : ".JPG"));
    auto main = std::make_shared<ManualMainQueue>();
    for (auto _ : state) {
        state.PauseTiming();
        auto desk = std::make_unique<Desk>(Desk::Setup{main, scratchDefaults(), {}, {}});
        state.ResumeTiming();
        desk->collect(paths);
        benchmark::DoNotOptimize(desk->files().size());
        state.PauseTiming();
        desk.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(CollectTwentyThousandPaths)->Unit(benchmark::kMillisecond);

static void ProgressOfTwoJobsOnTheMainThread(benchmark::State& state) {
    RecipeSetup::install();
    auto main = std::make_shared<ManualMainQueue>();
    const auto reportEvery = std::chrono::milliseconds(5); // 200 a second per job
    const int reports = 400;                               // two seconds of each job
    Desk::Runner runner = [&](const std::vector<Recipe>&, const std::vector<fs::path>& files, const RunOptions&,
                              const CancelQuery&, const ProgressSink& progress) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 1; i <= reports; ++i) {
            next += reportEvery;
            std::this_thread::sleep_until(next);
            progress(static_cast<double>(i) / reports);
        }
        return files.front();
    };
    double share = 0;
    for (auto _ : state) {
        Desk desk({main, scratchDefaults(), runner, {}});
        desk.submit({"/tmp/a.json", "/tmp/b.json"}, *Recipe::find("json-format"), desk.options());
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        main->runPending();
        while (desk.pending() && main->waitForPending(1, Seconds(30))) main->runPending();
        const double cpu = threadSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = 100.0 * cpu / wall;
        if (desk.pending()) state.SkipWithError("the jobs did not end");
    }
    state.counters["main_cpu_share"] = share;
}
BENCHMARK(ProgressOfTwoJobsOnTheMainThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void WatcherPollOverTenThousandEntries(benchmark::State& state) {
    RecipeSetup::install();
    const fs::path folder = scratchDefaults().parent_path() / "watched";
    fs::create_directories(folder);
    for (int n = 0; n < 5000; ++n) {
        std::ofstream(folder / ("photo-" + std::to_string(n) + ".png")) << "p";
        std::ofstream(folder / ("note-" + std::to_string(n) + ".txt")) << "t";
    }
    auto main = std::make_shared<ManualMainQueue>();
    Desk desk({main, scratchDefaults(), {}, {}});
    const Recipe* webp = Recipe::find("webp");
    if (!webp) return state.SkipWithError("no webp action");
    desk.setRecipe(*webp);
    FolderWatcher watcher(std::make_shared<ManualClock>());
    watcher.start(folder, desk);
    if (!watcher.directory()) return state.SkipWithError(watcher.title().c_str());
    for (auto _ : state) benchmark::DoNotOptimize(watcher.poll());
    if (!desk.jobs().empty()) state.SkipWithError("an old file was run");
    watcher.stop();
    fs::remove_all(folder);
}
BENCHMARK(WatcherPollOverTenThousandEntries)->Unit(benchmark::kMillisecond);
