// What it measures: one page thumbnail of the page dialog, fitted into
// 90 × 120 pixels from the crop box, as its worker draws them, for a letter
// page of text and for a letter page that is one 600 dpi scan (5100 × 6600
// pixels of grey noise, so that nothing compresses away). The document is
// opened once; each iteration draws one page. Target: well under 16 ms a
// text page.
// Run from anywhere: build/bench-PageThumbBench (the PDFs are made once in
// /tmp with rsvg-convert and vips).
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

void make(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

fs::path textPage() {
    static const fs::path path = [] {
        const fs::path pdf = "/tmp/kest-bench-thumb-text.pdf";
        if (fs::exists(pdf)) return pdf;
        std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='612pt' height='792pt' viewBox='0 0 612 792'>";
        for (int line = 0; line < 50; ++line)
            svg += "<text x='54' y='" + std::to_string(60 + line * 14) +
                   "' font-size='11' font-family='DejaVu Serif'>Line " + std::to_string(line) +
                   ": the quick brown fox jumps over the lazy dog, again and again and again.</text>";
        svg += "</svg>";
        std::ofstream("/tmp/kest-bench-thumb-text.svg") << svg;
        make("rsvg-convert -f pdf -o " + pdf.string() + " /tmp/kest-bench-thumb-text.svg");
        return pdf;
    }();
    return path;
}

fs::path scannedPage() {
    static const fs::path path = [] {
        const fs::path pdf = "/tmp/kest-bench-thumb-scan.pdf";
        if (fs::exists(pdf)) return pdf;
        make("vips gaussnoise /tmp/kest-bench-thumb-scan.png 5100 6600 --mean 200 --sigma 30");
        std::ofstream("/tmp/kest-bench-thumb-scan.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='612pt' "
               "height='792pt' viewBox='0 0 612 792'><image width='612' height='792' preserveAspectRatio='none' "
               "xlink:href='kest-bench-thumb-scan.png'/></svg>";
        make("cd /tmp && rsvg-convert -f pdf -o " + pdf.string() + " kest-bench-thumb-scan.svg");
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

void TextPage(benchmark::State& state) { thumbnail(state, textPage()); }
void ScannedPage600dpi(benchmark::State& state) { thumbnail(state, scannedPage()); }

} // namespace

BENCHMARK(TextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(ScannedPage600dpi)->Unit(benchmark::kMillisecond);
