// What it measures: SafeMove::move of one 200 MB file from the system
// temporary folder to /dev/shm, a move across file systems (copy, fsync,
// rename into place). Skipped when /dev/shm shares a device with it.
// Run: build/bench-SafeMoveBench
#include "KestCore/Platform/Files/SafeMove.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace KestCore;

namespace {

constexpr std::size_t fileBytes = 200u << 20;

dev_t deviceOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

void writeFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::string block(1 << 20, 'k');
    for (std::size_t done = 0; done < fileBytes; done += block.size())
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    ::close(fd);
}

void MoveAcrossDevices(benchmark::State& state) {
    const fs::path source = fs::temp_directory_path() / ("kest-bench-move-" + std::to_string(::getpid()));
    const fs::path target = fs::path("/dev/shm") / ("kest-bench-move-" + std::to_string(::getpid()));
    if (deviceOf(source.parent_path()) == deviceOf(target.parent_path())) {
        state.SkipWithError("/dev/shm is on the same file system");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(source);
        state.ResumeTiming();
        SafeMove::move(source, target);
        state.PauseTiming();
        ::unlink(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

} // namespace

BENCHMARK(MoveAcrossDevices)->Unit(benchmark::kMillisecond)->Iterations(5);
