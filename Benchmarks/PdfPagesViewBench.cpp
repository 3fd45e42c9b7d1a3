// What it measures: the shared PDF pages view (the sheet print preview) on a
// 50-page text PDF, offscreen at 800 × 700: (1) from handing the view the
// document to the last page drawn, with the longest single pass of the GUI
// thread's event loop meanwhile ("stall_ms", goal under 16 ms: drawing runs on
// a worker); (2) one scroll step of a fiftieth of the column and its repaint
// ("a frame", goal at most 16 ms).
// Run: cmake --build --preset release --target bench-PdfPagesViewBench && build/bench-PdfPagesViewBench
// (the PDF is made once in /tmp with rsvg-convert and qpdf).
#include "OffscreenApplication.hpp"

#include "Kestrand/Tools/Framework/PdfPagesView.hpp"

#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Kestrand::PdfPagesView;

void make(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

fs::path fiftyPages() {
    static const fs::path path = [] {
        const fs::path pdf = "/tmp/kest-bench-pages-50.pdf";
        if (fs::exists(pdf)) return pdf;
        std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='595pt' height='842pt' viewBox='0 0 595 842'>";
        for (int line = 0; line < 50; ++line)
            svg += "<text x='54' y='" + std::to_string(60 + line * 15) +
                   "' font-size='11' font-family='DejaVu Sans'>A" + std::to_string(line + 1) +
                   "  1234.50  5678.25  Total  the quick brown fox jumps over the lazy dog</text>";
        svg += "</svg>";
        std::ofstream("/tmp/kest-bench-pages-1.svg") << svg;
        make("rsvg-convert -f pdf -o /tmp/kest-bench-pages-1.pdf /tmp/kest-bench-pages-1.svg");
        std::string pages;
        for (int i = 0; i < 50; ++i) pages += " /tmp/kest-bench-pages-1.pdf";
        make("qpdf --empty --pages" + pages + " -- " + pdf.string());
        return pdf;
    }();
    return path;
}

PdfPagesView::Document open() { return PdfPagesView::Document(KestCore::PdfModule::openPreview(fiftyPages())); }

} // namespace

static void PdfPagesFirstShow(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    PdfPagesView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(800, 700);
    view.show();
    QApplication::processEvents();
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.setDocument(nullptr);
        auto document = open();
        state.ResumeTiming();
        view.setDocument(document);
        QElapsedTimer pass;
        while (view.pagesDrawn() < 50) {
            pass.start();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            stall = std::max(stall, pass.nsecsElapsed() / 1e6);
        }
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(PdfPagesFirstShow)->Unit(benchmark::kMillisecond)->UseRealTime();

static void PdfPagesScrollFrame(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    PdfPagesView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(800, 700);
    view.show();
    QApplication::processEvents();
    view.setDocument(open());
    while (view.pagesDrawn() < 50) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    const int step = std::max(1, bar->maximum() / 50);
    for (auto _ : state) {
        bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
        view.viewport()->repaint();
    }
}
BENCHMARK(PdfPagesScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
