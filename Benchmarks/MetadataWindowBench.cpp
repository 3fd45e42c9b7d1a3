// The metadata window over a photo of 1,000 fields (fed to the editor as read, across four
// groups), opened through the launcher: one keystroke in the search field, and one in a
// field's value, each until the window has been painted again (the document filtered, the
// groups' rows laid out or refreshed, the visible part drawn); goal 16 ms. The first
// showing of the list (every row made) is measured alongside. Offscreen.
// Run: cmake --build --preset release --target bench-MetadataWindowBench && build/bench-MetadataWindowBench
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/Metadata/MetadataFieldList.hpp"
#include "Kestrand/Tools/Metadata/MetadataRow.hpp"
#include "Kestrand/Tools/Metadata/MetadataToolView.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

namespace K = KestCore;
using Kestrand::MetadataToolView;

void type(QWidget& field, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &release);
}

std::vector<K::MetadataField> thousandFields() {
    constexpr K::MetadataGroup groups[] = {K::MetadataGroup::exif, K::MetadataGroup::gps, K::MetadataGroup::tiff,
                                           K::MetadataGroup::iptc};
    std::vector<K::MetadataField> fields;
    for (int i = 0; i < 1000; ++i)
        fields.push_back({groups[i % 4], "Key" + std::to_string(1000 + i), "value " + std::to_string(i)});
    return fields;
}

struct Window {
    Kestrand::ToolWindowController* window = nullptr;
    MetadataToolView* view = nullptr;
};

Window open() {
    KestBench::ensureApplication<QApplication>();
    static bool ready = [] {
        K::MainQueue::install(std::make_shared<Kestrand::QtMainQueue>(qApp));
        Kestrand::ToolLauncher::registerView(K::ToolWindowKind::metadata, [](const std::shared_ptr<K::ToolContext>& c) {
            K::MetadataEditor::Services services;
            services.read = [](const std::filesystem::path&) {
                K::MetadataEditor::Loaded loaded;
                loaded.fields = thousandFields();
                loaded.writable = true;
                return loaded;
            };
            return new MetadataToolView(c, K::MetadataEditor::make(std::move(services)));
        });
        return true;
    }();
    (void)ready;
    Window w;
    w.window = Kestrand::ToolLauncher::open(K::ToolWindowKind::metadata, {"/nowhere/photo.jpg"}, std::nullopt,
                                           std::nullopt, {});
    w.window->resize(880, 660);
    for (QWidget* child : w.window->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<MetadataToolView*>(child)) w.view = found;
    return w;
}

void close(Window& w) {
    w.view->context()->hasUnsavedChanges = [] { return false; };
    w.window->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool listed(const MetadataToolView& view) { return !view.fieldList()->rows(K::MetadataGroup::exif).empty(); }

void MetadataWindowFirstList(benchmark::State& state) {
    for (auto _ : state) {
        Window w = open();
        while (!listed(*w.view)) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        w.window->repaint();
        state.PauseTiming();
        close(w);
        state.ResumeTiming();
    }
}
BENCHMARK(MetadataWindowFirstList)->Unit(benchmark::kMillisecond)->Iterations(5);

// Typing "7" and taking it back in turn: 1,000 rows, then the 271 whose key or value holds a 7.
void MetadataWindowSearchKeystroke(benchmark::State& state) {
    Window w = open();
    while (!listed(*w.view)) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    w.window->repaint();
    QLineEdit& field = *w.view->searchField();
    field.setFocus();
    bool typed = false;
    for (auto _ : state) {
        if (typed) type(field, Qt::Key_Backspace, {});
        else type(field, Qt::Key_7, QStringLiteral("7"));
        typed = !typed;
        w.window->repaint();
    }
    if (w.view->editor()->query() != (typed ? "7" : "")) state.SkipWithError("the search did not follow the keys");
    close(w);
}
BENCHMARK(MetadataWindowSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

// Typing into the first row's value: one live edit of the document, every row refreshed.
void MetadataWindowFieldKeystroke(benchmark::State& state) {
    Window w = open();
    while (!listed(*w.view)) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    w.window->repaint();
    QLineEdit& field = *w.view->fieldList()->rows(K::MetadataGroup::exif).front()->editor();
    field.setFocus();
    field.end(false);
    for (auto _ : state) {
        type(field, Qt::Key_A, QStringLiteral("a"));
        w.window->repaint();
    }
    if (w.view->editor()->doc().fields == w.view->editor()->doc().original) state.SkipWithError("no edit arrived");
    close(w);
}
BENCHMARK(MetadataWindowFieldKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
