// What it measures: one page thumbnail of the page dialog, fitted into
// 90 × 120 pixels from the crop box, as its worker draws them, for a letter
// page of text and for a letter page that is one 600 dpi scan (5100 × 6600
// pixels of grey noise, so that nothing compresses away). The document is
// opened once; each iteration draws one page. Target: well under 16 ms a
// text page.
// Run from anywhere: build/bench-PageThumbBench (the PDFs are made once in
// /tmp with rsvg-convert and vips).
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"

#include "BenchPdf.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

fs::path scannedPage() {
    static const fs::path path = [] {
        const fs::path pdf = "/tmp/kest-bench-thumb-scan.pdf";
        if (fs::exists(pdf)) return pdf;
        KestBench::make("vips gaussnoise /tmp/kest-bench-thumb-scan.png 5100 6600 --mean 200 --sigma 30");
        std::ofstream("/tmp/kest-bench-thumb-scan.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='612pt' "
               "height='792pt' viewBox='0 0 612 792'><image width='612' height='792' preserveAspectRatio='none' "
               "xlink:href='kest-bench-thumb-scan.png'/></svg>";
        KestBench::make("cd /tmp && rsvg-convert -f pdf -o " + pdf.string() + " kest-bench-thumb-scan.svg");
        return pdf;
    }();
    return path;
}

void thumbnail(benchmark::State& state, const fs::path& file) {
    const auto preview = PdfModule::openPreview(file);
    if (preview->state() != PdfModule::PdfPreview::State::open) {
        state.SkipWithError("the PDF did not open");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(preview->thumbnail(0, 90, 120));
}

void TextPage(benchmark::State& state) { thumbnail(state, KestBench::textPage()); }
void ScannedPage600dpi(benchmark::State& state) { thumbnail(state, scannedPage()); }

} // namespace

BENCHMARK(TextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(ScannedPage600dpi)->Unit(benchmark::kMillisecond);
