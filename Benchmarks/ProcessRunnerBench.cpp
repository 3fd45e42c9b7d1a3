// Compares one spawn-and-wait of /bin/true through the process runner core
// (process group, pidfd, event loop, null streams, no inherited descriptors)
// against a plain posix_spawn + waitpid. Goal: the core stays within 1.5 times.
// Run: cmake --build --preset release --target bench-ProcessRunnerBench &&
//      build/bench-ProcessRunnerBench
#include "KestCore/Platform/Processes/ProcessRunner.hpp"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

static void PlainPosixSpawn(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
        int status;
        waitpid(pid, &status, 0);
    }
}
BENCHMARK(PlainPosixSpawn)->UseRealTime();

static void ProcessRunnerCore(benchmark::State& state) {
    KestCore::ProcessRequest request;
    request.program = "/bin/true";
    KestCore::CancelToken token;
    for (auto _ : state) {
        KestCore::ProcessResult result = KestCore::runProcess(request, &token);
        benchmark::DoNotOptimize(result.status);
    }
}
BENCHMARK(ProcessRunnerCore)->UseRealTime();
