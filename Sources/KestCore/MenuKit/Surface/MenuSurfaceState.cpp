/*
 * Keeps a menu's faces, look and pointer, and turns pointer positions into a hit, an open group
 * and spring targets. A view point goes through toModel() to the group tracker, which may open or
 * close a group and so rebuild the scene, and only then to the arrangement's hit test. setHit()
 * turns the result into targets and tells the owner, while tick() moves the springs.
 * rebuildScene() replaces the scene as a whole, so an index or a reference into it holds only
 * until the next rebuild.
 */
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include "KestCore/MenuKit/Surface/MenuSceneBuilder.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceMotion.hpp"

#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Model/MenuColor.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace KestCore::MenuKit {

namespace {

// The unscaled view a state without a host is laid out in.
constexpr Size detachedSize{400, 400};

// A steady clock does not jump when the system time is set. Its zero point is arbitrary, so a
// stamp means something only next to another from the same clock.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Two cancelled results are equal whatever else they hold, while group 2 and group 3 differ.
bool MenuSurfaceState::Activation::operator==(const Activation& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::chosen:
    case Kind::disabled: return slice == other.slice;
    case Kind::group: return group == other.group;
    default: return true;
    }
}

std::string MenuSurfaceState::Activation::printed() const {
    switch (kind) {
    case Kind::chosen: return "chosen(" + (slice ? slice->id : std::string()) + ")";
    case Kind::disabled: return "disabled(" + (slice ? slice->id : std::string()) + ")";
    case Kind::group: return "group(" + std::to_string(group) + ")";
    case Kind::cancelled: return "cancelled";
    case Kind::nothing: break;
    }
    return "nothing";
}

// Members are initialised in the order of their declaration, so the fields are set before the
// builder receives *this. The first scene is built in the body, once motion_ exists too.
MenuSurfaceState::MenuSurfaceState(CursorLayout layout, MenuFaces faces, MenuLook look, std::string summary, Mode mode,
                                   std::shared_ptr<const MenuTextMeasuring> measurer, MenuSurfaceHost* host)
    : clock(steadySeconds), mode_(mode), layout_(layout), faces_(std::move(faces)), look_(std::move(look)),
      summary_(std::move(summary)), measurer_(std::move(measurer)), host_(host),
      scenes_(std::make_unique<MenuSceneBuilder>(*this)),
      motion_(std::make_unique<MenuSurfaceMotion>()) {
    rebuildScene();
}

// Defined here because the header only declares MenuSceneBuilder and MenuSurfaceMotion, and
// unique_ptr needs the complete types to delete them.
MenuSurfaceState::~MenuSurfaceState() = default;

// --- Hooks

const MenuFaces& MenuSurfaceState::faces() const { return faces_; }

// The base has no animation of its own, so this hook never keeps the frame loop running.
bool MenuSurfaceState::stepExtra(double) { return false; }

// Reads through the virtual faces(), so a subclass that overrides only that function gets its own
// lists laid out.
std::vector<MenuSlice> MenuSurfaceState::displaySlices() const {
    return face_ == MenuFace::back ? faces().back : faces().front;
}

std::vector<double> MenuSurfaceState::displayWeights(const std::vector<MenuSlice>& slices) const {
    return std::vector<double>(slices.size(), 1.0);
}

// --- Fields

void MenuSurfaceState::setFaces(MenuFaces faces) {
    // Compared before the move, which leaves `faces` without a dependable value. Equal lists keep
    // the scene, and with it the indices in use.
    const bool changed = faces.front != faces_.front || faces.back != faces_.back;
    faces_ = std::move(faces);
    if (changed) invalidateScene();
}

void MenuSurfaceState::setLook(MenuLook look) {
    if (look == look_) return;
    look_ = std::move(look);
    invalidateScene();
}

// A setting in the look wins both ways: an explicit false keeps the motion even when the desktop
// asks for less.
bool MenuSurfaceState::reduceMotion() const {
    if (look_.reduceMotion) return *look_.reduceMotion;
    return host_ && host_->systemReducesMotion();
}

// Sized by the longer face, so that a flip does not resize the ring: with 8 entries in front and 5
// behind, both faces use 8.
RingMetrics MenuSurfaceState::ringMetrics() const {
    const auto& all = faces();
    return look_.ringMetrics(layout_, std::max(all.front.size(), all.back.size()));
}

// An accent that cannot be parsed falls back to the default, and without a host the theme is
// light.
MenuTheme MenuSurfaceState::theme() const {
    return {host_ && host_->isDark(), MenuColor::fromHex(look_.accentHex).value_or(MenuTheme::defaultAccent)};
}

const std::vector<MenuSlice>& MenuSurfaceState::currentSlices() const { return faces_[face_]; }

// --- Geometry

Size MenuSurfaceState::bounds() const { return host_ ? host_->viewSize() : detachedSize; }

Rect MenuSurfaceState::envelope() const { return scenes_->envelope(); }

