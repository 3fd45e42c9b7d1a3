// The sheet print window offscreen over the office suite's real sheet
// printing: from clicking a sheet in the list to its first preview page on
// screen. Case 0 is a sheet of one page, case 1 a sheet of about 50 pages.
// Before each timed click another sheet is chosen and its preview awaited,
// untimed. "stall_ms" is the longest single pass of the GUI thread's event
// loop while waiting (goal under 16 ms: rendering and drawing run on
// workers); "stall_cpu_ms" the GUI thread's own CPU time in that pass and
// "stall_in_events_ms" the part of it spent delivering events (the rest is
// the dispatcher, or the thread off the CPU when stall_cpu_ms is far below).
// "item_ms" and "item_cpu_ms": the longest single event the GUI thread
// delivered while timed, wall and CPU. "pages" the preview's page count.
// KEST_BENCH_ITEMS=N prints to stderr the N longest events (type, receiver,
// the widgets painted with their sizes), every event that moved the preview
// on, and when the longest pass began (CLOCK_MONOTONIC, to find it in perf).
// Skips without soffice.
// Run: HOME=/tmp/kest-bench-home build/bench-SheetPreviewBench
// (the workbook is written once in /tmp with the core's workbook writer).
#include "OffscreenApplication.hpp"

#include "Kestrand/Kernel/ToolBridge.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/PdfPagesView.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/SheetPrint/SheetPrintToolView.hpp"

#include "KestCore/Engines/Docs/Tools/SheetPrinting.hpp"
#include "KestCore/Formats/Sheets/WorkbookWriter.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMetaEnum>
#include <QPaintEvent>

#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using namespace Kestrand;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Item {
    double wall = 0, cpu = 0;
    QEvent::Type type = QEvent::None;
    std::string receiver, changed;
};

// Times each outermost event the GUI thread delivers; nested deliveries count within it.
// "changed" names what the event did to the window, from states the bench reads before and after.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::function<std::string()> snapshot;
    bool recording = false;
    std::vector<Item> items;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || depth_ > 0) {
            if (recording && event->type() == QEvent::Paint) {
                const QRect r = static_cast<QPaintEvent*>(event)->rect();
                painted_.append(" ").append(receiver->metaObject()->className());
                painted_.append("(").append(std::to_string(r.width())).append("x");
                painted_.append(std::to_string(r.height())).append(")");
            }
            ++depth_;
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        Item item;
        item.type = event->type();
        item.receiver = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty()) item.receiver.append(" ").append(receiver->objectName().toStdString());
        const std::string before = snapshot ? snapshot() : std::string();
        painted_.clear();
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        item.cpu = threadCpuMs() - cpu;
        item.wall = wall.nsecsElapsed() / 1e6;
        const std::string after = snapshot ? snapshot() : std::string();
        if (after != before) item.changed = before + " -> " + after;
        item.changed += painted_;
        items.push_back(std::move(item));
        return handled;
    }

private:
    int depth_ = 0;
    std::string painted_;
};

TimedApplication* timedApp() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

// Sheets: "Short" (one page), "Long" (about 50 A4 pages), "Other" (the sheet chosen in between).
const fs::path& workbook() {
    static const fs::path path = [] {
        const fs::path file = "/tmp/kest-bench-sheetpreview/Book.xlsx";
        if (fs::exists(file)) return file;
        fs::create_directories(file.parent_path());
        const auto rows = [](int count) {
            std::vector<std::vector<std::string>> out{{"Item", "Amount", "Note"}};
            for (int r = 1; r < count; ++r)
                out.push_back({"Row " + std::to_string(r), std::to_string(r * 37 % 1000) + ".50", "the quick brown fox"});
            return out;
        };
        K::DocSheetIO::writeXLSX({K::DocSheet::fromStrings("Short", rows(20), true),
                                  K::DocSheet::fromStrings("Long", rows(2600), true),
                                  K::DocSheet::fromStrings("Other", rows(5), true)},
                                 file);
        return file;
    }();
    return path;
}

