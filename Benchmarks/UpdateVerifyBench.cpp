// What it measures: the two checks of a downloaded update. Digest of a
// 500 MB archive (SHA-256 in 1 MiB pieces; expect at least 1 GB/s), and the
// whole-tree check of a signed bundle of 4,000 files (16 MB), with the peak
// resident size before and after, which should not grow with the tree.
// Needs openssl, python3 and sha256sum (the bundle is signed by
// scripts/sign-bundle, found beside the build folder).
// Run: build/bench-UpdateVerifyBench
#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/SystemKit/Updater/UpdateVerifier.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// The process number in the name keeps two runs at the same time from writing over or deleting
// each other's files.
fs::path scratch(const std::string& name) {
    return fs::temp_directory_path() / ("kest-bench-update-" + name + "-" + std::to_string(::getpid()));
}

void writeFile(const fs::path& path, std::size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::string block(1 << 20, 'u');
    for (std::size_t done = 0; done < bytes; done += block.size()) {
        const std::size_t n = std::min(block.size(), bytes - done);
        // The first byte of each block carries its MiB number, so neighbouring blocks differ. A
        // 4096-byte file takes one short block that starts with 0; 500,000,000 bytes take 476 full
        // blocks and a last one of 877,824 bytes.
        block[0] = static_cast<char>(done >> 20);
        // A short write counts as a failure too, so a truncated file is never measured.
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
    }
    ::close(fd);
}

// Linux gives ru_maxrss in KiB, and it is a high-water mark: it never falls, so a second reading
// shows growth only where the first peak was passed.
double peakMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Makes one shell word of a path. A quote inside closes the word, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'.
std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void Sha256OfArchive(benchmark::State& state) {
    const std::size_t bytes = 500u * 1000 * 1000;
    const fs::path file = scratch("archive");
    writeFile(file, bytes);
    for (auto _ : state) benchmark::DoNotOptimize(Digest::sha256HexOfFile(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    fs::remove(file);
}
BENCHMARK(Sha256OfArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void WholeTreeCheck(benchmark::State& state) {
    // Two parent steps drop the program's name and then the build folder, which leaves the folder
    // that holds scripts.
    const fs::path sign = fs::canonical("/proc/self/exe").parent_path().parent_path() / "scripts/sign-bundle";
    const fs::path root = scratch("tree");
    const fs::path bundle = root / "bundle";
    fs::create_directories(root);
    {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the signing script runs. The id matches the one that the check below asks for.
        std::ofstream(root / "CMakeCache.txt") << "KEST_APP_ID:STRING=org.bench.App\nCMAKE_PROJECT_VERSION:STATIC=1.0\n";
    }
    for (int folder = 0; folder < 40; ++folder) {
        const fs::path sub = bundle / ("part" + std::to_string(folder));
        fs::create_directories(sub);
        for (int file = 0; file < 100; ++file) writeFile(sub / std::to_string(file), 4096);
    }
    const std::string key = quoted(root / "key.pem");
    // The steps are joined by &&, so a failed key, export or signature gives one non-zero status.
    std::string command = "openssl genpkey -algorithm ed25519 -out ";
    command += key;
    command += " 2>/dev/null && openssl pkey -in ";
    command += key;
    command += " -pubout -outform DER -out ";
    command += quoted(root / "pub.der");
    command += " && ";
    command += quoted(sign);
    command += " ";
    command += quoted(root);
    command += " ";
    command += quoted(bundle);
    command += " ";
    command += key;
    if (std::system(command.c_str()) != 0) {
        fs::remove_all(root);
        state.SkipWithError("openssl, python3 or scripts/sign-bundle failed");
        return;
    }
    std::ifstream in(root / "pub.der", std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The DER form of an Ed25519 public key is 44 bytes: a 12-byte header, then the 32 raw key
    // bytes kept here.
    const std::vector<std::string> keys{der.substr(12)};
    // Read after the setup, so what the setup used is already in the first figure.
    const double before = peakMiB();
    for (auto _ : state)
        if (!UpdateVerifier::isSignedByUs(bundle, "org.bench.App", keys)) state.SkipWithError("the tree was refused");
    state.counters["peakBeforeMiB"] = before;
    state.counters["peakAfterMiB"] = peakMiB();
    fs::remove_all(root);
}
BENCHMARK(WholeTreeCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
