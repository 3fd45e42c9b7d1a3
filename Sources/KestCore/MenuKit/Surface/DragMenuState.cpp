/*
 * Turns view events on a paged menu into page turns, hover changes and calls to the owner's
 * callbacks. Pointer input arrives in view points, goes through model() with the scale and origin
 * from setViewSize, and is then tested against the page bar, the current page's regions and, for a
 * click, the hub. regions_ mirrors the page held in pages_, so the two change together, in the
 * constructor and in turn(). Region positions count within one page, while the indices handed to
 * callbacks count across all of them.
 */
#include "KestCore/MenuKit/Surface/DragMenuState.hpp"

#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace KestCore::MenuKit {

DragMenuState::DragMenuState(CursorPages pages, std::vector<DragMenuItem> items, Files files, Mode mode)
    : pages_(std::move(pages)), items_(std::move(items)), files_(std::move(files)), mode_(mode) {
    // Pages for more entries than there are would point past the last one.
    if (pages_.count > int(items_.size()))
        pages_ = CursorPages(pages_.style, int(items_.size()), pages_.capacity, pages_.gridColumns, pages_.gridRows);
    // Read only after the count has been corrected, so each region has an item behind it.
    regions_ = pages_.regions();
}

void DragMenuState::changed() {
    if (redraw) redraw();
}

// The smaller of the two ratios lets the whole menu fit. A 400 by 300 view over 200 by 200 bounds
// centred on 0,0 gives scale 1.5 and origin 200,150. Empty bounds keep the previous fit, as there
// is nothing to divide by.
void DragMenuState::setViewSize(Size size) {
    const Rect bounds = pages_.bounds();
    if (bounds.width() <= 0 || bounds.height() <= 0) return;
    scale_ = std::min(size.width / bounds.width(), size.height / bounds.height());
    origin_ = {size.width / 2 - bounds.midX() * scale_, size.height / 2 - bounds.midY() * scale_};
}

Point DragMenuState::model(Point p) const {
    return {(p.x - origin_.x) / scale_, (p.y - origin_.y) / scale_};
}

Point DragMenuState::toView(Point p) const { return {origin_.x + p.x * scale_, origin_.y + p.y * scale_}; }

Rect DragMenuState::toView(const Rect& r) const {
    return Rect(toView(Point{r.minX(), r.minY()}), Size{r.width() * scale_, r.height() * scale_});
}

// Regions are tried in order, so the first one wins where two overlap.
std::optional<int> DragMenuState::hit(Point p) const {
    for (std::size_t i = 0; i < regions_.size(); ++i)
        if (regions_[i].path.contains(p)) return entryIndex(int(i));
    return std::nullopt;
}

// With a bar from -100 to 100, x below -47 is previous and x from 47 up is next. The 0 between
// them is also the answer off the bar, so click() tests the bar again to tell the two apart.
int DragMenuState::navigation(Point p) const {
    if (!hasBar()) return 0;
    const Rect bar = pages_.bar();
    if (!bar.contains(p)) return 0;
    if (p.x < bar.minX() + barZone) return -1;
    if (p.x >= bar.maxX() - barZone) return 1;
    return 0;
}

// For the radial style this is 17% of the menu's shorter side less 8, and at least 36: a side of
// 308 gives 51, one of 200 is raised from 32.64 to 36.
double DragMenuState::centerRadius() const {
    if (pages_.style != CursorLayout::radial) return 25;
    const Rect& menu = pages_.menuBounds;
    return std::max(36.0, (std::min(menu.width(), menu.height()) - 8) * 0.17);
}

bool DragMenuState::turn(int delta) {
    if (!pages_.advance(delta)) return false;
    regions_ = pages_.regions();
    // The hovered index belongs to the page just left. The bar zone stays, since the pointer has
    // not moved off it.
    hot_.reset();
    changed();
    return true;
}

// Both tests run before the redraw, so one pointer move asks for at most one.
void DragMenuState::hover(Point viewPoint) {
    const Point p = model(viewPoint);
    bool dirty = false;
    if (const int zone = navigation(p); zone != hoverDirection_) {
        hoverDirection_ = zone;
        dirty = true;
    }
    if (const auto under = hit(p); under != hot_) {
        hot_ = under;
        if (trace) trace(under ? "target " + items_[std::size_t(*under)].label : std::string("target center"));
        dirty = true;
    }
    if (dirty) changed();
}

