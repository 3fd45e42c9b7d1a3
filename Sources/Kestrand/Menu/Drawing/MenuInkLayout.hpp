#pragma once
#include "KestCore/MenuKit/Model/MenuColor.hpp"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <string_view>

namespace Kestrand::MenuDrawing {

// What the hub and progress layouts need to know of fonts and symbols. The painter answers
// from the real fonts and glyphs; tests answer with fixed figures so that the layouts can be
// checked to the point.
class MenuInkMetrics {
public:
    virtual ~MenuInkMetrics() = default;
    // One line's advance; `fixedDigits` sets every digit in the widest digit's cell.
    virtual double width(std::string_view text, double points, QFont::Weight weight, bool fixedDigits) const = 0;
    // A centred, word-wrapped block of at most maxLines lines set in that width.
    virtual double blockHeight(std::string_view text, double points, QFont::Weight weight, double width,
                               int maxLines) const = 0;
    // Ascent plus descent of the font.
    virtual double lineSpan(double points, QFont::Weight weight) const = 0;
    // The size of the symbol's image; none when the name has no glyph.
    virtual std::optional<QSizeF> symbolSize(std::string_view name, double points, QFont::Weight weight) const = 0;
};

// A text to draw: centred in rect's width, at most maxLines lines from rect's top.
struct InkText {
    std::string text;
    QRectF rect;
    double points = 0;
    QFont::Weight weight = QFont::Normal;
    KestCore::MenuKit::MenuColor color;
    int maxLines = 1;
    bool fixedDigits = false;

    bool operator==(const InkText&) const = default;
};

// A symbol's image drawn into rect, which may scale it.
struct InkSymbol {
    std::string name;
    double points = 0;
    QFont::Weight weight = QFont::Normal;
    KestCore::MenuKit::MenuColor color;
    QRectF rect;

    bool operator==(const InkSymbol&) const = default;
};

// The soft outline that keeps ink readable on a see-through backdrop; offset and blur are
// already in device units.
struct InkHalo {
    KestCore::MenuKit::MenuColor color;
    QPointF offset;
    double blur = 0;

    bool operator==(const InkHalo&) const = default;
};

// Light ink gets a dark shadow just below it, dark ink a light glow around it. None unless a glass
// host draws behind the menu.
std::optional<InkHalo> inkHalo(bool hosted, double halo, const KestCore::MenuKit::MenuColor& ink, double unit);

} // namespace Kestrand::MenuDrawing
