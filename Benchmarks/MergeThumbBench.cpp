// Time from opening a merge list of 50 mixed files (17 one-page PDFs, 17
// JPEGs of 1600x1200, 16 two-second H.264 clips; made once with rsvg-convert
// and ffmpeg) to its last thumbnail, with at most four frame grabs at a time.
// The main thread is played by a hand-pumped queue, so the figure is the
// workers' alone. Counter: grabs, the most ffmpeg runs seen at once.
// Run: cmake --build --preset release --target bench-MergeThumbBench &&
//      build/bench-MergeThumbBench
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/ToolKit/Dialogs/MergeOrderEditor.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using KestCore::MergeOrderEditor;

const fs::path& folder() {
    static const fs::path path = fs::temp_directory_path() / ("kest-merge-thumb-bench-" + std::to_string(::getpid()));
    return path;
}

const std::vector<fs::path>& files() {
    static const std::vector<fs::path> made = [] {
        std::vector<fs::path> out;
        fs::create_directories(folder());
        std::atexit([] { fs::remove_all(folder()); });
        const std::string at = "'" + folder().string() + "'";
        std::ofstream(folder() / "page.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg' width='612pt' height='792pt' viewBox='0 0 612 792'>"
               "<rect x='50' y='50' width='400' height='300' fill='#2060c0'/></svg>";
        const std::string command =
            "cd " + at + " && rsvg-convert -f pdf -o page.pdf page.svg && " +
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1600x1200 -frames:v 1 photo.jpg && "
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 -c:v libx264 "
            "-preset ultrafast -pix_fmt yuv420p clip.mp4";
        if (std::system(command.c_str()) != 0) return out;
        for (int i = 0; i < 50; ++i) {
            const char* source = i % 3 == 0 ? "page.pdf" : i % 3 == 1 ? "photo.jpg" : "clip.mp4";
            const fs::path copy = folder() / (std::to_string(i) + "-" + source);
            fs::copy_file(folder() / source, copy, fs::copy_options::overwrite_existing);
            out.push_back(copy);
        }
        return out;
    }();
    return made;
}

void BM_TimeToLastThumbnail(benchmark::State& state) {
    if (files().empty()) return state.SkipWithError("rsvg-convert or ffmpeg could not make the files");
    std::atomic<int> running{0}, peak{0};
    for (auto _ : state) {
        auto queue = std::make_shared<KestCore::ManualMainQueue>();
        const auto editor = std::make_shared<MergeOrderEditor>();
        editor->queue = queue;
        editor->thumbnailer = [&](const fs::path& file) {
            const bool grab = file.extension() == ".mp4";
            if (grab) {
                const int now = ++running;
                for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {}
            }
            auto image = KestCore::MergeThumbnails::make(file);
            if (grab) --running;
            return image;
        };
        editor->setUp(files(), std::nullopt);
        if (!queue->waitForPending(files().size(), KestCore::Seconds(300)))
            return state.SkipWithError("not every thumbnail came");
        queue->runPending();
        benchmark::DoNotOptimize(editor->thumbs.size());
    }
    state.counters["grabs"] = peak.load();
}
BENCHMARK(BM_TimeToLastThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
