// The sheet names of an OpenDocument spreadsheet whose content.xml is 200 MB
// (20 sheets of numbers, deflated about five to one): SheetNames::read
// against the system's `unzip -p Big.ods content.xml | grep -c '<table:table '`.
// Each case reports the peak resident size of its process (peakMiB; the
// pipe's is that of its largest child); run one case per process to read
// it on its own, e.g.
// build/bench-SheetNamesBench --benchmark_filter=Read --benchmark_repetitions=3
// The workbook is made once in /tmp with the core's ZIP writer.
#include "KestCore/Formats/Sheets/SheetNames.hpp"
#include "KestCore/Platform/Archives/ZipWriter.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

const fs::path folder = "/tmp/kest-bench-sheetnames";
constexpr std::uint64_t contentBytes = 200'000'000;
constexpr int sheets = 20;

const fs::path& workbook() {
    static const fs::path path = [] {
        const fs::path ods = folder / "Big.ods";
        if (fs::exists(ods)) return ods;
        const fs::path tree = folder / "tree";
        fs::create_directories(tree);
        std::FILE* out = std::fopen((tree / "content.xml").c_str(), "wb");
        if (!out) return fs::path();
        std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                           "<office:body><office:spreadsheet>";
        std::fputs(head.c_str(), out);
        std::uint64_t written = head.size(), seed = 12345;
        for (int sheet = 0; sheet < sheets; ++sheet) {
            const std::string open = "<table:table table:name=\"시트 " + std::to_string(sheet + 1) +
                                     "\" table:style-name=\"ta1\">";
            std::fputs(open.c_str(), out);
            written += open.size();
            while (written < contentBytes / sheets * (sheet + 1)) {
                std::string row = "<table:table-row table:style-name=\"ro1\">";
                for (int cell = 0; cell < 8; ++cell) {
                    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                    const std::string value = std::to_string((seed >> 33) % 1000000) + "." +
                                              std::to_string((seed >> 20) % 100);
                    row += "<table:table-cell office:value-type=\"float\" office:value=\"" + value + "\"><text:p>" +
                           value + "</text:p></table:table-cell>";
                }
                row += "</table:table-row>\n";
                std::fputs(row.c_str(), out);
                written += row.size();
            }
            std::fputs("</table:table>", out);
            written += 14;
        }
        std::fputs("</office:spreadsheet></office:body></office:document-content>", out);
        std::fclose(out);
        ZipWriter::write(ods, tree, {"content.xml"}, nullptr);
        fs::remove_all(tree);
        return ods;
    }();
    return path;
}

double peakMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void SheetNamesRead(benchmark::State& state) {
    const fs::path& ods = workbook();
    if (ods.empty()) return state.SkipWithError("could not make the workbook");
    std::size_t names = 0;
    for (auto _ : state) {
        names = SheetNames::read(ods).size();
        benchmark::DoNotOptimize(names);
    }
    if (names != sheets) state.SkipWithError("the sheets were not all found");
    state.counters["names"] = double(names);
    state.counters["peakMiB"] = peakMiB(RUSAGE_SELF);
}
BENCHMARK(SheetNamesRead)->Unit(benchmark::kMillisecond)->Iterations(1);

// The member alone, read and checked as UTF-8: what the search adds is the rest.
void SheetNamesMember(benchmark::State& state) {
    const fs::path& ods = workbook();
    if (ods.empty()) return state.SkipWithError("could not make the workbook");
    for (auto _ : state) benchmark::DoNotOptimize(SheetNames::member(ods, "content.xml"));
    state.counters["peakMiB"] = peakMiB(RUSAGE_SELF);
}
BENCHMARK(SheetNamesMember)->Unit(benchmark::kMillisecond)->Iterations(1);

void UnzipGrep(benchmark::State& state) {
    const fs::path& ods = workbook();
    if (ods.empty()) return state.SkipWithError("could not make the workbook");
    const std::string command = "unzip -p '" + ods.string() + "' content.xml | grep -c '<table:table ' >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("unzip or grep failed");
    state.counters["peakMiB"] = peakMiB(RUSAGE_CHILDREN);
}
BENCHMARK(UnzipGrep)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
