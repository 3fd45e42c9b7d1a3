// One render against plain ffmpeg on the same clip (1920x1080 at 30000/1001,
// 48 kHz stereo, 60 s, made once): the defaults to mp4 against the ffmpeg
// command line that encodes the same way, and the Discord size target
// against a hand-written two-pass libx264 at the bit rates the render plans
// (height 540). Goals: the render within 1.05 times plain ffmpeg's time and
// 1.5 times its peak memory, and this process's own CPU under 1 % of
// ffmpeg's (the runner blocks, never polls busily). Counters: ownCPU, this
// process's user+system seconds; childCPU, the encoders'; peakKiB, the
// largest child's peak (each case runs in a fresh process: run them one at
// a time with --benchmark_filter).
// Run: cmake --build --preset release --target bench-MediaRenderBench &&
//      build/bench-MediaRenderBench --benchmark_filter=Defaults   (then =Discord)
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace KestCore;

const fs::path& folder() {
    static const fs::path path = [] {
        fs::path made = fs::temp_directory_path() / ("kest-render-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        std::atexit(
            [] { fs::remove_all(fs::temp_directory_path() / ("kest-render-bench-" + std::to_string(::getpid()))); });
        return made;
    }();
    return path;
}

const fs::path& clip() {
    static const fs::path path = [] {
        const fs::path file = folder() / "clip.mov";
        std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i "
                              "testsrc2=size=1920x1080:rate=30000/1001:duration=60 -f lavfi -i "
                              "sine=frequency=440:sample_rate=48000:duration=60 -ac 2 -c:v libx264 -preset ultrafast "
                              "-c:a aac -shortest ";
        command += "'";
        command += file.string();
        command += "'";
        if (std::system(command.c_str()) != 0) return fs::path();
        return file;
    }();
    return path;
}

struct Usage {
    double own = 0, children = 0;
    long childPeakKiB = 0;
};
Usage usage() {
    rusage self{}, kids{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &kids);
    auto seconds = [](const rusage& r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    return {seconds(self), seconds(kids), kids.ru_maxrss};
}

void report(benchmark::State& state, const Usage& before) {
    const Usage after = usage();
    state.counters["ownCPU"] = after.own - before.own;
    state.counters["childCPU"] = after.children - before.children;
    state.counters["peakKiB"] = static_cast<double>(after.childPeakKiB);
}

FFmpegRender renderOf(const fs::path& work, CancelToken& cancel) {
    FFmpegRender render;
    render.ffmpeg = *MediaTools::ffmpeg();
    render.encoders = MediaTools::encoders(render.ffmpeg);
    render.inputPath = clip().string();
    render.info = MediaProbe::probe(clip(), cancel);
    render.outFormat = "mp4";
    render.work = work;
    render.cancel = &cancel;
    return render;
}

std::string quoted(const fs::path& path) {
    std::string out = "'";
    out += path.string();
    out += '\'';
    return out;
}

// The pieces joined: GCC's overflow warnings misfire on long chains of string "+".
std::string joined(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const std::string& piece : pieces) out += piece;
    return out;
}

void shell(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_DefaultsRender(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("no ffmpeg to make the clip");
    const Usage before = usage();
    for (auto _ : state) {
        CancelToken cancel;
        const fs::path work = folder() / "work";
        fs::create_directories(work);
        FFmpegRender render = renderOf(work, cancel);
        render.resolveTarget(MediaFiles::size(clip()));
        render.buildTimeline();
        render.render(folder() / "ours.mp4", std::nullopt, std::nullopt, {});
    }
    report(state, before);
}

void BM_DefaultsPlainFFmpeg(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("no ffmpeg to make the clip");
    const Usage before = usage();
    for (auto _ : state)
        shell(state,
              joined({"ffmpeg -nostdin -v error -y -i ", quoted(clip()),
                      " -filter_complex \"[0:v:0]scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1,format=yuv420p[vout]\""
                      " -map \"[vout]\" -map 0:a:0 -c:v libx264 -preset medium -crf 22 -profile:v high"
                      " -movflags +faststart -c:a aac -b:a 252k -map_metadata 0 -f mp4 ",
                      quoted(folder() / "plain.mp4")}));
    report(state, before);
}

void BM_DiscordRender(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("no ffmpeg to make the clip");
    const Usage before = usage();
    for (auto _ : state) {
        CancelToken cancel;
        const fs::path work = folder() / "work";
        fs::create_directories(work);
        FFmpegRender render = renderOf(work, cancel);
        render.options.target = MediaTarget::discord;
        render.resolveTarget(MediaFiles::size(clip()));
        render.buildTimeline();
        render.render(folder() / "discord.mp4", std::nullopt, std::nullopt, {});
    }
    report(state, before);
}

void BM_DiscordTwoPassFFmpeg(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("no ffmpeg to make the clip");
    const Usage before = usage();
    const std::string video =
        joined({" -vf scale=-2:540,format=yuv420p -c:v libx264 -preset medium -b:v 1117k -passlogfile ",
                quoted(folder() / "pass")});
    for (auto _ : state) {
        shell(state,
              joined({"ffmpeg -nostdin -v error -y -i ", quoted(clip()), video, " -pass 1 -an -f null /dev/null"}));
        shell(state, joined({"ffmpeg -nostdin -v error -y -i ", quoted(clip()), video,
                             " -pass 2 -c:a aac -b:a 128k -movflags +faststart ", quoted(folder() / "two-pass.mp4")}));
    }
    report(state, before);
}

} // namespace

BENCHMARK(BM_DefaultsRender)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DefaultsPlainFFmpeg)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DiscordRender)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DiscordTwoPassFFmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
