#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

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

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isRing(CursorLayout layout) { return !MenuArrangements::tileKind(layout).has_value(); }

std::optional<int> gridColumns(CursorLayout layout, const MenuLook& look) {
    if (layout != CursorLayout::grid || !look.gridColumns) return std::nullopt;
    return static_cast<int>(*look.gridColumns);
}

// One joined text per list; ids are joined by a byte no id holds in practice.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        out += part;
        out += '\x1f';
    }
    return out;
}

// The label's room less what the group mark takes.
LabelZone groupZone(CursorLayout layout, LabelZone zone) {
    if (auto* sector = std::get_if<LabelSector>(&zone.area)) {
        if (isRing(layout)) sector->outer -= 13;
        return zone;
    }
    if (auto* rect = std::get_if<Rect>(&zone.area)) {
        switch (layout) {
        case CursorLayout::dock:
        case CursorLayout::honeycomb: rect->size.height -= 8; break;
        case CursorLayout::wings:
        case CursorLayout::stack: rect->size.width -= 18; break;
        case CursorLayout::grid:
            rect->origin.y += 8;
            rect->size.height -= 8;
            break;
        default: break;
        }
    }
    return zone;
}

} // namespace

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

MenuSurfaceState::MenuSurfaceState(CursorLayout layout, MenuFaces faces, MenuLook look, std::string summary, Mode mode,
                                   std::shared_ptr<const MenuTextMeasuring> measurer, MenuSurfaceHost* host)
    : clock(steadySeconds), mode_(mode), layout_(layout), faces_(std::move(faces)), look_(std::move(look)),
      summary_(std::move(summary)), measurer_(std::move(measurer)), host_(host) {
    rebuildScene();
}

MenuSurfaceState::~MenuSurfaceState() = default;

// --- Hooks

const MenuFaces& MenuSurfaceState::faces() const { return faces_; }

bool MenuSurfaceState::stepExtra(double) { return false; }

std::vector<MenuSlice> MenuSurfaceState::displaySlices() const {
    return face_ == MenuFace::back ? faces().back : faces().front;
}

std::vector<double> MenuSurfaceState::displayWeights(const std::vector<MenuSlice>& slices) const {
    return std::vector<double>(slices.size(), 1.0);
}

// --- Fields

void MenuSurfaceState::setFaces(MenuFaces faces) {
    const bool changed = faces.front != faces_.front || faces.back != faces_.back;
    faces_ = std::move(faces);
    if (changed) invalidateScene();
}

void MenuSurfaceState::setLook(MenuLook look) {
    if (look == look_) return;
    look_ = std::move(look);
    invalidateScene();
}

bool MenuSurfaceState::reduceMotion() const {
    if (look_.reduceMotion) return *look_.reduceMotion;
    return host_ && host_->systemReducesMotion();
}

RingMetrics MenuSurfaceState::ringMetrics() const {
    const auto& all = faces();
    return look_.ringMetrics(layout_, std::max(all.front.size(), all.back.size()));
}

MenuTheme MenuSurfaceState::theme() const {
    return {host_ && host_->isDark(), MenuColor::fromHex(look_.accentHex).value_or(MenuTheme::defaultAccent)};
}

const std::vector<MenuSlice>& MenuSurfaceState::currentSlices() const { return faces_[face_]; }

// --- Geometry

Size MenuSurfaceState::bounds() const { return host_ ? host_->viewSize() : detachedSize; }

Rect MenuSurfaceState::envelope() const {
    if (envelope_) return *envelope_;
    const auto ring = ringMetrics();
    const auto& all = faces();
    Rect box = Rect::null();
    for (const auto* list : {&all.front, &all.back}) {
        if (list == &all.back && list->empty()) continue;
        std::map<int, int> groups;
        for (std::size_t i = 0; i < list->size(); ++i)
            if (const auto& children = (*list)[i].children)
                groups[static_cast<int>(i)] = static_cast<int>(children->size());
        const int count = std::max<int>(1, static_cast<int>(list->size()));
        box = box.united(
            MenuArrangements::envelope(layout_, count, groups, ring, look_.tileScale, gridColumns(layout_, look_)));
    }
    const double margin = ring.popOut + 26;
    envelope_ = box.inset(-margin, -margin);
    return *envelope_;
}

double MenuSurfaceState::fit() const {
    if (ringCenter) return 1;
    const Rect box = envelope();
    const Size view = bounds();
    // A view without height would scale the menu to nothing and make toModel divide by zero.
    if (box.isNull() || box.width() <= 0 || box.height() <= 0 || view.width <= 0 || view.height <= 0) return 1;
    return std::min({1.0, view.width / box.width(), view.height / box.height()});
}

Point MenuSurfaceState::origin() const {
    if (ringCenter) return *ringCenter;
    const Rect box = envelope();
    const Size view = bounds();
    const double k = fit();
    if (box.isNull()) return {view.width / 2, view.height / 2};
    return {view.width / 2 - k * box.midX(), view.height / 2 - k * box.midY()};
}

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
    labelCache_.clear();
    rebuildScene();
    if (host_) host_->requestRedraw();
}

