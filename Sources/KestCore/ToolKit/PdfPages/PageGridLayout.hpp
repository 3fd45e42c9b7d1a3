#pragma once
// Where the page editor's cards stand: columns that share the width,
// card frames, which card a point is over and where a drop would land.
// Points, y down, from the top left of the scrolled content.
#include "KestCore/Platform/Base/Geometry.hpp"

#include <optional>
#include <utility>

namespace KestCore {

class PageGridLayout {
public:
    static constexpr double inset = 22;
    static constexpr double columnSpacing = 14;
    static constexpr double rowSpacing = 18;
    // A column is at least the card's size and this much more.
    static constexpr double columnExtra = 16;
    // The picture's frame is the size wide and this much as high, inset on every side.
    static constexpr double boxAspect = 1.12;
    static constexpr double boxInset = 6;
    // Between the box and the caption row.
    static constexpr double captionGap = 6;
    static constexpr double minimumHeight = 200;

    // `width`: the viewport's; `captionHeight`: the caption row's line height.
    PageGridLayout(double width, double thumbSize, int count, double captionHeight);

    int columns() const { return columns_; }
    double columnWidth() const { return columnWidth_; }
    int rows() const;
    // The whole card (box and caption), centred in its cell.
    Rect cardFrame(int index) const;
    // The picture's frame, inside the box's inset.
    Rect boxFrame(int index) const;
    // The height of the scrolled content.
    double contentHeight() const;
    // The card under the point, if any.
    std::optional<int> hit(double x, double y) const;
    // The position a drop at the point lands at: the card under it, else the end.
    int dropIndex(double x, double y) const;
    // The cards [first, last) whose rows meet the band from `top` to `bottom`.
    std::pair<int, int> visible(double top, double bottom) const;

private:
    double cardWidth() const { return thumbSize_ + 2 * boxInset; }
    double cardHeight() const { return thumbSize_ * boxAspect + 2 * boxInset + captionGap + captionHeight_; }
    double width_, thumbSize_, captionHeight_;
    int count_;
    int columns_ = 1;
    double columnWidth_ = 0;
};

} // namespace KestCore
