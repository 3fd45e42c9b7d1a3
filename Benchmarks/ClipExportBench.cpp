// The clip editor's media work on long files: the export of a 5-minute 1080p source cut into
// 10 pieces with speeds, fades and looped music (libx264 medium; goal at least 2× real time,
// counter "realtime"), the levels of a 1-hour sound (time and peak resident size), and 48
// thumbnails of a 1-hour long-GOP H.264 video (goal under 5 s). The sources are made once with
// ffmpeg into /tmp/kest-bench-clip/ and kept. Run one case per process to read peakMiB alone:
// build/bench-ClipExportBench --benchmark_filter=ClipLevels
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Clip/ClipEngine.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/resource.h>

using namespace KestCore;

namespace {

fs::path media(const std::string& name, const std::string& arguments) {
    const fs::path folder = fs::path("/tmp/kest-bench-clip");
    fs::create_directories(folder);
    const fs::path out = folder / name;
    if (!fs::exists(out)) {
        const fs::path part = folder / ("part-" + name);
        const std::string command = MediaTools::ffmpeg()->string() + " -nostdin -v error -y " + arguments + " '" +
                                    part.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make " + name);
        fs::rename(part, out);
    }
    return out;
}

void peak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
}

} // namespace

static void ClipExport(benchmark::State& state) {
    const fs::path source = media("five-minutes-1080p.mp4",
                                  "-f lavfi -i testsrc2=s=1920x1080:r=30:d=300 -f lavfi -i "
                                  "aevalsrc='0.4*sin(440*2*PI*t)':s=48000:d=300 -c:v libx264 -preset ultrafast "
                                  "-pix_fmt yuv420p -c:a aac -shortest");
    const fs::path music = media("music-40s.m4a", "-f lavfi -i aevalsrc='0.3*sin(660*2*PI*t)':s=44100:d=40 -c:a aac");
    ClipEdit edit;
    edit.sourceDuration = 300;
    double output = 0;
    for (int i = 0; i < 10; ++i) {
        const double speed = i % 3 == 0 ? 1.5 : i % 3 == 1 ? 1.0 : 0.75;
        edit.pieces.push_back(ClipPiece{makeUUID(), i * 30.0, i * 30.0 + 25, speed, 1, false, 0});
        output += 25 / speed;
    }
    edit.fadeIn = edit.fadeOut = 2;
    edit.music = music.string();
    edit.loopMusic = true;
    CancelToken cancel;
    const ClipComposed composed = ClipEngine::compose(source, edit, cancel);
    const fs::path folder = fs::path("/tmp/kest-bench-clip");
    for (auto _ : state) {
        const fs::path out = folder / "export.mp4";
        fs::remove(out);
        ClipEngine::export_(composed, out, std::nullopt, {}, cancel);
    }
    state.counters["realtime"] =
        benchmark::Counter(output * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ClipExport)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

static void ClipLevels(benchmark::State& state) {
    const fs::path hour = media("hour.m4a", "-f lavfi -i aevalsrc='0.4*sin(440*2*PI*t)':s=44100:d=3600 -c:a aac");
    CancelToken cancel;
    std::size_t count = 0;
    for (auto _ : state) count = ClipEngine::levels(hour, 0.02, cancel).size();
    state.counters["levels"] = double(count);
    peak(state);
}
BENCHMARK(ClipLevels)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

static void ClipThumbnails(benchmark::State& state) {
    const fs::path hour = media("hour-long-gop.mp4", "-f lavfi -i testsrc2=s=1280x720:r=25:d=3600 -c:v libx264 "
                                                    "-preset ultrafast -g 250 -pix_fmt yuv420p");
    CancelToken cancel;
    std::size_t count = 0;
    for (auto _ : state) count = ClipEngine::thumbnails(hour, 3600, 48, 90, cancel).size();
    state.counters["pictures"] = double(count);
}
BENCHMARK(ClipThumbnails)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