void MenuSurfaceState::rebuildScene(std::optional<MenuFace> face) {
    envelope_.reset();
    const MenuFace shown = face.value_or(face_);
    auto slices = displaySlices();
    auto weights = displayWeights(slices);
    weights.resize(slices.size(), 1.0);

    std::optional<int> openGroup;
    std::vector<MenuSlice> children;
    if (const auto open = tracker.open()) {
        const int i = *open;
        if (i >= 0 && i < static_cast<int>(slices.size()) && slices[i].children && !slices[i].children->empty()) {
            openGroup = i;
            children = *slices[i].children;
        } else {
            // A group that no longer fits the slices closes without a word.
            tracker.close();
        }
    }

    const auto ring = ringMetrics();
    const auto columns = gridColumns(layout_, look_);
    const int childCount = static_cast<int>(children.size());
    std::shared_ptr<const MenuArrangement> arrangement =
        MenuArrangements::make(layout_, weights, ring, look_.tileScale, openGroup, childCount, columns);

    // Labels are fitted where the slices will settle, so fading weights do not refit per frame.
    std::vector<double> settled(weights.size());
    std::transform(weights.begin(), weights.end(), settled.begin(), [](double w) { return w > 0.5 ? 1.0 : 0.0; });
    std::shared_ptr<const MenuArrangement> settledArrangement = arrangement;
    if (settled != weights)
        settledArrangement =
            MenuArrangements::make(layout_, settled, ring, look_.tileScale, openGroup, childCount, columns);
    const auto& shapes = settledArrangement->items();

    std::vector<int> labelled;
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (settled[i] > 0 && slices[i].id != MenuSlice::placeholderID) labelled.push_back(static_cast<int>(i));

    std::vector<MenuSlice> labelledSlices;
    std::vector<MenuShape> labelledShapes;
    std::vector<std::string> ids;
    for (int i : labelled) {
        if (i >= static_cast<int>(shapes.size())) break;
        labelledSlices.push_back(slices[i]);
        labelledShapes.push_back(shapes[i]);
        ids.push_back(slices[i].id);
    }
    std::string settledText;
    for (double w : settled) settledText += w > 0 ? '1' : '0';
    const std::string faceName(rawValue(shown));
    const std::string itemKey =
        "items|" + faceName + "|" + joined(ids) + "|" + settledText + "|" + std::to_string(openGroup.value_or(-1));

    MenuScene next;
    next.itemFit = labels(labelledSlices, labelledShapes, itemKey);
    next.itemPlacements.assign(slices.size(), std::nullopt);
    for (std::size_t k = 0; k < labelledSlices.size() && k < next.itemFit.placements.size(); ++k)
        next.itemPlacements[labelled[k]] = next.itemFit.placements[k];

    if (openGroup) {
        std::vector<std::string> childIDs;
        for (const auto& child : children) childIDs.push_back(child.id);
        const std::string childKey = "children|" + faceName + "|" + std::to_string(*openGroup) + "|" + joined(childIDs);
        next.childFit = labels(children, arrangement->children(), childKey);
    }

    next.arrangement = std::move(arrangement);
    next.slices = std::move(slices);
    next.children = std::move(children);
    next.face = shown;
    scene_ = std::move(next);
    ++sceneGeneration_;
    accessibilityCacheValid = false;
}

LabelFit MenuSurfaceState::labels(const std::vector<MenuSlice>& slices, const std::vector<MenuShape>& shapes,
                                  const std::string& key) {
    const std::string cacheKey = std::string(rawValue(layout_)) + "|" + key;
    if (auto found = labelCache_.find(cacheKey); found != labelCache_.end()) return found->second;

    LabelFitter fitter(measurer_, std::clamp(look_.labelScale, 0.8, 1.6), look_.captions);
    fitter.padding = isRing(layout_) ? 5 : 4;
    fitter.maxLines = 3;
    const bool iconLeading =
        layout_ == CursorLayout::wings || layout_ == CursorLayout::stack || layout_ == CursorLayout::cross;

    std::vector<LabelRequest> requests;
    for (std::size_t i = 0; i < slices.size() && i < shapes.size(); ++i) {
        const auto& slice = slices[i];
        LabelRequest request;
        request.text = slice.shortLabel && !slice.shortLabel->empty() ? *slice.shortLabel : slice.label;
        request.caption = slice.caption;
        request.hasIcon = slice.symbol.has_value();
        request.show = slice.show;
        request.zone = slice.children ? groupZone(layout_, shapes[i].zone) : shapes[i].zone;
        request.iconLeading = iconLeading;
        request.alignLeading = layout_ == CursorLayout::stack;
        requests.push_back(std::move(request));
    }
    LabelFit fit = fitter.fit(requests);
    labelCache_.emplace(cacheKey, fit);
    return fit;
}

std::vector<bool> MenuSurfaceState::isGroupFlags() const {
    std::vector<bool> flags;
    flags.reserve(scene_.slices.size());
    for (const auto& slice : scene_.slices) flags.push_back(slice.children.has_value());
    return flags;
}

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
    if (progress || closingSince) return;
    lastPointer_ = viewPoint;
    focusedByKeyboard_ = false;
    updateHover(toModel(viewPoint), clock());
}

void MenuSurfaceState::updateHover(Point p, double now) {
    const auto before = tracker.open();
    tracker.update(scene_.arrangement->probe(p, isGroupFlags()), now);
    if (tracker.open() != before) groupChanged(before);
    setHit(scene_.arrangement->hit(p));
    // The dwell must fire even when the pointer comes to rest.
    if (tracker.pending()) startAnimating();
}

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
    if (h == hit_) return;
    hit_ = h;
    const bool jump = reduceMotion();
    const auto open = scene_.arrangement->openGroup();
    const auto retarget = [jump](std::map<int, Spring>& springs, int i, double target) {
        auto found = springs.find(i);
        Spring spring = found != springs.end() ? found->second : Spring(0, 420, 26);
        spring.target = target;
        if (jump) spring.snap();
        springs[i] = spring;
    };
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
    if (paths.size() == 1 && paths.front().ends_with('/')) return L10n::t("menu.summary.folder");
    std::optional<std::string> common;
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

} // namespace KestCore::MenuKit
