// What the batch rename costs on tmpfs (/dev/shm):
// - BM_Rows/N: one preview of N real files (each file's date read, each new name
//   made, clashes looked up, targets outside the batch asked of the disk) with the
//   "웹용 정리" recipe's three rules; goals 16 ms for 1,000 and 100 ms for 10,000.
//   BM_RowsWithRegex/N: the same with a user regular expression added (compiled
//   once per pass).
// - BM_PerformRevert/10000: the two-phase rename of 10,000 files and its undo
//   (journal written and removed each time), against BM_ShellMoveLoop/10000: a
//   shell loop of "mv -n" renaming the same files there and back.
// Run: cmake --build --preset release --target bench-RenamePreviewBench && build/bench-RenamePreviewBench
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/ToolKit/Rename/RenamePlan.hpp"
#include "KestCore/ToolKit/Rename/RenamePreview.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

struct Batch {
    explicit Batch(int count) {
        std::string pattern = "/dev/shm/rename-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        for (int i = 0; i < count; ++i) {
            files.push_back(folder / ("Vacation Photo [" + std::to_string(i) + "] 사본.JPG"));
            ::close(::open(files.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
        }
    }
    ~Batch() { fs::remove_all(folder); }
    fs::path folder;
    std::vector<fs::path> files;
};

RenamePlan webPlan() { return RenamePlan::recipes()[0].plan; }

void rowsOf(benchmark::State& state, const RenamePlan& plan) {
    Batch batch(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto rows = RenamePreview::rows(batch.files, plan, std::nullopt, RenamePreview::modificationDate,
                                        SafeMove::exists);
        benchmark::DoNotOptimize(rows);
    }
}

void BM_Rows(benchmark::State& state) { rowsOf(state, webPlan()); }

void BM_RowsWithRegex(benchmark::State& state) {
    RenamePlan plan = webPlan();
    RenameRule regex = RenameRule::make(RenameRule::Kind::regex);
    regex.find = R"((\d+))";
    regex.text = "n$1";
    plan.rules.push_back(regex);
    rowsOf(state, plan);
}

void BM_PerformRevert(benchmark::State& state) {
    Batch batch(static_cast<int>(state.range(0)));
    RenameMover mover;
    mover.journal = batch.folder / "journal" / "rename-journal.json";
    const auto rows = RenamePreview::rows(batch.files, webPlan(), std::nullopt, RenamePreview::modificationDate,
                                          SafeMove::exists);
    for (auto _ : state) {
        const RenameResult result = RenamePreview::perform(rows, mover);
        if (result.done.size() != rows.size()) state.SkipWithError("not every file was renamed");
        if (!RenamePreview::revert(result.undo, mover).empty()) state.SkipWithError("not every file came back");
    }
}

void BM_ShellMoveLoop(benchmark::State& state) {
    Batch batch(static_cast<int>(state.range(0)));
    const std::string command = "cd '" + batch.folder.string() +
                                "' && for f in *; do mv -n \"$f\" \"x$f\"; done && "
                                "for f in x*; do mv -n \"$f\" \"${f#x}\"; done";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("the shell loop failed");
}

} // namespace

BENCHMARK(BM_Rows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsWithRegex)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerformRevert)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellMoveLoop)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
