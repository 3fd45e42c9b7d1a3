#pragma once
#include "KestCore/MenuKit/Geometry/MenuTextMeasuring.hpp"

#include <QFont>
#include <QFontMetricsF>

#include <map>
#include <string>
#include <unordered_map>

namespace Kestrand {

// The interface family at an em of `points` logical pixels. Sizes are fractional (10.5 is
// a real caption size) and setPixelSize takes whole numbers, so the size goes in as points.
QFont menuFont(double points, QFont::Weight weight);

// Measures menu labels in the semibold interface font, the one the menus draw with.
class MenuFontMeasurer final : public KestCore::MenuKit::MenuTextMeasuring {
public:
    double width(std::string_view text, double size) const override;
    double lineHeight(double size) const override;

private:
    struct Sized {
        QFontMetricsF metrics;
        // Fitting a face measures the same trial lines again for every direction and icon mode.
        std::unordered_map<std::string, double> widths;
    };
    // A face is fitted at a handful of sizes; metrics are dear to make for each string.
    mutable std::map<double, Sized> sizes_;
};

} // namespace Kestrand
