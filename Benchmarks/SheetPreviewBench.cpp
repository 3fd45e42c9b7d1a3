// The sheet print window offscreen over the office suite's real sheet
// printing: from clicking a sheet in the list to its first preview page on
// screen. Case 0 is a sheet of one page, case 1 a sheet of about 50 pages.
// Before each timed click another sheet is chosen and its preview awaited,
// untimed. "stall_ms" is the longest single pass of the GUI thread's event
// loop while waiting (goal under 16 ms: rendering and drawing run on
// workers); "pages" the preview's page count. Skips without soffice.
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

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using namespace Kestrand;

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
        KestBench::ensureApplication<QApplication>();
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
        return found;
    }();
    return view;
}

// Pumps until the selected sheet's preview is drawn; the longest pass meanwhile.
double awaitPreview(SheetPrintToolView* view) {
    double stall = 0;
    QElapsedTimer pass;
    const auto& e = *view->editor();
    while (!(e.preview() && !e.rendering() && view->pages()->document() == e.preview() &&
             view->pages()->pagesDrawn() > 0)) {
        pass.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        stall = std::max(stall, pass.nsecsElapsed() / 1e6);
    }
    return stall;
}

} // namespace

static void SheetSelectToFirstPage(benchmark::State& state) {
    if (!K::SheetPrinting::status().available) return state.SkipWithError("soffice is not installed: nothing to measure");
    SheetPrintToolView* view = openWindow();
    if (!view) return state.SkipWithError("the sheet print window did not open");
    while (view->editor()->settings().sheets.size() != 3) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const int row = int(state.range(0)); // 0 Short, 1 Long
    double stall = 0;
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view->sheetList()->setCurrentRow(2);
        awaitPreview(view);
        state.ResumeTiming();
        view->sheetList()->setCurrentRow(row);
        stall = std::max(stall, awaitPreview(view));
        pages = view->pages()->pagesDrawn();
    }
    state.counters["stall_ms"] = stall;
    state.counters["pages"] = pages;
}
BENCHMARK(SheetSelectToFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
