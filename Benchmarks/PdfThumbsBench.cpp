// What it measures: the PDF page editor's thumbnails of a 500-page mixed PDF
// (450 letter pages of text, every tenth page a 200 dpi scan of grey noise),
// fitted into the 260-point box at one pixel a point. PerPage draws every
// page once from a preview opened from the file's bytes and gives the
// per-page p50 and p95; FullGrid loads the file into the editor on a
// worker and pumps the main queue until every card has its image, giving
// the time to a full grid, the longest single main-thread item and the peak
// RSS. GridPaint: the window's grid (1040 × 740, offscreen) with the file
// and its pages inserted again, 1,000 cards at thumbnail size 90, every
// image in, every tenth card selected and turned, half with the inserted
// badge: the paint of one frame at 41 scroll positions from top to bottom,
// p50, p95 and the longest, first with every card new to the frame (its
// picture scaled and turned then), then again with the pictures kept; wall
// and main-thread CPU time each. Targets: no main-thread item over 16 ms; a
// frame under 16 ms.
// Run from anywhere: build/bench-PdfThumbsBench (the PDF is made once in
// /tmp with rsvg-convert, vips and qpdf).
#include "Kestrand/Tools/PdfPages/PDFPagesToolView.hpp"
#include "Kestrand/Tools/PdfPages/PageGridView.hpp"

#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/PdfPages/PDFPagesEditor.hpp"

#include "BenchPdf.hpp"
#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using KestBench::make;

const fs::path& mixedPDF() {
    static const fs::path path = [] {
        const fs::path pdf = "/tmp/kest-bench-thumbs-500.pdf";
        if (fs::exists(pdf)) return pdf;
        const std::string text = KestBench::textPage().string();
        make("vips gaussnoise /tmp/kest-bench-thumbs-scan.png 1700 2200 --mean 200 --sigma 30");
        std::ofstream("/tmp/kest-bench-thumbs-scan.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='612pt' "
               "height='792pt' viewBox='0 0 612 792'><image width='612' height='792' preserveAspectRatio='none' "
               "xlink:href='kest-bench-thumbs-scan.png'/></svg>";
        make("cd /tmp && rsvg-convert -f pdf -o kest-bench-thumbs-scan.pdf kest-bench-thumbs-scan.svg");
        std::string command = "qpdf --empty --pages";
        for (int page = 0; page < 500; ++page)
            command += page % 10 == 9 ? std::string(" /tmp/kest-bench-thumbs-scan.pdf") : " " + text;
        make(command + " -- " + pdf.string());
        return pdf;
    }();
    return path;
}

std::shared_ptr<const std::string> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void peak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The main thread's own CPU time: on a loaded machine the wall time of a frame includes waits for a core.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A main queue whose items the bench runs itself, timing each.
class TimedQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override {
        std::lock_guard hold(lock_);
        items_.push_back(std::move(work));
        posted_.notify_one();
    }
    // Runs what waits (waiting a little when nothing does); the longest item so far is kept.
    void runSome() {
        std::deque<std::function<void()>> now;
        {
            std::unique_lock hold(lock_);
            posted_.wait_for(hold, std::chrono::milliseconds(5), [&] { return !items_.empty(); });
            now.swap(items_);
        }
        for (auto& item : now) {
            const auto start = Clock::now();
            item();
            longest = std::max(longest, millis(Clock::now() - start));
        }
    }
    double longest = 0;

private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> items_;
};

