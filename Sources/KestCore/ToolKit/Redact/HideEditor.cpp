/*
 * Edits the regions to be hidden on one picture and keeps a rendered preview in step with them.
 * Regions are stored as fractions of the picture, worked on in its pixels and shown through
 * `frame`, which places the picture on the canvas. Edits record the old list in `history_` first,
 * then go through `setRegions`, which announces the change and asks for a new preview. A drag is a
 * run of `dragChanged` calls closed by `dragEnded`; the state in `drag` ties them together.
 */
#include "KestCore/ToolKit/Redact/HideEditor.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/ToolKit/Redact/HideRenderer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace KestCore {

HideEditor::Loaded HideEditor::standardLoad(const fs::path& file) {
    Loaded loaded = readToolPicture(file, displayPixels);
    // Without an image the whole result is emptied, so no size arrives without its picture.
    if (!loaded.image) return {};
    return loaded;
}

std::shared_ptr<HideEditor> HideEditor::make(std::shared_ptr<MainQueue> queue, Loader loader, Renderer renderer,
                                             Background background) {
    // An empty renderer is replaced here, so one is at hand whenever a preview is drawn.
    if (!renderer) renderer = [](const ToolImage& image, const std::vector<HideRegion>& regions) {
        return HideRenderer::render(image, regions);
    };
    return std::shared_ptr<HideEditor>(
        new HideEditor(std::move(queue), std::move(loader), std::move(renderer), std::move(background)));
}

HideEditor::HideEditor(std::shared_ptr<MainQueue> queue, Loader loader, Renderer renderer, Background background)
    : ToolEditor(std::move(queue), std::move(background)), loader_(std::move(loader)),
      renderer_(std::move(renderer)) {}

// The pointer leads into `regions_` and holds only until that list changes. It is null both
// without a selection and when the selected id is no longer in the list.
const HideRegion* HideEditor::selected() const {
    if (!selection_) return nullptr;
    for (const HideRegion& r : regions_)
        if (r.id == *selection_) return &r;
    return nullptr;
}

// Canvas points per picture pixel: 2000 pixels shown 500 points wide give 0.25. Before the frame
// has a width it is 1, so divisions by it stay defined.
double HideEditor::scale() const {
    return frame.size.width > 0 ? frame.size.width / std::max(size_.width, 1.0) : 1.0;
}

// Held to at least 1, because `normalised` divides by these even when no picture has given a size.
double HideEditor::width() const { return std::max(size_.width, 1.0); }
double HideEditor::height() const { return std::max(size_.height, 1.0); }

Rect HideEditor::pixels(const Rect& n) const {
    return Rect(n.origin.x * width(), n.origin.y * height(), n.size.width * width(), n.size.height * height());
}

Rect HideEditor::normalised(const Rect& p) const {
    return Rect(p.origin.x / width(), p.origin.y / height(), p.size.width / width(), p.size.height / height());
}

Point HideEditor::toPixels(Point canvas) const {
    const double s = scale();
    return {(canvas.x - frame.origin.x) / s, (canvas.y - frame.origin.y) / s};
}

// The inverse of `toPixels` for a whole region; standardizing first gives hit tests and handles a
// rectangle with positive sides.
Rect HideEditor::viewRect(const HideRegion& region) const {
    const Rect p = pixels(region.rect).standardized();
    const double s = scale();
    return Rect(frame.origin.x + p.minX() * s, frame.origin.y + p.minY() * s, p.width() * s, p.height() * s);
}

void HideEditor::load(const fs::path& file) {
    if (!startLoad(file)) return;
    // Regions can carry over to a picture of another size because they are fractions. Their undo
    // history stays or goes with them, so undo cannot bring back regions of a file whose list was
    // cleared.
    if (!keepRegions_) {
        regions_.clear();
        history_.past.clear();
        history_.future.clear();
    }
    selection_.reset();
    preview_.reset();
    changed();
    read([loader = loader_, file] { return loader(file); }, Loaded{},
         [](HideEditor& self, Loaded loaded) { self.apply(std::move(loaded)); });
}

// An empty result lands here too: the old picture is replaced by nothing and `schedulePreview`
// then drops any preview.
void HideEditor::apply(Loaded loaded) {
    display_ = std::move(loaded.image);
    size_ = loaded.size;
    landed(display_ != nullptr);
    changed();
    schedulePreview();
}

void HideEditor::schedulePreview() {
    if (askRender(display_ != nullptr)) return startRender();
    if (display_) return;
    preview_.reset();
    changed();
}