void DragMenuState::leave() {
    if (!hot_ && hoverDirection_ == 0) return;
    hot_.reset();
    hoverDirection_ = 0;
    changed();
}

// The order decides overlaps: arrows, middle of the bar, entries, then the hub, a circle about the
// model's 0,0. A click on an arrow ends here even when the page cannot turn.
void DragMenuState::click(Point viewPoint) {
    const Point p = model(viewPoint);
    if (const int zone = navigation(p); zone != 0) {
        turn(zone);
        return;
    }
    if (hasBar() && pages_.bar().contains(p)) {
        if (search) search(files_);
        return;
    }
    if (const auto index = hit(p)) {
        if (choose) choose(index, files_);
        return;
    }
    if (std::hypot(p.x, p.y) <= centerRadius() && choose) choose(std::nullopt, files_);
}

void DragMenuState::scroll(double dy, bool momentum, double timestamp) {
    if (!hasBar() || std::abs(dy) <= wheelThreshold || momentum) return;
    if (timestamp - lastScroll_ < wheelSpacing) return;
    // Stamped before the turn, so a refused turn also starts the wait. Dropped events leave the
    // stamp alone: of wheel events at 10.0, 10.2 and 10.4 the first and last turn a page, so
    // steady scrolling keeps paging.
    lastScroll_ = timestamp;
    turn(dy < 0 ? 1 : -1);
}

std::string DragMenuState::accessibleLabel() const {
    std::string label(rawValue(pages_.style));
    label += " · " + std::to_string(pages_.page + 1) + "/" + std::to_string(pageCount()) + " · ";
    const auto [first, end] = pages_.range();
    for (int i = first; i < end; ++i) {
        if (i > first) label += ", ";
        label += items_[std::size_t(i)].label;
    }
    return label;
}

// Each press captures the entry's index among all entries, not its position, so it still chooses
// the same entry after a page turn. The frames and enabled flags are those of the page at the time
// of the call. The presses hold this state by pointer and must not outlive it.
std::vector<DragMenuState::Button> DragMenuState::buttons() {
    std::vector<Button> list;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const int index = entryIndex(int(i));
        list.push_back({items_[std::size_t(index)].accessName, true, regions_[i].frame(), [this, index] {
                            if (choose) choose(index, files_);
                        }});
    }
    if (!hasBar()) return list;
    const Rect bar = pages_.bar();
    // A disabled zone gets an empty function, so callers check enabled before calling press.
    const auto zone = [&](const char* label, bool enabled, Rect frame, std::function<void()> press) {
        list.push_back({label, enabled, frame, enabled ? std::move(press) : std::function<void()>()});
    };
    zone("이전 페이지", pages_.page > 0, Rect(bar.minX(), bar.minY(), barZone, bar.height()), [this] { turn(-1); });
    zone("전체 검색", true, bar.inset(barZone, 0), [this] {
        if (search) search(files_);
    });
    zone("다음 페이지", pages_.page + 1 < pageCount(), Rect(bar.maxX() - barZone, bar.minY(), barZone, bar.height()),
         [this] { turn(1); });
    return list;
}

std::string DragMenuState::summary(const Files& files) {
    const std::string count = std::to_string(files.size());
    std::optional<std::string> shared;
    for (const auto& file : files) {
        std::string extension = std::filesystem::path(file).extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        // Compared in lower case, so a.PNG and b.png count as one kind and give "2 PNG".
        const std::string lower = Unicode::lowercase(extension);
        if (lower.empty() || (shared && lower != *shared)) return count + "개 파일";
        shared = lower;
    }
    // Only an empty list gets here with nothing shared; returning now keeps front() below from
    // being called on it.
    if (!shared) return count + "개 파일";
    std::string first = std::filesystem::path(files.front()).extension().string().substr(1);
    return count + " " + Unicode::uppercase(first);
}

} // namespace KestCore::MenuKit
