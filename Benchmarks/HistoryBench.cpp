// What the history page costs at its limit of 2,000 entries:
// - BM_FilteredPerKeystroke: one keystroke of a search (the query set, then the
//   matching positions), typing "사진 a.jp" letter by letter; goal under 5 ms.
// - BM_ThumbnailLoad vs BM_VipsThumbnail / BM_VipsthumbnailProgram: a 4000 × 3000
//   JPEG to an 88-pixel picture through ToolImageIO::load (the thumbnails' loader),
//   against libvips' own thumbnail call in this process and the vipsthumbnail
//   program as a whole process; goal within 1.2 times the in-process call.
// - BM_PageFirstPaint: the full page made over 2,000 entries whose outputs exist,
//   shown and painted once (goal under 100 ms); BM_PageScroll: the list scrolled
//   from top to bottom a screen at a time, painted each time. Counter cacheMiB: the
//   thumbnail cache once the pictures of what was shown were made.
// Run: cmake --build --preset release --target bench-HistoryBench && build/bench-HistoryBench
// (the pictures are made once in a temporary folder, removed at the end).
#include "Kestrand/Feedback/HistoryView.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace KestCore;

constexpr int entryCount = 2000;

const fs::path& folder() {
    static const fs::path path = fs::temp_directory_path() / ("kest-history-bench-" + std::to_string(::getpid()));
    return path;
}

// A 4000 × 3000 photo-like JPEG and a small PNG that every output of the page copies.
bool madeFiles() {
    static const bool made = [] {
        fs::create_directories(folder() / "out");
        std::atexit([] { fs::remove_all(folder()); });
        ImageLayer::start();
        const std::string jpeg = (folder() / "photo.jpg").string();
        vips::VImage xy = vips::VImage::xyz(4000, 3000);
        vips::VImage noise = vips::VImage::gaussnoise(4000, 3000) * 0.5;
        vips::VImage picture =
            vips::VImage::bandjoin({xy[0] / 16 + noise, xy[1] / 12 + noise, (xy[0] + xy[1]) / 28});
        picture.cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(jpeg.c_str(), vips::VImage::option()->set("Q", 90));
        vips::VImage::thumbnail(jpeg.c_str(), 300).pngsave((folder() / "small.png").c_str());
        return fs::exists(jpeg);
    }();
    return made;
}

std::vector<HistoryEntry> entries() {
    static const std::vector<HistoryEntry> made = [] {
        std::vector<HistoryEntry> out;
        const char* titles[] = {"JPG → PNG", "PDF 합치기", "HEIC → JPG", "動画を圧縮", "Resize 50%"};
        for (int i = 0; i < entryCount; ++i) {
            HistoryEntry entry;
            entry.id = makeUUID();
            entry.date = ReferenceDate::now() - std::chrono::minutes(i * 7);
            entry.title = titles[i % 5];
            entry.presetName = titles[(i + 2) % 5];
            entry.outcome = JobState::completed;
            const std::string stem = (i % 3 == 0 ? "사진 " : i % 3 == 1 ? "Scan_" : "IMG_") + std::to_string(i);
            entry.inputs = {"/home/user/Pictures/2026/" + stem + ".jpg", "/home/user/Pictures/2026/" + stem + "b.jpg"};
            const fs::path output = folder() / "out" / (stem + ".png");
            if (!fs::exists(output)) fs::copy_file(folder() / "small.png", output);
            entry.outputs = {OutputRecord::recording(output)};
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return made;
}

void BM_FilteredPerKeystroke(benchmark::State& state) {
    if (!madeFiles()) return state.SkipWithError("the pictures could not be made");
    HistoryModel model;
    model.setEntries(entries());
    const std::string typed = "사진 a.jp";
    std::vector<std::string> prefixes;
    // Whole characters only, as a keyboard delivers them.
    for (std::size_t i = 1; i <= typed.size(); ++i)
        if (i == typed.size() || (static_cast<unsigned char>(typed[i]) & 0xC0) != 0x80) prefixes.push_back(typed.substr(0, i));
    std::size_t kept = 0;
    for (auto _ : state) {
        for (const std::string& query : prefixes) {
            model.setQuery(query);
            kept += model.filtered().size();
        }
    }
    benchmark::DoNotOptimize(kept);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(prefixes.size()));
    state.counters["perKeystroke_ms"] = benchmark::Counter(
        static_cast<double>(state.iterations() * prefixes.size()) / 1000.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ThumbnailLoad(benchmark::State& state) {
    if (!madeFiles()) return state.SkipWithError("the pictures could not be made");
    for (auto _ : state) {
        ToolImage image = ToolImageIO::load(folder() / "photo.jpg", 88);
        if (!image || image->width != 88) return state.SkipWithError("no 88-pixel picture");
        benchmark::DoNotOptimize(image->data.data());
    }
}

void BM_VipsThumbnail(benchmark::State& state) {
    if (!madeFiles()) return state.SkipWithError("the pictures could not be made");
    for (auto _ : state) {
        vips::VImage image = vips::VImage::thumbnail((folder() / "photo.jpg").c_str(), 88);
        const void* pixels = image.copy_memory().data();
        benchmark::DoNotOptimize(pixels);
    }
}

void BM_VipsthumbnailProgram(benchmark::State& state) {
    if (!madeFiles()) return state.SkipWithError("the pictures could not be made");
    const fs::path out = folder() / "thumb.png";
    for (auto _ : state) {
        const int status = std::system(("vipsthumbnail '" + (folder() / "photo.jpg").string() + "' -s 88 -o '" +
                                        out.string() + "' >/dev/null 2>&1")
                                           .c_str());
        if (status != 0) return state.SkipWithError("vipsthumbnail failed or is not installed");
    }
}

struct Page {
    HistoryModel model;
    Kestrand::HistoryView* view = nullptr;
    Page() {
        KestBench::ensureApplication<QApplication>();
        model.setEntries(entries());
    }
    void open() {
        view = new Kestrand::HistoryView(model, false);
        view->resize(720, 640);
        view->show();
        view->repaint();
        QApplication::processEvents();
    }
    void close() {
        delete view;
        view = nullptr;
    }
};

// Runs the event loop until the thumbnails asked for so far were made.
void settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        bool waiting = false;
        for (const HistoryEntry& entry : entries())
            if (Kestrand::FileThumbnails::shared().waiting(QString::fromStdString(entry.outputs.front().path))) {
                waiting = true;
                break;
            }
        if (!waiting) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BM_PageFirstPaint(benchmark::State& state) {
    if (!madeFiles()) return state.SkipWithError("the pictures could not be made");
    Page page;
    for (auto _ : state) {
        page.open();
        state.PauseTiming();
        page.close();
        state.ResumeTiming();
    }
}

void BM_PageScroll(benchmark::State& state) {
    if (!madeFiles()) return state.SkipWithError("the pictures could not be made");
    Page page;
    page.open();
    QScrollBar* bar = page.view->list()->verticalScrollBar();
    int screens = 0;
    for (auto _ : state) {
        for (int at = 0; at <= bar->maximum(); at += bar->pageStep(), ++screens) {
            bar->setValue(at);
            page.view->list()->viewport()->repaint();
        }
        bar->setValue(0);
    }
    settle();
    state.counters["screens"] = screens / static_cast<double>(state.iterations());
    state.counters["cacheMiB"] =
        static_cast<double>(Kestrand::FileThumbnails::shared().cachedBytes()) / (1024.0 * 1024.0);
    page.close();
}

} // namespace

BENCHMARK(BM_FilteredPerKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VipsthumbnailProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond)->Iterations(3);