double MenuSurfaceState::fit() const {
    if (ringCenter) return 1;
    const Rect box = envelope();
    const Size view = bounds();
    // A view without height would scale the menu to nothing and make toModel divide by zero.
    if (box.isNull() || box.width() <= 0 || box.height() <= 0 || view.width <= 0 || view.height <= 0) return 1;
    // A 500 by 300 box in a 400 by 400 view gives the smallest of 1, 0.8 and 1.33, so the menu is
    // drawn at 0.8.
    return std::min({1.0, view.width / box.width(), view.height / box.height()});
}

Point MenuSurfaceState::origin() const {
    if (ringCenter) return *ringCenter;
    const Rect box = envelope();
    const Size view = bounds();
    const double k = fit();
    if (box.isNull()) return {view.width / 2, view.height / 2};
    // Centres the box, not the hub. With a view width of 400, a scale of 0.8 and a box middle at x
    // = 50, the origin lies at 160, which puts the box middle at 160 + 40 = 200.
    return {view.width / 2 - k * box.midX(), view.height / 2 - k * box.midY()};
}

// The exact inverse of toView(); a change to one needs the same change in the other. With the
// origin at 160 and a scale of 0.8, view x 200 becomes model x 50. fit() returns 1 or a positive
// ratio, so the division holds.
Point MenuSurfaceState::toModel(Point p) const {
    if (ringCenter) return {p.x - ringCenter->x, p.y - ringCenter->y};
    const Point o = origin();
    const double k = fit();
    return {(p.x - o.x) / k, (p.y - o.y) / k};
}

Point MenuSurfaceState::toView(Point p) const {
    if (ringCenter) return {ringCenter->x + p.x, ringCenter->y + p.y};
    const Point o = origin();
    const double k = fit();
    return {o.x + p.x * k, o.y + p.y * k};
}

// --- Scene

void MenuSurfaceState::invalidateScene() {
    // The labels must go before the rebuild, or the new scene could take up fits made for the old
    // texts or look. A mere change of the open group calls rebuildScene() alone and keeps them.
    scenes_->forgetLabels();
    rebuildScene();
    if (host_) host_->requestRedraw();
}

// Every scene change passes through here, which is what lets the generation number and the cleared
// flag expose stale accessible children. Passing a face lays that face out but does not change
// face_.
void MenuSurfaceState::rebuildScene(std::optional<MenuFace> face) {
    scene_ = scenes_->build(face.value_or(face_));
    ++sceneGeneration_;
    accessibilityCacheValid = false;
}

std::vector<bool> MenuSurfaceState::isGroupFlags() const {
    std::vector<bool> flags;
    flags.reserve(scene_.slices.size());
    for (const auto& slice : scene_.slices) flags.push_back(slice.children.has_value());
    return flags;
}

// Returns a copy, and nothing for the hub, for a point outside or for an index beyond the present
// lists, so a hit from an earlier scene cannot read past the end.
std::optional<MenuSlice> MenuSurfaceState::slice(const MenuHit& hit) const {
    const auto pick = [](const std::vector<MenuSlice>& list, int i) -> std::optional<MenuSlice> {
        if (i < 0 || i >= static_cast<int>(list.size())) return std::nullopt;
        return list[i];
    };
    if (auto i = hit.item()) return pick(scene_.slices, *i);
    if (auto i = hit.child()) return pick(scene_.children, *i);
    return std::nullopt;
}

std::optional<MenuSlice> MenuSurfaceState::hoveredSlice() const { return slice(hit_); }

// --- Hover

void MenuSurfaceState::pointerMoved(Point viewPoint) {
    // While the ring shows or the menu closes, even lastPointer_ stays as it was, so the hover
    // remains where the choice was made.
    if (progress || closingSince) return;
    lastPointer_ = viewPoint;
    focusedByKeyboard_ = false;
    updateHover(toModel(viewPoint), clock());
}

// The probe uses the scene the pointer is over now. If it changes the open group, the scene is
// rebuilt before the hit test, so the hit refers to the entries that will be drawn.
void MenuSurfaceState::updateHover(Point p, double now) {
    const auto before = tracker.open();
    tracker.update(scene_.arrangement->probe(p, isGroupFlags()), now);
    if (tracker.open() != before) groupChanged(before);
    setHit(scene_.arrangement->hit(p));
    // The dwell must fire even when the pointer comes to rest.
    if (tracker.pending()) startAnimating();
}

// The child springs belong to the previous group's indices and are dropped, while the item springs
// stay because the items are the same. An opened group is revealed from 0 to 1, or at once under
// reduced motion.
void MenuSurfaceState::groupChanged(std::optional<int>) {
    rebuildScene();
    childPops_.clear();
    if (scene_.arrangement->openGroup()) {
        childReveal_ = Spring(0, 520, 34);
        childReveal_.target = 1;
        if (reduceMotion()) childReveal_.snap();
    }
    startAnimating();
    if (host_) host_->layoutChanged();
}

