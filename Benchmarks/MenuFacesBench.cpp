// What it measures: the faces the cursor menu offers for five photos, on the built-in library
// and the standard engines, once the first engine refresh has published (goal: under 1 ms a
// call). `BeforeTheFirstRefresh` is the same question while the published snapshot is still
// empty, when engines are asked only as the answers need them.
// Run: build/bench-MenuFacesBench
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace KestCore;
using Kestrand::AppKernel;

namespace {

struct Bench {
    std::filesystem::path folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<AppKernel> kernel;
    std::vector<std::filesystem::path> files;

    explicit Bench(bool refreshed) {
        RecipeSetup::install();
        LegacyEngines::connect();
        folder = std::filesystem::temp_directory_path() / ("kest-faces-bench-" + makeUUID());
        std::filesystem::create_directories(folder);
        AppKernel::Parts parts = AppKernel::standardParts(main);
        parts.library = std::make_shared<LibraryStore>(folder / "library.json");
        parts.history = std::make_shared<HistoryStore>(folder / "history.json", 200, FileOps::system());
        parts.cacheRoot = folder / "cache";
        kernel = AppKernel::create(std::move(parts));
        while (refreshed && kernel->snapshot().conversion.empty()) {
            main->waitForPending(1, Seconds(1));
            main->runPending();
        }
        for (int i = 0; i < 5; ++i) files.push_back(folder / ("photo-" + std::to_string(i) + ".jpg"));
    }
    ~Bench() {
        kernel->shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void AfterTheFirstRefresh(benchmark::State& state) {
    Bench bench(true);
    for (auto _ : state) benchmark::DoNotOptimize(bench.kernel->menuFaces(bench.files));
}
BENCHMARK(AfterTheFirstRefresh)->Unit(benchmark::kMicrosecond);

void BeforeTheFirstRefresh(benchmark::State& state) {
    Bench bench(false);
    for (auto _ : state) benchmark::DoNotOptimize(bench.kernel->menuFaces(bench.files));
}
BENCHMARK(BeforeTheFirstRefresh)->Unit(benchmark::kMicrosecond);

} // namespace
