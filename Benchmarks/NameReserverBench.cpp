// What it measures: NameReserver::reserve for "x.png" in a folder that already
// holds x.png and "x (2).png" … "x (5000).png", so every call lists the folder
// and numbers past 5000 names; once from one thread and with 8 threads reserving
// at once on one shared reserver (each call releases its name again, so the
// folder stays the same between iterations).
// Run: build/bench-NameReserverBench
#include "KestCore/Kernel/Output/NameReserver.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace KestCore;

namespace {

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "kest-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
        touch("x.png");
        for (int n = 2; n <= 5000; ++n) touch("x (" + std::to_string(n) + ").png");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void touch(const std::string& name) const {
        int fd = ::open((path / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) ::close(fd);
    }
};

Folder& folder() {
    static Folder shared;
    return shared;
}

NameReserver& reserver() {
    static NameReserver shared;
    return shared;
}

} // namespace

static void ReserveInCrowdedFolder(benchmark::State& state) {
    const fs::path& path = folder().path;
    for (auto _ : state) {
        auto outcome = reserver().reserve(path, "x", "png", ConflictPolicy::rename);
        if (outcome.kind != NameReserver::Outcome::Kind::use) state.SkipWithError("no name");
        reserver().release(outcome.url);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReserveInCrowdedFolder)->Threads(1)->Threads(8)->UseRealTime();

static void ReserveInEmptyFolder(benchmark::State& state) {
    static const fs::path empty = folder().path / "empty";
    fs::create_directories(empty);
    for (auto _ : state) {
        auto outcome = reserver().reserve(empty, "x", "png", ConflictPolicy::rename);
        reserver().release(outcome.url);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReserveInEmptyFolder)->Threads(1)->Threads(8)->UseRealTime();
