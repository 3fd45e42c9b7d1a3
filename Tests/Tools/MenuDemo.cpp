// menu-demo: one sample menu in a window of its own, printing what the menu tells its owner,
// one line each, so that the window tests can drive it with xdotool and read what happened.
// Not installed.
//
//   menu-demo [--sample png|pdf|mov|docs] [--layout Radial|Dock|Honeycomb|Grid|Wings|Stack|Fan|Cross]
//             [--mode click|drag|preview] [--job ok|fail|long] [--print-points]
//
// Lines: "window <X id>", "point <id> <x> <y>" (with --print-points: each labelled entry's anchor
// in window coordinates, and the children's when a group opens), "choose <id>", "cancel",
// "edit <id>", "flip back|front", "hover <id>|-", "tooltip <text>", "group-open <n>",
// "group-closed", "complete success|failure", "handoff", "finished", "open-result".
// A choice without --job closes the menu; with one the ring follows a simulated job: ok fills
// over about a second and succeeds, fail ends in failure, long never ends and is handed off.
// In click and drag mode the program ends after a cancel or a finished menu; a preview menu
// resets itself for the next try.
#include "KestCore/MenuKit/Editor/SimulatedRun.hpp"
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;
using Kestrand::MenuSurfaceView;
using Mode = MenuSurfaceView::State::Mode;

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string number(double value) { return std::to_string(std::lround(value)); }

struct Options {
    std::string sample = "png";
    CursorLayout layout = CursorLayout::radial;
    Mode mode = Mode::click;
    std::optional<std::string> job;
    bool printPoints = false;
};

std::optional<Options> parse(const std::vector<std::string>& words, std::string& error) {
    Options options;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--print-points") {
            options.printPoints = true;
            continue;
        }
        if (w != "--sample" && w != "--layout" && w != "--mode" && w != "--job") {
            error = "unknown option " + w;
            return std::nullopt;
        }
        if (i + 1 >= words.size()) {
            error = w + " needs a value";
            return std::nullopt;
        }
        const std::string& value = words[++i];
        if (w == "--sample" && (value == "png" || value == "pdf" || value == "mov" || value == "docs")) {
            options.sample = value;
        } else if (w == "--layout" && KestCore::fromRawValue<CursorLayout>(value)) {
            options.layout = *KestCore::fromRawValue<CursorLayout>(value);
        } else if (w == "--mode" && (value == "click" || value == "drag" || value == "preview")) {
            options.mode = value == "click" ? Mode::click : value == "drag" ? Mode::drag : Mode::preview;
        } else if (w == "--job" && (value == "ok" || value == "fail" || value == "long")) {
            options.job = value;
        } else {
            error = "bad value for " + w + ": " + value;
            return std::nullopt;
        }
    }
    return options;
}

class DemoView final : public MenuSurfaceView {
public:
    DemoView(const Options& options, const MenuSamples::Sample& sample, QWidget* parent)
        : MenuSurfaceView(options.layout, sample.faces, MenuLook{}, sample.summary, options.mode, parent),
          printPoints_(options.printPoints) {}

    void printItemPoints() const {
        const auto& scene = state().scene();
        const auto& items = scene.arrangement->items();
        for (size_t i = 0; i < items.size() && i < scene.slices.size(); ++i)
            if (i < scene.itemPlacements.size() && scene.itemPlacements[i]) point(scene.slices[i].id, items[i].anchor);
    }

protected:
    void layoutChanged() override {
        const auto& scene = state().scene();
        const size_t children = scene.children.size();
        if (children == shownChildren_) return;
        shownChildren_ = children;
        if (children == 0) return say("group-closed");
        say("group-open " + std::to_string(children));
        if (!printPoints_) return;
        const auto& shapes = scene.arrangement->children();
        for (size_t i = 0; i < shapes.size() && i < children; ++i) point(scene.children[i].id, shapes[i].anchor);
    }

private:
    void point(const std::string& id, Point model) const {
        const Point at = state().toView(model);
        say("point " + id + " " + number(at.x) + " " + number(at.y));
    }

