/*
 * Computes a grid of equal cards from the viewport width, thumbnail size and card count. The
 * constructor fixes the columns, and the other methods derive frames, hits and visible ranges from
 * them by arithmetic, so a change of size or count needs a new layout.
 */
#include "KestCore/ToolKit/PdfPages/PageGridLayout.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

PageGridLayout::PageGridLayout(double width, double thumbSize, int count, double captionHeight)
    : width_(width), thumbSize_(thumbSize), captionHeight_(captionHeight), count_(std::max(0, count)) {
    const double room = width_ - 2 * inset;
    // n columns have n - 1 gaps, so one gap is added to the room before dividing. Width 800 and
    // size 132 leave room 756, and 770 / 162 gives 4 columns, each widened below to (756 - 42) / 4
    // = 178.5.
    columns_ = std::max(1, static_cast<int>(std::floor((room + columnSpacing) / (thumbSize_ + columnExtra + columnSpacing))));
    // Too narrow a window keeps whole columns rather than squeezing cards.
    columnWidth_ = std::max(thumbSize_ + columnExtra, (room - (columns_ - 1) * columnSpacing) / columns_);
}

// Rounds up: 9 cards in 4 columns need 3 rows.
int PageGridLayout::rows() const { return (count_ + columns_ - 1) / columns_; }

Rect PageGridLayout::cardFrame(int index) const {
    const int row = index / columns_, column = index % columns_;
    const double cellX = inset + column * (columnWidth_ + columnSpacing);
    const double y = inset + row * (cardHeight() + rowSpacing);
    return {cellX + (columnWidth_ - cardWidth()) / 2, y, cardWidth(), cardHeight()};
}

Rect PageGridLayout::boxFrame(int index) const {
    const Rect card = cardFrame(index);
    return {card.origin.x + boxInset, card.origin.y + boxInset, thumbSize_, thumbSize_ * boxAspect};
}

double PageGridLayout::contentHeight() const {
    const int r = rows();
    // With no rows the gap count would be -1, hence the floor of 0.
    const double used = 2 * inset + r * cardHeight() + std::max(0, r - 1) * rowSpacing;
    return std::max(minimumHeight, used);
}

std::optional<int> PageGridLayout::hit(double x, double y) const {
    if (count_ == 0 || x < inset || y < inset) return std::nullopt;
    const int column = static_cast<int>((x - inset) / (columnWidth_ + columnSpacing));
    const int row = static_cast<int>((y - inset) / (cardHeight() + rowSpacing));
    // Past the last column the index would run on into the next row.
    if (column >= columns_) return std::nullopt;
    const int index = row * columns_ + column;
    // The divisions above count the gaps as part of a cell, so the card's own frame has the last
    // word.
    if (index >= count_ || !cardFrame(index).contains({x, y})) return std::nullopt;
    return index;
}

int PageGridLayout::dropIndex(double x, double y) const { return hit(x, y).value_or(count_); }

std::pair<int, int> PageGridLayout::visible(double top, double bottom) const {
    if (count_ == 0 || bottom <= top) return {0, 0};
    const double pitch = cardHeight() + rowSpacing;
    const int firstRow = std::max(0, static_cast<int>(std::floor((top - inset) / pitch)));
    const int lastRow = std::max(0, static_cast<int>(std::floor((bottom - inset) / pitch)));
    // A band below the last row gives `count_` at both ends, an empty range.
    const int first = std::min(count_, firstRow * columns_);
    const int last = std::min(count_, (lastRow + 1) * columns_);
    return {first, std::max(first, last)};
}

} // namespace KestCore
