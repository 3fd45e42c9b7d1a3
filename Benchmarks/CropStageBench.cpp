// What the crop canvas costs:
// - CropOverlay/0 and /1: a whole 1400 × 900 stage painted: the picture with the overlay
//   (dimming, outline, thirds, handles or corners, size label), rectangle and perspective
//   mode; goal under 2 ms.
// - CropDragStep: one pointer-drag update of the model and the stage's repaint of what it
//   moved at 1400 × 900 (paintsPerStep tells that each step painted); goal under 8 ms.
// - CropDisplayLoad/0 and /1: the display copy of a 50-megapixel JPEG (longer side 2200)
//   against decoding it whole, as the model's loader reads it.
// Run: cmake --build --preset release --target bench-CropStageBench && build/bench-CropStageBench
#include "Kestrand/Tools/Crop/CropStage.hpp"

#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/ToolKit/Crop/CropModel.hpp"
#include "KestCore/ToolKit/Framework/ToolFit.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace K = KestCore;

K::CropModel::Loaded picture(const fs::path&, bool, int) {
    auto buffer = std::make_shared<K::VisualKit::PixelBuffer>();
    buffer->width = 2200;
    buffer->height = 1650;
    buffer->data.resize(std::size_t(buffer->width) * buffer->height * 4);
    for (std::size_t i = 0; i < buffer->data.size(); ++i) buffer->data[i] = (i % 4 == 3) ? 255 : std::uint8_t(i * 7);
    return {buffer, {4000, 3000}, 1};
}

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

std::shared_ptr<K::CropModel> loadedModel() {
    auto queue = std::make_shared<K::ManualMainQueue>();
    auto model = K::CropModel::make(queue, picture, [](std::function<void()> work) { work(); });
    model->load("photo.jpg", false);
    queue->runPending();
    return model;
}

void CropOverlay(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    auto model = loadedModel();
    model->setPerspective(state.range(0) == 1);
    QImage canvas(1400, 900, QImage::Format_ARGB32_Premultiplied);
    const K::Rect f = K::toolFit(model->size(), {1400, 900}, Kestrand::CropStage::inset);
    const auto backdrop = Kestrand::CropStage::makeBackdrop(
        Kestrand::ToolImages::toQImage(model->display()),
        QSize(int(std::lround(f.width())), int(std::lround(f.height()))), 1);
    for (auto _ : state) {
        QPainter painter(&canvas);
        Kestrand::CropStage::paint(painter, *model, canvas.size(), backdrop, QRegion(canvas.rect()));
    }
}
BENCHMARK(CropOverlay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CropDragStep(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    auto model = loadedModel();
    Kestrand::CropStage stage(model);
    stage.setAttribute(Qt::WA_DontShowOnScreen);
    stage.resize(1400, 900);
    stage.show();
    QApplication::processEvents();
    const QRectF f = stage.fitted();
    const K::Point start{f.center().x(), f.center().y()};
    PaintCounter painted;
    stage.installEventFilter(&painted);
    int step = 0;
    for (auto _ : state) {
        const double dx = (step++ % 40) - 20;
        model->dragChanged(start, {start.x + dx, start.y + dx / 2});
        // The stage asks for what the step moved; the paint runs as the event loop would run it.
        QCoreApplication::sendPostedEvents(&stage, QEvent::UpdateRequest);
    }
    state.counters["paintsPerStep"] = double(painted.count) / double(state.iterations());
    model->drag.reset();
}
BENCHMARK(CropDragStep)->Unit(benchmark::kMillisecond);

const fs::path& bigPhoto() {
    static const fs::path path = [] {
        K::ImageLayer::start();
        const fs::path folder = "/tmp/kest-bench-crop";
        fs::create_directories(folder);
        const fs::path p = folder / "photo-8660x5773.jpg";
        if (!fs::exists(p)) {
            vips::VImage xy = vips::VImage::xyz(8660, 5773);
            vips::VImage noise = vips::VImage::gaussnoise(8660, 5773) * 0.5;
            vips::VImage::bandjoin({xy[0] / 34 + noise, xy[1] / 23 + noise, (xy[0] + xy[1]) / 57})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .jpegsave(p.c_str(), vips::VImage::option()->set("Q", 90));
        }
        return p;
    }();
    return path;
}

void CropDisplayLoad(benchmark::State& state) {
    const fs::path& file = bigPhoto();
    const bool whole = state.range(0) == 1;
    for (auto _ : state) {
        const auto image = whole ? K::ToolImageIO::load(file) : K::ToolImageIO::load(file, 2200);
        benchmark::DoNotOptimize(image);
        if (!image) state.SkipWithError("not decoded");
    }
}
BENCHMARK(CropDisplayLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
