// What it measures: the PDF engine's own work, without the start of a
// process or the loading of its libraries, on a 214-page letter PDF whose
// pages share one resource dictionary (text, a picture on every page and
// one of each page's own): all pages turned a quarter, every page split
// into its own file, and the text of all pages. Compare with the same
// work done by `qpdf --rotate=+90`, `qpdf --split-pages` and `pdftotext`
// less their start-up.
// Run from the source folder: build/bench-PdfPagesBench (the PDF is made
// once in /tmp by Tests/Support/pdf_shared_pages.py; needs python3).
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

using namespace KestCore;

namespace {

const fs::path& document() {
    static const fs::path path = [] {
        const fs::path p = "/tmp/kest-bench-pages-214.pdf";
        const std::string command = "python3 Tests/Support/pdf_shared_pages.py 214 " + p.string() + " 140";
        if (!fs::exists(p) && std::system(command.c_str()) != 0) std::abort();
        return p;
    }();
    return path;
}

fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("kest-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "work");
    return folder;
}

void pages(benchmark::State& state, const PDFOptions& options, const std::string& name) {
    const fs::path input = document();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = freshFolder(name);
        state.ResumeTiming();
        CancelToken cancel;
        benchmark::DoNotOptimize(PdfOps::process(input, folder / "out.pdf", options, folder / "work", nullptr, cancel));
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}

void Rotate(benchmark::State& state) {
    PDFOptions options;
    options.rotate = 90;
    pages(state, options, "rotate");
}

void Split(benchmark::State& state) {
    PDFOptions options;
    options.split = PDFSplit::everyPage;
    pages(state, options, "split");
}

void Text(benchmark::State& state) {
    const fs::path input = document();
    ConvertRequest request;
    request.input = input;
    for (const ConversionEdge& edge : PdfEngine::edgeList())
        if (edge.to.raw == "txt") request.edge = edge;
    request.original = FormatID("pdf");
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = freshFolder("text");
        request.output = folder / "out.txt";
        request.work = folder / "work";
        state.ResumeTiming();
        CancelToken cancel;
        benchmark::DoNotOptimize(PdfEngine::shared()->convert(request, nullptr, cancel));
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(Rotate)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Split)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Text)->Unit(benchmark::kMillisecond)->MinTime(2);