void MenuSurfaceState::setHit(MenuHit h) {
    // Repeated moves over one entry end here, so onHover and the tooltip follow changes only.
    if (h == hit_) return;
    hit_ = h;
    const bool jump = reduceMotion();
    const auto open = scene_.arrangement->openGroup();
    // An existing spring is copied with its present state and gets only a new target, so an entry
    // left halfway turns back from where it is.
    const auto retarget = [jump](std::map<int, Spring>& springs, int i, double target) {
        auto found = springs.find(i);
        Spring spring = found != springs.end() ? found->second : Spring(0, 420, 26);
        spring.target = target;
        if (jump) spring.snap();
        springs[i] = spring;
    };
    // The open group's item stays partly raised while the pointer is elsewhere: with group 2 open
    // and the hit on item 4, item 4 goes to 1, item 2 to 0.45 and the rest to 0.
    for (int i = 0; i < static_cast<int>(scene_.slices.size()); ++i)
        retarget(pops_, i, h.item() == i ? 1.0 : open == i ? 0.45 : 0.0);
    for (int i = 0; i < static_cast<int>(scene_.children.size()); ++i)
        retarget(childPops_, i, h.child() == i ? 1.0 : 0.0);

    const auto under = slice(h);
    if (host_) {
        if (under && !under->enabled) host_->setToolTip(under->disabledReason.value_or(L10n::t("menu.hub.unavailable")));
        else host_->clearToolTip();
    }
    if (onHover) onHover(under);
    startAnimating();
    if (host_) host_->requestRedraw();
}

// In drag mode leaving the view changes nothing, so the last hover and pointer remain. In the
// other modes the scene is brought in line with the tracker before setHit(), which reads the open
// group from the scene.
void MenuSurfaceState::pointerExited() {
    if (progress || mode_ == Mode::drag) return;
    lastPointer_.reset();
    tracker.update(GroupProbe::outside(), clock());
    if (tracker.open() != scene_.arrangement->openGroup()) rebuildScene();
    setHit(MenuHit::outside());
}

// --- Summary

std::string MenuSurfaceState::summary(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    const auto count = static_cast<int>(paths.size());
    // Only a lone folder is named as one. Among several paths a trailing slash yields no
    // extension, so the text becomes a plain file count.
    if (paths.size() == 1 && paths.front().ends_with('/')) return L10n::t("menu.summary.folder");
    std::optional<std::string> common;
    // Case is levelled first: a.png and b.PNG agree on "PNG" with a count of 2. Adding c.jpg
    // empties `common` and ends the loop, which leads to the neutral text, as do files without an
    // extension. The list is not empty here, so `common` is set after the loop.
    for (const auto& path : paths) {
        auto extension = std::filesystem::path(path).extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        const auto upper = Unicode::uppercase(extension);
        if (!common) common = upper;
        if (upper != *common) {
            common = std::string();
            break;
        }
    }
    if (!common->empty()) return L10n::t("menu.summary.kind", *common, count);
    return L10n::t("menu.summary.files", count);
}

// --- The parts

std::optional<double> MenuSurfaceState::presentedAt() const { return motion_->presentedAt; }
bool MenuSurfaceState::appearArmed() const { return motion_->appearArmed; }
// This accessor and the next return references into motion_, so what they show changes with later
// frames; copy the value to keep it.
const std::optional<MenuSurfaceState::Shake>& MenuSurfaceState::shake() const { return motion_->shake; }
const std::optional<MenuSurfaceState::Flip>& MenuSurfaceState::flipState() const { return motion_->flipState; }
bool MenuSurfaceState::isAnimating() const { return motion_->animating; }

std::string MenuSurfaceState::DropResult::trace() const { return "menu performDrag result=" + activation.printed(); }

// --- Modes

bool MenuSurfaceState::acceptsDrops(Mode mode) { return mode == Mode::drag; }
bool MenuSurfaceState::acceptsFocus(Mode mode) { return mode != Mode::drag; }
bool MenuSurfaceState::tracksPointer(Mode mode) { return mode != Mode::drag; }
// Click and preview take a press and its release. Drag mode chooses by a drop instead, and the
// editor does neither.
bool MenuSurfaceState::focusesOnPress(Mode mode) { return mode == Mode::click || mode == Mode::preview; }
bool MenuSurfaceState::activatesOnMouseUp(Mode mode) { return mode == Mode::click || mode == Mode::preview; }
bool MenuSurfaceState::editsOnSecondaryClick(Mode mode) { return mode != Mode::drag; }
bool MenuSurfaceState::wheelFlips(Mode mode) { return mode != Mode::editor; }
// In drag mode activate() leaves groups alone, so there they open through the hover dwell.
bool MenuSurfaceState::togglesGroups(Mode mode) { return mode != Mode::drag; }

} // namespace KestCore::MenuKit