void PerPage(benchmark::State& state) {
    const auto bytes = bytesOf(mixedPDF());
    std::vector<double> times;
    for (auto _ : state) {
        const auto preview = PdfModule::openPreview(bytes);
        if (preview->pageCount() != 500) {
            state.SkipWithError("the PDF did not open");
            return;
        }
        for (int page = 0; page < 500; ++page) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(preview->thumbnail(page, PDFPagesEditor::thumbBox, PDFPagesEditor::thumbBox));
            times.push_back(millis(Clock::now() - start));
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["p50ms"] = times[times.size() / 2];
    state.counters["p95ms"] = times[times.size() * 95 / 100];
    peak(state);
}

void FullGrid(benchmark::State& state) {
    const fs::path& file = mixedPDF();
    double longest = 0, loadMs = 0;
    for (auto _ : state) {
        auto queue = std::make_shared<TimedQueue>();
        auto editor = PDFPagesEditor::make(PDFPagesEditor::Services{}, queue);
        const auto start = Clock::now();
        editor->load(file);
        loadMs = millis(Clock::now() - start);
        // A page that cannot be drawn never arrives: two minutes is past any full grid.
        while (editor->thumbs().size() < editor->model().pages.size() && Clock::now() - start < std::chrono::minutes(2))
            queue->runSome();
        if (editor->thumbs().size() < editor->model().pages.size()) state.SkipWithError("a page was not drawn");
        longest = std::max(longest, queue->longest);
    }
    state.counters["loadMs"] = loadMs;
    state.counters["longestItemMs"] = longest;
    peak(state);
}

void GridPaint(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    const fs::path& file = mixedPDF();
    auto queue = std::make_shared<ManualMainQueue>();
    bool command = false;
    PDFPagesEditor::Services services;
    services.modifiers = [&command] { return PDFPagesEditor::Modifiers{false, command}; };
    auto editor = PDFPagesEditor::make(services, queue);
    auto context = std::make_shared<ToolContext>(ToolWindowKind::pdfPages, std::vector<fs::path>{file});
    Kestrand::PDFPagesToolView view(context, editor, [] { return std::vector<fs::path>{}; });
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1040, 740);
    view.show();
    editor->insertFiles({file}, 500);
    const auto start = Clock::now();
    while (editor->thumbs().size() < editor->model().pages.size() && Clock::now() - start < std::chrono::minutes(3)) {
        queue->runPending();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (editor->model().pages.size() != 1000 || editor->thumbs().size() < 1000) {
        state.SkipWithError("the 1,000 cards did not all get their images");
        return;
    }
    editor->setThumbSize(90);
    const auto& pages = editor->model().pages;
    for (std::size_t i = 0; i < pages.size(); i += 10) {
        editor->click(pages[i].id);
        command = true;
    }
    editor->rotateSelection(90);
    QApplication::processEvents();

    Kestrand::PageGridView& grid = *view.grid();
    QScrollBar& bar = *grid.verticalScrollBar();
    // First with every shown card new to the frame (its picture scaled and turned then), then
    // again over the same positions with the pictures kept.
    std::vector<double> fresh, kept, freshCpu, keptCpu;
    int cards = 0;
    for (auto _ : state) {
        for (auto [frames, cpu] : {std::pair{&fresh, &freshCpu}, std::pair{&kept, &keptCpu}})
            for (int step = 0; step <= 40; ++step) {
                // Scrolled without a paint of its own, so that the timed one is the frame's first.
                grid.viewport()->setUpdatesEnabled(false);
                bar.setValue(bar.maximum() * step / 40);
                QApplication::processEvents();
                grid.viewport()->setUpdatesEnabled(true);
                const auto begun = Clock::now();
                const double cpuBegun = threadCpuMs();
                grid.viewport()->repaint();
                frames->push_back(millis(Clock::now() - begun));
                cpu->push_back(threadCpuMs() - cpuBegun);
                const auto [first, last] = grid.layout().visible(bar.value(), bar.value() + grid.viewport()->height());
                cards = std::max(cards, last - first);
            }
    }
    for (auto [name, frames] : {std::pair{"fresh", &fresh}, std::pair{"kept", &kept}, std::pair{"freshCpu", &freshCpu},
                                std::pair{"keptCpu", &keptCpu}}) {
        std::sort(frames->begin(), frames->end());
        state.counters[std::string(name) + "P50ms"] = (*frames)[frames->size() / 2];
        state.counters[std::string(name) + "P95ms"] = (*frames)[frames->size() * 95 / 100];
        state.counters[std::string(name) + "MaxMs"] = frames->back();
    }
    state.counters["cardsShown"] = cards;
    peak(state);
}

} // namespace

BENCHMARK(PerPage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FullGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(GridPaint)->Unit(benchmark::kMillisecond)->Iterations(1);
