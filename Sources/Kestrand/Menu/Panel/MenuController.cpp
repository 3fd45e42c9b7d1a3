/*
 * Turns a menu choice into a kernel job and carries that job's state back to the ring. present
 * gathers layout, faces and look for the panel, whose callbacks lead back into choose and
 * revealActiveResult. choose records the started job in activeJob_, which finished and pollTick
 * compare with their own job before they touch the ring. Progress is polled from the kernel's job
 * list, while the end of a job arrives through the callback given to run.
 */
#include "Kestrand/Menu/Panel/MenuController.hpp"

#include "Kestrand/Kernel/DonutEditorBridge.hpp"
#include "Kestrand/Kernel/MenuPresenting.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"

#include <QPointer>

#include <algorithm>

namespace Kestrand {

using namespace KestCore;
using MenuKit::MenuSlice;

MenuController::MenuController(std::shared_ptr<AppKernel> kernel, InterfaceSettings& settings, X11Session* x11,
                               SessionKind session, QObject* parent)
    : QObject(parent), panel_(x11, session), kernel_(std::move(kernel)), settings_(settings) {
    savedLook = [] { return DonutEditorBridge::savedLook(); };
    reveal = [](const Files& files) { DesktopOpen::revealInBackground(files); };
    poll_.setInterval(pollMilliseconds);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { pollTick(); });
    QPointer<MenuController> self(this);
    panel_.onChoose = [self](const MenuSlice& slice, const MenuPanel::Files& files) {
        return self ? self->choose(slice, files) : MenuPanel::Outcome::ignore;
    };
    panel_.onHandOff = [] {};
    panel_.onClose = [self] {
        if (self) self->activeJob_.reset();
    };
    panel_.onOpenResult = [self] {
        if (self) self->revealActiveResult();
    };
}

// panel_ is declared first and so destroyed last, after activeJob_, while the QPointers in its
// callbacks still see this object until ~QObject runs. Clearing the callbacks here keeps the
// panel's own teardown from reaching members that are already gone.
MenuController::~MenuController() {
    panel_.onChoose = nullptr;
    panel_.onClose = nullptr;
    panel_.onOpenResult = nullptr;
}

std::optional<std::filesystem::path> MenuController::commonRoot(const Files& files) { return commonParent(files); }

void MenuController::present(const Files& files, QPoint at, MenuPanel::Mode mode, QScreen* screen, bool back) {
    // A drag gesture opens the menu before any file is known: they come with the drop.
    if (files.empty() && mode != MenuPanel::Mode::drag) return;
    const InterfaceConfig& config = settings_.config();
    // The first file alone picks the layout, even in a mixed selection. A drag that has no files
    // yet asks with nullopt.
    const MenuKit::CursorLayout layout =
        settings_.layout(files.empty() ? std::nullopt : std::optional<std::filesystem::path>(files.front()));
    MenuKit::MenuFaces faces = gridCut(kernel_->menuFaces(files), layout, config.gridCols, config.gridRows);
    const MenuKit::MenuLook look = lookInUse(savedLook ? savedLook() : std::nullopt, config);
    // A request for the back is dropped when the back has no entries. It is worked out here
    // because faces is moved into the panel below.
    const bool flip = back && !faces.back.empty();
    MenuPanel::Files names;
    names.reserve(files.size());
    for (const auto& file : files) names.push_back(file.string());
    panel_.present(layout, std::move(faces), look, std::move(names), at, mode, screen);
    // The panel has built a new view by now, so the flip has to follow present to reach it.
    if (flip)
        if (MenuSurfaceView* view = panel_.view()) view->state().flip();
}

MenuPanel::Outcome MenuController::choose(const MenuSlice& slice, const MenuPanel::Files& names) {
    if (!slice.enabled || slice.children) return MenuPanel::Outcome::ignore;
    // The slice's id doubles as the preset's id, so an id the library doesn't know starts no job.
    const std::optional<Preset> preset = kernel_->library()->library().preset(slice.id);
    if (!preset) return MenuPanel::Outcome::ignore;
    InteractionLog::event([&] { return "menu choose " + slice.id + " files=" + std::to_string(names.size()); });
    Files files(names.begin(), names.end());
    QPointer<MenuController> self(this);
    const std::optional<JobID> job =
        kernel_->run(preset->id, files, commonRoot(files), [self](const JobSnapshot& done) {
            if (self) self->finished(done);
            else
                InteractionLog::event(
                    [&] { return "menu job finished " + std::string(rawValue(done.state)) + " active=false"; });
        });
    if (!job) return MenuPanel::Outcome::close;
    // activeJob_ must be set before observe, whose first tick stops at once if the two ids differ.
    activeJob_ = *job;
    observe(*job);
    return MenuPanel::Outcome::progress;
}

void MenuController::finished(const JobSnapshot& job) {
    const bool active = activeJob_ && *activeJob_ == job.id;
    InteractionLog::event([&] {
        return "menu job finished " + std::string(rawValue(job.state)) + " active=" + (active ? "true" : "false");
    });
    // Jobs whose id isn't the active one, such as one whose menu has closed with notice, end
    // without touching the ring.
    if (!active) return;
    if (MenuSurfaceView* view = panel_.view()) view->state().complete(job.state == JobState::completed);
}

void MenuController::observe(const JobID& id) {
    observed_ = id;
    // One tick runs at once instead of after the first 80 ms. If it finds the job already
    // finished, the timer still starts, and its next tick stops it.
    pollTick();
    if (activeJob_ && *activeJob_ == observed_) poll_.start();
}

void MenuController::pollTick() {
    const auto stop = [this] { poll_.stop(); };
    if (!activeJob_ || *activeJob_ != observed_) return stop();
    const auto& jobs = kernel_->jobs();
    auto job =
        std::find_if(jobs.begin(), jobs.end(), [&](const JobSnapshot& listed) { return listed.id == observed_; });
    if (job == jobs.end() || isFinished(job->state)) return stop();
    MenuSurfaceView* view = panel_.view();
    // A missing view only skips this tick. The timer goes on until the job finishes, leaves the
    // list or is no longer the active one.
    if (!view) return;
    auto& state = view->state();
    // The state keeps the ring monotone and at most full, and ignores it once completed.
    if (state.progress && !state.progress->timeline.completedAt) state.setProgress(job->progress());
}

void MenuController::revealActiveResult() {
    if (!activeJob_) return;
    const auto& jobs = kernel_->jobs();
    auto job =
        std::find_if(jobs.begin(), jobs.end(), [&](const JobSnapshot& listed) { return listed.id == *activeJob_; });
    // The outputs are read from the kernel's list at the time of the click, so a job no longer
    // listed reveals nothing.
    if (job == jobs.end()) return;
    const Files outputs = job->outputs();
    if (!outputs.empty() && reveal) reveal(outputs);
}

} // namespace Kestrand
