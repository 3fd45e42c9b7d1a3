#pragma once
// A still drawing of one cursor-menu layout, for the settings' layout choices.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"

#include <QColor>
#include <QSizeF>
#include <QStringList>

#include <optional>

class QPainter;

namespace Kestrand {

struct MenuSketch {
    KestCore::MenuKit::CursorLayout style = KestCore::MenuKit::CursorLayout::radial;
    QColor tint;
    // Above 1 counts as 1: a sketch never grows past its frame's fit.
    double scale = 1;
    double opacity = 1;
    QStringList labels{"JPG", "WEBP", "PDF", "ZIP", "SVG", "AVIF"};
    // Regions drawn; none gives the layout's suggested count.
    std::optional<int> count;
    std::optional<int> gridCols;

    // The text of each drawn region, in order: the names wrap round, the last says "전체 작업".
    QStringList regionTexts() const;
    // Draws the sketch centred in a frame of that size at the painter's origin.
    void paint(QPainter& painter, QSizeF frame, QColor primaryInk) const;
};

} // namespace Kestrand