void HideEditor::startRender() {
    renders_.waiting = false;
    if (!display_) return;
    // The work gets its own copy of the regions, so edits made meanwhile do not reach it; the last
    // callback starts again from the current list.
    renderInto(
        &HideEditor::preview_,
        [renderer = renderer_, image = display_, regions = regions_] { return renderer(image, regions); },
        [](HideEditor& self) { self.startRender(); });
}

void HideEditor::setRegions(std::vector<HideRegion> regions) {
    regions_ = std::move(regions);
    changed();
    schedulePreview();
}

// The list put back by undo or redo may lack the selected region, so both call this before
// announcing the change.
void HideEditor::dropStaleSelection() {
    if (selection_ && !selected()) selection_.reset();
}

void HideEditor::undo() {
    auto back = history_.undo(regions_);
    if (!back) return;
    regions_ = std::move(*back);
    dropStaleSelection();
    changed();
    schedulePreview();
}

void HideEditor::redo() {
    auto again = history_.redo(regions_);
    if (!again) return;
    regions_ = std::move(*again);
    dropStaleSelection();
    changed();
    schedulePreview();
}

void HideEditor::clear() {
    if (regions_.empty()) return;
    // Recorded while the list is still full, so undo brings every region back.
    history_.record(regions_);
    selection_.reset();
    setRegions({});
}

void HideEditor::deleteSelection() {
    if (!selection_) return;
    history_.record(regions_);
    std::vector<HideRegion> kept;
    for (const HideRegion& r : regions_)
        if (r.id != *selection_) kept.push_back(r);
    selection_.reset();
    setRegions(std::move(kept));
}

void HideEditor::setStyle(HideStyle style) {
    // Kept even with nothing selected, as the style of the next region drawn.
    style_ = style;
    if (!selected()) {
        changed();
        return;
    }
    history_.record(regions_);
    std::vector<HideRegion> next = regions_;
    for (HideRegion& r : next)
        if (r.id == *selection_) r.style = style;
    setRegions(std::move(next));
}

void HideEditor::setStrength(double strength, bool record) {
    // Refused before the clamp, since a NaN would pass through it into the regions.
    if (!std::isfinite(strength)) return;
    strength_ = std::clamp(strength, 0.0, 1.0);
    if (!selected()) {
        changed();
        return;
    }
    // With `record` false the change adds no undo step, so a caller sending a run of values can
    // make them one step by recording only the first.
    if (record) history_.record(regions_);
    std::vector<HideRegion> next = regions_;
    for (HideRegion& r : next)
        if (r.id == *selection_) r.strength = strength_;
    setRegions(std::move(next));
}

