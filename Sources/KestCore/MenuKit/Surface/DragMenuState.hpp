#pragma once
// The paged menu of actions the interface settings page shows as its preview of the cursor
// menu: fitting the pages into the view, hit tests, page turns, hover, clicks, wheel paging and
// what screen readers are told. The view forwards its events here and draws what it reads.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestCore::MenuKit {

// What the state needs of one entry of the menu.
struct DragMenuItem {
    std::string label;
    // The entry's button for screen readers.
    std::string accessName;
};

class DragMenuState {
public:
    // Only the preview is built; the other two have no behaviour of their own yet.
    enum class Mode { drag, choose, preview };
    using Files = std::vector<std::string>;

    DragMenuState(CursorPages pages, std::vector<DragMenuItem> items, Files files, Mode mode = Mode::preview);

    // A chosen entry (its index among all entries) or, with none, the hub; with the files.
    std::function<void(std::optional<int>, const Files&)> choose;
    // The middle of the page bar: search every action for the files.
    std::function<void(const Files&)> search;
    // Something the drawing shows has changed.
    std::function<void()> redraw;
    // The hovered entry changed: "target " and its label, or "target center".
    std::function<void(const std::string&)> trace;

    // --- Fit: `pages.bounds()` in the view with one scale, centred.
    void setViewSize(Size size);
    double scale() const { return scale_; }
    Point origin() const { return origin_; }
    Point model(Point viewPoint) const;
    Point toView(Point modelPoint) const;
    Rect toView(const Rect& modelRect) const;

    const CursorPages& pages() const { return pages_; }
    const std::vector<MenuRegion>& regions() const { return regions_; }
    const std::vector<DragMenuItem>& items() const { return items_; }
    const Files& files() const { return files_; }
    Mode mode() const { return mode_; }
    std::optional<int> hot() const { return hot_; }
    int hoverDirection() const { return hoverDirection_; }
    int pageCount() const { return pages_.pageCount(); }
    bool hasBar() const { return pageCount() >= 2; }
    // The index among all entries of the current page's `position`.
    int entryIndex(int position) const { return pages_.range().first + position; }

    // Model points.
    std::optional<int> hit(Point modelPoint) const;
    // The page bar's zone: −1 previous, +1 next, 0 the middle or not on the bar.
    int navigation(Point modelPoint) const;
    double centerRadius() const;

    bool turn(int delta);
    // View points.
    void hover(Point viewPoint);
    void leave();
    void click(Point viewPoint);
    // Wheel paging; `timestamp` is the event's, in seconds. The view passes no wheel event on.
    void scroll(double dy, bool momentum, double timestamp);

    // "Radial · 1/2 · JPG, PNG, …"
    std::string accessibleLabel() const;
    struct Button {
        std::string label;
        bool enabled = false;
        Rect frame; // model
        // None when disabled.
        std::function<void()> press;
    };
    std::vector<Button> buttons();

    // The hub's file line: "3 PNG" when every file has one extension, else "2개 파일".
    static std::string summary(const Files& files);

    static constexpr double barZone = 53;
    static constexpr double wheelThreshold = 0.1;
    static constexpr double wheelSpacing = 0.3;

private:
    void changed();

    CursorPages pages_;
    std::vector<MenuRegion> regions_;
    std::vector<DragMenuItem> items_;
    Files files_;
    Mode mode_;
    std::optional<int> hot_;
    int hoverDirection_ = 0;
    double lastScroll_ = 0;
    double scale_ = 1;
    Point origin_{0, 0};
};

} // namespace KestCore::MenuKit
