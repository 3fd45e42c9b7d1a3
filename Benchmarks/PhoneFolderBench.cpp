// What it measures: the shared folder's two whole-folder walks. usage() over
// 5,000 files in 50 folders, warm (expect well under 50 ms), and zipping a
// folder of 5,000 files and 2 GiB into a stored archive (two reads of each
// file, 1 MiB pieces), with the peak resident size before and after, which
// must stay flat: nothing of a file is held beyond one piece. The folder
// sits in the temporary folder (2 GiB in, 2 GiB out; KEST_BENCH_ZIP_MIB
// makes it smaller).
// Run: build/bench-PhoneFolderBench
#include "KestCore/Formats/Packages/StoreZipWriter.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) {
    return fs::temp_directory_path() / ("kest-bench-phone-" + name + "-" + std::to_string(::getpid()));
}

void writeFile(const fs::path& path, std::size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    static const std::string block(1 << 20, 'p');
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(block.size(), bytes - done);
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
        done += n;
    }
    ::close(fd);
}

// 5,000 files in 50 folders, `total` bytes in all.
fs::path makeFolder(const std::string& name, std::size_t total) {
    const fs::path root = scratch(name) / "Shared";
    for (int folder = 0; folder < 50; ++folder) {
        const fs::path sub = root / ("album " + std::to_string(folder));
        fs::create_directories(sub);
        for (int file = 0; file < 100; ++file) writeFile(sub / (std::to_string(file) + ".jpg"), total / 5000);
    }
    return root;
}

double peakMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void UsageOf5000Files(benchmark::State& state) {
    const fs::path root = makeFolder("usage", 5000 * 1024);
    const SharedFolderPolicy policy(root);
    benchmark::DoNotOptimize(policy.usage()); // warm
    for (auto _ : state) benchmark::DoNotOptimize(policy.usage());
    fs::remove_all(root.parent_path());
}
BENCHMARK(UsageOf5000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZipOf5000FilesAndTwoGiB(benchmark::State& state) {
    std::size_t mib = 2048;
    if (const char* size = std::getenv("KEST_BENCH_ZIP_MIB")) mib = std::strtoul(size, nullptr, 10);
    const std::size_t total = mib << 20;
    const fs::path root = makeFolder("zip", total);
    const fs::path archive = root.parent_path() / "Shared.zip";
    const double before = peakMiB();
    std::size_t files = 0;
    for (auto _ : state) files = StoreZipWriter::zip(root, archive);
    if (files != 5000) state.SkipWithError("not every file was zipped");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["peakBeforeMiB"] = before;
    state.counters["peakAfterMiB"] = peakMiB();
    fs::remove_all(root.parent_path());
}
BENCHMARK(ZipOf5000FilesAndTwoGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