void HideEditor::dragChanged(Point start, Point location) {
    // The first call of a drag settles what it does: resize by a handle of the selected region,
    // else move the region under the start, else draw a new one. For the first two it also records
    // the history, so the whole drag is one undo step.
    if (!drag) {
        Drag chosen;
        bool found = false;
        if (const HideRegion* region = selected()) {
            const Rect view = viewRect(*region);
            for (CropHandle h : cropHandles) {
                const Point at = point(h, view);
                // Measured on the canvas, so the reach stays the same at any zoom. Handles come
                // before regions because their reach extends beyond the region's edge, where
                // another region may lie.
                if (std::abs(at.x - start.x) < handleReach && std::abs(at.y - start.y) < handleReach) {
                    history_.record(regions_);
                    chosen = Drag{Drag::Kind::handle, {}, *region, h};
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            // Goes backwards so that, where regions overlap, the one added last is picked.
            for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
                if (!viewRect(*it).contains(start)) continue;
                selection_ = it->id;
                // The picked region's style and strength become the current ones, so the next
                // region drawn takes them over.
                style_ = it->style;
                strength_ = it->strength;
                history_.record(regions_);
                chosen = Drag{Drag::Kind::move, {}, *it, CropHandle::topLeft};
                found = true;
                break;
            }
        }
        if (!found) {
            selection_.reset();
            chosen = Drag{Drag::Kind::draw, toPixels(start), {}, CropHandle::topLeft};
        }
        drag = chosen;
        changed();
    }

    const double W = width(), H = height();
    const Point p = toPixels(location);
    switch (drag->kind) {
    case Drag::Kind::draw: {
        const double distance = std::hypot(location.x - start.x, location.y - start.y);
        // Pulling back within the threshold drops the draft again, and a release there adds
        // nothing.
        if (distance > drawStart) draft_ = CropMath::drawn(drag->origin, p, std::nullopt, {W, H}, minimumDrawn);
        else draft_.reset();
        changed();
        return;
    }
    case Drag::Kind::move: {
        const double s = scale();
        // Starts from the region as it was when the drag began and applies the full distance each
        // time, so steps do not add up errors. At scale 0.25, 10 points on the canvas move it 40
        // pixels.
        const Rect moved = CropMath::move(pixels(drag->region.rect).standardized(),
                                          {(location.x - start.x) / s, (location.y - start.y) / s}, {W, H});
        std::vector<HideRegion> next = regions_;
        auto it = std::find_if(next.begin(), next.end(), [&](const HideRegion& r) { return r.id == drag->region.id; });
        // The region may have been deleted or undone while the drag was under way; then the drag
        // changes nothing.
        if (it == next.end()) return;
        it->rect = normalised(moved);
        setRegions(std::move(next));
        return;
    }
    case Drag::Kind::handle: {
        const Rect r = pixels(drag->region.rect).standardized();
        // The smallest side is set in canvas points and turned into pixels here, so a region stays
        // large enough to grab at any zoom.
        const double K = minimumSide / scale();
        const Point q{std::clamp(p.x, 0.0, W), std::clamp(p.y, 0.0, H)};
        const auto axis = [K](int direction, double pointer, double low, double extent, double bound,
                              double& newLow, double& newExtent) {
            if (direction == 0) {
                newLow = low;
                newExtent = extent;
                return;
            }
            // The edge opposite the handle stays put. With low 100, extent 200 and direction -1,
            // the anchor is 300, and a pointer at 150 gives low 150 and extent 150.
            const double anchor = direction < 0 ? low + extent : low;
            const double room = direction > 0 ? bound - anchor : anchor;
            // A pointer beyond the anchor gives a negative length, which the minimum replaces, so
            // the region never flips. The room is applied last and wins over the minimum, keeping
            // the region inside the picture.
            newExtent = std::min(std::max(K, (pointer - anchor) * direction), room);
            newLow = direction > 0 ? anchor : anchor - newExtent;
        };
        double x = 0, w = 0, y = 0, h = 0;
        axis(dx(drag->handle), q.x, r.minX(), r.width(), W, x, w);
        axis(dy(drag->handle), q.y, r.minY(), r.height(), H, y, h);
        std::vector<HideRegion> next = regions_;
        auto it = std::find_if(next.begin(), next.end(), [&](const HideRegion& g) { return g.id == drag->region.id; });
        if (it == next.end()) return;
        it->rect = normalised(Rect(x, y, w, h));
        setRegions(std::move(next));
        return;
    }
    }
}

void HideEditor::dragEnded() {
    // Only a drawn region is added at release; moves and resizes were already applied by
    // `dragChanged`.
    if (drag && drag->kind == Drag::Kind::draw && draft_) {
        const HideRegion made = HideRegion::make(normalised(*draft_), style_, strength_);
        history_.record(regions_);
        std::vector<HideRegion> next = regions_;
        next.push_back(made);
        // The id is not in `regions_` until `setRegions` runs, so nothing may be announced between
        // the two.
        selection_ = made.id;
        draft_.reset();
        drag.reset();
        setRegions(std::move(next));
        return;
    }
    draft_.reset();
    // Must be cleared, or the next drag would carry on with this one's kind and region.
    drag.reset();
    changed();
}

bool HideEditor::handleKey(const ToolKey& key) {
    std::string c = key.characters;
    // Shift turns z into Z, so letters are lowered before comparing; the cast is needed because
    // `tolower` is undefined for negative values.
    for (char& ch : c) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (key.has(ToolKey::control)) {
        // Other letters held with Control are left to the caller instead of falling through to the
        // style keys.
        if (c != "z") return false;
        if (key.has(ToolKey::shift)) redo();
        else undo();
        return true;
    }
    if (key.keyCode == KeyCode::deleteBackward || key.keyCode == KeyCode::deleteForward) {
        deleteSelection();
        return true;
    }
    // Escape counts as used only when there is a selection to drop.
    if (key.keyCode == KeyCode::escape && selection_) {
        selection_.reset();
        changed();
        return true;
    }
    for (HideStyle style : hideStyles)
        if (c == hideStyleKey(style)) {
            setStyle(style);
            return true;
        }
    return false;
}

// Takes effect at the next `load`; the present regions are not touched.
void HideEditor::setKeepRegions(bool keep) {
    if (keepRegions_ == keep) return;
    keepRegions_ = keep;
    changed();
}

} // namespace KestCore
