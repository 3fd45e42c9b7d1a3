// Describes one clip (1920x1080 at 30000/1001, 48 kHz stereo, 12 s, made once
// with ffmpeg) three ways: plain ffprobe started with the probe's arguments
// and its report read whole; the media probe through ffprobe (runner front
// and report reader added); the in-process description on libavformat.
// Goals: the probe within 1.05 times plain ffprobe's time and 1.5 times its
// peak memory; the in-process path faster than ffprobe. Counters: growthKiB,
// what a path added to this process's resident memory; peakKiB, plain
// ffprobe's own peak (wait4). The probe's child is that same program with the
// same arguments, so its peak is plain ffprobe's plus the probe's growth (the
// children's peak of getrusage cannot tell: it keeps the clip encoder's).
// Run: cmake --build --preset release --target bench-MediaProbeBench &&
//      build/bench-MediaProbeBench
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& clip() {
    static const fs::path path = [] {
        fs::path folder = fs::temp_directory_path() / ("kest-media-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        fs::path file = folder / "clip.mov";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30000/1001:duration=12 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=12 -ac 2 -c:v libx264 -preset ultrafast "
            "-c:a aac -shortest '" +
            file.string() + "'";
        if (std::system(command.c_str()) != 0) return fs::path();
        std::atexit(
            [] { fs::remove_all(fs::temp_directory_path() / ("kest-media-bench-" + std::to_string(::getpid()))); });
        return file;
    }();
    return path;
}

// Resident now: a high-water mark would hide growth below an earlier peak.
long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

static void InProcess(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    const long before = residentKiB();
    KestCore::CancelToken cancel;
    for (auto _ : state) benchmark::DoNotOptimize(KestCore::MediaProbe::avProbe(clip(), cancel).duration);
    state.counters["growthKiB"] = static_cast<double>(residentKiB() - before);
}
BENCHMARK(InProcess)->UseRealTime();

static void ProbeThroughFFprobe(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    KestCore::CancelToken cancel;
    const long before = residentKiB();
    for (auto _ : state) benchmark::DoNotOptimize(KestCore::MediaProbe::probe(clip(), cancel).duration);
    state.counters["growthKiB"] = static_cast<double>(residentKiB() - before);
}
BENCHMARK(ProbeThroughFFprobe)->UseRealTime();

static void PlainFFprobe(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    const std::string path = clip().string();
    std::vector<std::string> words = {
        "/usr/bin/ffprobe",    "-v",        "error", "-print_format", "json", "-show_format", "-show_streams",
        "-protocol_whitelist", "file,pipe", path};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    long peak = 0;
    for (auto _ : state) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return state.SkipWithError("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            return state.SkipWithError("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string report;
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
        ::close(pipeFds[0]);
        int status;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        peak = std::max(peak, usage.ru_maxrss);
        benchmark::DoNotOptimize(report.size());
    }
    state.counters["peakKiB"] = static_cast<double>(peak);
}
BENCHMARK(PlainFFprobe)->UseRealTime();
