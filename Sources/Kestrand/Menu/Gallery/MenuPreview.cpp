/*
 * Runs a menu surface through a pretend conversion on a timer. A chosen slice reports its label
 * and begins the run, which hands its tick function to the timer and finds the surface's state
 * through a guarded pointer. The end of the run or a cancel queues a reset for the next try.
 */
#include "Kestrand/Menu/Gallery/MenuPreview.hpp"

#include "KestCore/SystemKit/Settings/GalleryModel.hpp"

namespace Kestrand {

using KestCore::MenuKit::MenuChoiceOutcome;
using KestCore::MenuKit::MenuSlice;
using KestCore::MenuKit::SimulatedRun;

namespace {

std::vector<std::string> paths(const KestCore::MenuKit::MenuSamples::Sample& sample) {
    std::vector<std::string> out;
    out.reserve(sample.files.size());
    for (const auto& file : sample.files) out.push_back(file.string());
    return out;
}

} // namespace

MenuPreview::MenuPreview(KestCore::MenuKit::CursorLayout layout, const KestCore::MenuKit::MenuSamples::Sample& sample,
                         KestCore::MenuKit::MenuLook look, std::function<void(const std::string&)> chose,
                         QWidget* parent)
    : QWidget(parent), layout_(layout), sampleID_(sample.id), chose_(std::move(chose)),
      run_(SimulatedRun::Ticker{[this](std::function<void()> tick) {
                                    // The tick is stored before the timer starts, so the first
                                    // timeout already has it to call.
                                    tick_ = std::move(tick);
                                    timer_.start(SimulatedRun::intervalMilliseconds);
                                },
                                [this] { timer_.stop(); }},
           [this]() -> KestCore::MenuKit::MenuSurfaceState* { return surface_ ? &surface_->state() : nullptr; }) {
    // Qt's timers keep firing in the nested loops of a drag or a scroll.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        if (tick_) tick_();
    });

    // Created without a parent: the host adopts the surface, and the preview adopts the host.
    auto* surface = new MenuSurfaceView(layout, sample.faces, std::move(look),
                                        KestCore::MenuKit::MenuSurfaceState::summary(paths(sample)),
                                        KestCore::MenuKit::MenuSurfaceState::Mode::preview);
    surface_ = surface;
    auto& state = surface->state();
    state.autoHandOffAfter.reset();
    state.onChoose = [this](const MenuSlice& slice, const auto&) {
        if (chose_) chose_(slice.label);
        run_.begin();
        return MenuChoiceOutcome::progress;
    };
    // The frame step that reports the end still holds the ring: the reset comes after it.
    state.onFinished = [this] { QTimer::singleShot(0, this, [this] { reset(); }); };
    // With `this` as context, a queued reset is dropped if the preview is destroyed first.
    state.onCancel = [this] { QTimer::singleShot(0, this, [this] { reset(); }); };
    state.onOpenResult = [this] {
        if (chose_) chose_(std::string(KestCore::GalleryModel::openResult));
    };
    host_ = new Host(surface);
    host_->setParent(this);
    host_->setGeometry(rect());
}

// Qt deletes child widgets in the base destructor, after the members here are gone. The surface
// would therefore outlive the run, timer and callbacks it refers to, so both animations stop now.
MenuPreview::~MenuPreview() {
    run_.stop();
    if (surface_) surface_->state().stopAnimating();
}

void MenuPreview::setLook(KestCore::MenuKit::MenuLook look) {
    if (!surface_) return;
    surface_->state().setLook(std::move(look));
    surface_->update();
}

void MenuPreview::reset() {
    if (!surface_) return;
    KestCore::MenuKit::resetAfterTry(surface_->state());
    surface_->update();
}

// Resizing the host is enough, since its own resize handler passes the size on to the surface.
void MenuPreview::resizeEvent(QResizeEvent*) {
    if (host_) host_->setGeometry(rect());
}

} // namespace Kestrand