SheetPrintToolView* openWindow() {
    static SheetPrintToolView* view = [] {
        KestBench::ensureApplication<TimedApplication>();
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        SheetPrintToolView::registerKind();
        ToolWindowController* window = ToolLauncher::open(
            K::ToolWindowKind::sheetPrint, {workbook()}, std::nullopt,
            ToolBridge::environment(ToolBridge::sheetPrinting(K::Paths::cacheFolder())), [](const K::ToolResult&) {});
        if (!window) return static_cast<SheetPrintToolView*>(nullptr);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(1120, 760);
        window->show();
        SheetPrintToolView* found = nullptr;
        for (QObject* child : window->findChildren<QObject*>())
            if (auto* v = dynamic_cast<SheetPrintToolView*>(child)) found = v;
        if (found)
            timedApp()->snapshot = [found] {
                const auto& e = *found->editor();
                return std::string(e.rendering() ? "rendering" : "idle") + (e.preview() ? " preview" : " none") +
                       " view=" + (found->pages()->document() == e.preview() ? "same" : "other") +
                       " pages=" + std::to_string(found->pages()->pagesDrawn());
            };
        return found;
    }();
    return view;
}

struct Pass {
    double wall = 0, cpu = 0, inEvents = 0, startedMs = 0;
};

double monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Pumps until the selected sheet's preview is drawn; the longest pass meanwhile.
Pass awaitPreview(SheetPrintToolView* view) {
    Pass longest;
    QElapsedTimer pass;
    const auto& e = *view->editor();
    while (!(e.preview() && !e.rendering() && view->pages()->document() == e.preview() &&
             view->pages()->pagesDrawn() > 0)) {
        TimedApplication* app = timedApp();
        const std::size_t first = app->items.size();
        const double started = monotonicMs();
        pass.start();
        const double cpu = threadCpuMs();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double wall = pass.nsecsElapsed() / 1e6;
        if (wall > longest.wall) {
            double inEvents = 0;
            for (std::size_t i = first; i < app->items.size(); ++i) inEvents += app->items[i].wall;
            longest = {wall, threadCpuMs() - cpu, inEvents, started};
        }
    }
    return longest;
}

void printItems(std::vector<Item> items, const char* name) {
    const char* wanted = std::getenv("KEST_BENCH_ITEMS");
    const auto count = std::min<std::size_t>(wanted ? std::strtoul(wanted, nullptr, 10) : 0, items.size());
    std::partial_sort(items.begin(), items.begin() + long(count), items.end(),
                      [](const Item& a, const Item& b) { return a.wall > b.wall; });
    const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i >= count && items[i].changed.find("->") == std::string::npos) continue;
        const char* type = types.valueToKey(items[i].type);
        std::fprintf(stderr, "%s  %7.2f ms wall %7.2f ms cpu  %-20s %s %s\n", name, items[i].wall, items[i].cpu,
                     type ? type : std::to_string(int(items[i].type)).c_str(), items[i].receiver.c_str(),
                     items[i].changed.c_str());
    }
}

} // namespace

static void SheetSelectToFirstPage(benchmark::State& state) {
    if (!K::SheetPrinting::status().available) return state.SkipWithError("soffice is not installed: nothing to measure");
    SheetPrintToolView* view = openWindow();
    if (!view) return state.SkipWithError("the sheet print window did not open");
    while (view->editor()->settings().sheets.size() != 3) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const int row = int(state.range(0)); // 0 Short, 1 Long
    Pass stall;
    int pages = 0;
    TimedApplication* app = timedApp();
    app->items.clear();
    for (auto _ : state) {
        state.PauseTiming();
        view->sheetList()->setCurrentRow(2);
        awaitPreview(view);
        state.ResumeTiming();
        app->recording = true;
        view->sheetList()->setCurrentRow(row);
        const Pass pass = awaitPreview(view);
        app->recording = false;
        if (pass.wall > stall.wall) stall = pass;
        pages = view->pages()->pagesDrawn();
    }
    const auto longest = std::max_element(app->items.begin(), app->items.end(),
                                          [](const Item& a, const Item& b) { return a.wall < b.wall; });
    state.counters["stall_ms"] = stall.wall;
    state.counters["stall_cpu_ms"] = stall.cpu;
    state.counters["stall_in_events_ms"] = stall.inEvents;
    state.counters["item_ms"] = longest == app->items.end() ? 0 : longest->wall;
    state.counters["item_cpu_ms"] = longest == app->items.end() ? 0 : longest->cpu;
    state.counters["pages"] = pages;
    if (std::getenv("KEST_BENCH_ITEMS"))
        std::fprintf(stderr, "%s longest pass: from %.3f ms (CLOCK_MONOTONIC) %.2f ms, %.2f ms in events\n",
                     row == 0 ? "short" : "long", stall.startedMs, stall.wall, stall.inEvents);
    printItems(std::move(app->items), row == 0 ? "short" : "long");
}
BENCHMARK(SheetSelectToFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
