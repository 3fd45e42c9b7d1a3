// What the command palette costs with 300 actions listed (no files on the desk, every one
// available):
// - PaletteFirstShow: the actions listed, the view made, shown and painted once in a
//   458 × 398 window; goal under 50 ms.
// - PaletteFilterKeystroke: one keystroke in the search field ("p", "pd", "pdf", "pd", …): the
//   query folded and matched against the 300 search texts, the list laid out again and
//   painted; goal under 2 ms.
// - PaletteFilterModel: the same keystrokes on the model alone.
// Run: cmake --build --preset release --target bench-PaletteBench && build/bench-PaletteBench
#include "Kestrand/Shell/CommandMenu.hpp"

#include "KestCore/Desk/CommandMenuModel.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

using namespace KestCore;

namespace {

const std::vector<Recipe>& catalogue() {
    static const std::vector<Recipe> recipes = [] {
        const char* groups[] = {"PDF", "이미지", "문서", "압축", "미디어", "데이터"};
        const char* kinds[] = {"pdf", "png", "jpg", "docx", "zip", "mp4", "csv"};
        std::vector<Recipe> made;
        for (int n = 0; n < 300; ++n) {
            Recipe recipe;
            recipe.id = std::string(kinds[n % 7]) + "-step-" + std::to_string(n);
            recipe.name = std::string(kinds[(n + 3) % 7]) + "로 바꾸기 " + std::to_string(n);
            recipe.group = groups[n % 6];
            made.push_back(std::move(recipe));
        }
        return made;
    }();
    return recipes;
}

std::vector<DropAction> listed() {
    return CommandMenuModel::actionsFor({}, {}, catalogue(), [](const Recipe&) { return true; });
}

const char* keystrokes[] = {"p", "pd", "pdf", "pd", "p", ""};

} // namespace

static void PaletteFirstShow(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    for (auto _ : state) {
        QWidget window;
        window.resize(458, 398);
        auto* menu = new Kestrand::CommandMenu(&window, listed(), {}, [](const DropAction&) {}, [] {});
        window.show();
        const QImage painted = window.grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
        benchmark::DoNotOptimize(menu);
    }
}
BENCHMARK(PaletteFirstShow)->Unit(benchmark::kMillisecond);

static void PaletteFilterKeystroke(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    QWidget window;
    window.resize(458, 398);
    auto* menu = new Kestrand::CommandMenu(&window, listed(), {}, [](const DropAction&) {}, [] {});
    window.show();
    window.grab();
    std::size_t next = 0;
    for (auto _ : state) {
        menu->field()->setText(QString::fromLatin1(keystrokes[next++ % std::size(keystrokes)]));
        const QImage painted = window.grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
}
BENCHMARK(PaletteFilterKeystroke)->Unit(benchmark::kMicrosecond);

static void PaletteFilterModel(benchmark::State& state) {
    CommandMenuModel model(listed());
    std::size_t next = 0;
    for (auto _ : state) {
        model.setQuery(keystrokes[next++ % std::size(keystrokes)]);
        benchmark::DoNotOptimize(model.matches().data());
    }
}
BENCHMARK(PaletteFilterModel)->Unit(benchmark::kMicrosecond);