    bool printPoints_;
    size_t shownChildren_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr,
                     "menu-demo: %s\nusage: menu-demo [--sample png|pdf|mov|docs] [--layout Radial|…] "
                     "[--mode click|drag|preview] [--job ok|fail|long] [--print-points]\n",
                     error.c_str());
        return 2;
    }
    QApplication application(argc, argv);
    // Qt has set the process locale; numbers printed for the tests keep their points.
    std::setlocale(LC_NUMERIC, "C");
    const MenuSamples::Sample& sample = MenuSamples::byID(options->sample);
    // As the application does: shadows and fades only where a compositor blends the window.
    Kestrand::X11Session x11(QGuiApplication::platformName() == "xcb");
    Kestrand::PaneDrawing::setCompositorProbe([&x11] { return x11.compositorRunning(); });

    QWidget window;
    window.setWindowTitle("menu-demo");
    window.setFixedSize(520, 520);
    QPointer<DemoView> view = new DemoView(*options, sample, &window);
    view->setGeometry(0, 0, 520, 520);
    auto& state = view->state();
    const bool preview = options->mode == Mode::preview;
    QTimer job;

    // The program ends once the event loop turns, never inside the view's own handler.
    const auto finish = [&window, view] {
        if (view) view->dismiss();
        window.hide();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    // What the gallery does after a finished try: the same menu, as new.
    const auto reset = [view] {
        if (view) KestCore::MenuKit::resetAfterTry(view->state());
    };

    state.onChoose = [&, view](const MenuSlice& slice, const std::optional<MenuDrop>&) {
        say("choose " + slice.id);
        if (!options->job) return MenuChoiceOutcome::close;
        const std::string kind = *options->job;
        const double started = view->state().clock();
        job.disconnect();
        QObject::connect(&job, &QTimer::timeout, &job, [&job, view, kind, started] {
            if (!view) return job.stop();
            auto& s = view->state();
            if (!s.progress) return job.stop();
            const double elapsed = s.clock() - started;
            if (kind == "long") return s.setProgress(std::min(0.5, elapsed / 20));
            s.setProgress(std::min(1.0, elapsed));
            if (kind == "fail" && elapsed >= 0.5) {
                job.stop();
                say("complete failure");
                s.complete(false);
            } else if (kind == "ok" && elapsed >= 1.0) {
                job.stop();
                say("complete success");
                s.complete(true);
            }
        });
        job.start(50);
        return MenuChoiceOutcome::progress;
    };
    state.onCancel = [&] {
        say("cancel");
        if (!preview) finish();
    };
    state.onEdit = [](const MenuSlice& slice) { say("edit " + slice.id); };
    state.onOpenResult = [] { say("open-result"); };
    state.onHandOff = [] { say("handoff"); };
    state.onFlip = [](MenuFace face) { say(face == MenuFace::back ? "flip back" : "flip front"); };
    state.onFinished = [&] {
        say("finished");
        job.stop();
        // The frame step that reports the end still holds the ring; reset after it.
        if (preview) QTimer::singleShot(0, view, reset);
        else finish();
    };
    QString lastTip;
    state.onHover = [view, &lastTip](const std::optional<MenuSlice>& slice) {
        say("hover " + (slice ? slice->id : std::string("-")));
        if (view && view->toolTip() != lastTip) {
            lastTip = view->toolTip();
            if (!lastTip.isEmpty()) say("tooltip " + lastTip.toStdString());
        }
    };

    window.show();
    view->setFocus();
    say("window " + std::to_string(window.winId()));
    if (options->printPoints) view->printItemPoints();
    const int status = application.exec();
    Kestrand::PaneDrawing::setCompositorProbe(nullptr);
    return status;
}
