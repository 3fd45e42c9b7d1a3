// The rename window over 1,000 real files on tmpfs (/dev/shm): one keystroke in the
// pattern field until the preview has been painted again (the plan stored, every row
// made anew, the counts and the visible rows drawn); goal 16 ms. Offscreen.
// Run: cmake --build --preset release --target bench-RenameWindowBench && QT_QPA_PLATFORM=offscreen build/bench-RenameWindowBench
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Rename/RenamePreviewList.hpp"
#include "Kestrand/Tools/Rename/RenameToolView.hpp"

#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace K = KestCore;

void type(QWidget& field, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&field, &release);
}

void RenameWindowKeystroke(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    std::string pattern = "/dev/shm/rename-window-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path folder = pattern;
    std::vector<fs::path> files;
    for (int i = 0; i < state.range(0); ++i) {
        files.push_back(folder / ("Vacation Photo [" + std::to_string(i) + "] 사본.JPG"));
        ::close(::open(files.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    }
    {
        auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::rename, files);
        Kestrand::RenameToolView view(context);
        view.resize(1100, 720);
        view.show();
        QApplication::processEvents();
        view.editor()->setPlan(K::RenamePlan::recipes()[0].plan);
        QLineEdit& field = *view.patternField();
        field.setFocus();
        field.end(false);
        bool add = true;
        for (auto _ : state) {
            if (add) type(field, Qt::Key_X, QStringLiteral("x"));
            else type(field, Qt::Key_Backspace, {});
            add = !add;
            view.preview()->doItemsLayout(); // what the list's delayed layout would run before the paint
            view.preview()->viewport()->repaint();
        }
        if (view.preview()->rows().size() != files.size()) state.SkipWithError("the preview lost rows");
    }
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(RenameWindowKeystroke)->Arg(1000)->Unit(benchmark::kMillisecond);
