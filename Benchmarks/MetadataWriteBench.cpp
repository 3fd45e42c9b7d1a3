// The metadata tool's save of one changed field (Artist) into a copy, against
// `exiftool -overwrite_original -Artist=x` on the same file: a 12-megapixel
// JPEG and a 100 MB uncompressed TIFF, both made once by the vips program in
// /tmp/kest-bench-metadata. MetadataRead is the tool's read of the JPEG's
// fields. peakMiB is this process's peak resident size (the pictures are made
// by other processes), childPeakMiB exiftool's (or, on the run that makes a
// picture, vips's); fileMiB the picture's size. MetadataWrite/floor is the same
// save of a 16 × 16 JPEG.
// Run one case per process, e.g.
//   build/bench-MetadataWriteBench --benchmark_filter=^MetadataWrite/tiff
#include "KestCore/ToolKit/Metadata/MetadataIO.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

const fs::path folder = "/tmp/kest-bench-metadata";

// 4000 × 3000 JPEG, 6000 × 5600 RGB TIFF (100.8 MB) or 16 × 16 JPEG ("tiny"), tagged by exiftool.
fs::path picture(const std::string& name) {
    const bool tiny = name == "tiny";
    const std::string ext = tiny ? "jpg" : name;
    const fs::path p = folder / ("photo-" + name + "." + ext);
    if (fs::exists(p)) return p;
    fs::create_directories(folder);
    const bool jpeg = ext == "jpg";
    const std::string size = tiny ? "16 16" : jpeg ? "4000 3000" : "6000 5600";
    const std::string noise = (folder / "noise.v").string(), grey = (folder / "grey.v").string();
    const std::string made = (folder / ("part." + ext)).string();
    const std::string command = "vips gaussnoise " + noise + " " + size + " && vips cast " + noise + " " + grey +
                                " uchar && vips bandjoin '" + grey + " " + grey + " " + grey + "' '" + made +
                                (jpeg ? "[Q=90]" : "") + "' && exiftool -q -overwrite_original -Artist=first " +
                                "'-DateTimeOriginal=2024:05:01 10:00:00' -GPSLatitude=37.5 -GPSLatitudeRef=N " +
                                "-XMP-xmp:Rating=3 " + made + " && mv " + made + " " + p.string() + " && rm -f " +
                                noise + " " + grey;
    if (std::system(command.c_str()) != 0) return {};
    return p;
}

void report(benchmark::State& state, const fs::path& file) {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peakMiB"] = double(self.ru_maxrss) / 1024;
    state.counters["childPeakMiB"] = double(children.ru_maxrss) / 1024;
    state.counters["fileMiB"] = double(fs::file_size(file)) / (1 << 20);
}

} // namespace

static void MetadataWrite(benchmark::State& state, const std::string& name) {
    const fs::path source = picture(name);
    const std::string ext = source.extension().string().substr(1);
    if (source.empty()) return state.SkipWithError("needs the programs vips and exiftool");
    MetadataDocument doc = MetadataDocument::read(MetadataIO::read(source).value_or(std::vector<MetadataField>{}));
    doc.set("TIFF.Artist", "x", false);
    const fs::path copy = folder / ("copy." + ext);
    for (auto _ : state) {
        fs::remove(copy);
        benchmark::DoNotOptimize(MetadataIO::write(doc, source, copy));
    }
    fs::remove(copy);
    report(state, source);
}
BENCHMARK_CAPTURE(MetadataWrite, jpg, std::string("jpg"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(MetadataWrite, tiff, std::string("tif"))->Unit(benchmark::kMillisecond)->UseRealTime();
// What the process holds for the layers alone.
BENCHMARK_CAPTURE(MetadataWrite, floor, std::string("tiny"))->Unit(benchmark::kMillisecond)->UseRealTime();

static void ExifToolWrite(benchmark::State& state, const std::string& ext) {
    const fs::path source = picture(ext);
    if (source.empty()) return state.SkipWithError("needs the programs vips and exiftool");
    const fs::path copy = folder / ("exiftool." + ext);
    const std::string command = "exiftool -q -overwrite_original -Artist=x " + copy.string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) return state.SkipWithError("exiftool failed");
    }
    fs::remove(copy);
    report(state, source);
}
BENCHMARK_CAPTURE(ExifToolWrite, jpg, std::string("jpg"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExifToolWrite, tiff, std::string("tif"))->Unit(benchmark::kMillisecond)->UseRealTime();

static void MetadataRead(benchmark::State& state) {
    const fs::path source = picture("jpg");
    if (source.empty()) return state.SkipWithError("needs the programs vips and exiftool");
    for (auto _ : state) benchmark::DoNotOptimize(MetadataIO::read(source));
    report(state, source);
}
BENCHMARK(MetadataRead)->Unit(benchmark::kMillisecond)->UseRealTime();
