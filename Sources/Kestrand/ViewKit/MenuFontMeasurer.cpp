/*
 * Builds the interface font at a given size and measures menu labels with it, keeping the metrics
 * for each size and, under them, the width of each text already measured.
 */
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Kestrand {

QFont menuFont(double points, QFont::Weight weight) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    QFont font = QGuiApplication::font();
    // Qt turns points back into pixels by dpi / 72, so this inverts it: at 96 dpi, 16 pixels go in
    // as 12 points.
    font.setPointSizeF(points * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

double MenuFontMeasurer::width(std::string_view text, double size) const {
    auto it = sizes_.find(size);
    if (it == sizes_.end()) it = sizes_.emplace(size, Sized{QFontMetricsF(menuFont(size, QFont::DemiBold)), {}}).first;
    Sized& sized = it->second;
    if (auto known = sized.widths.find(std::string(text)); known != sized.widths.end()) return known->second;
    // Bounded: a long-lived menu sees many faces, each needing only its own lines.
    if (sized.widths.size() >= 4096) sized.widths.clear();
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Rounded up so that a label given this width is not cut short by a fraction of a pixel.
    const double width = std::ceil(sized.metrics.horizontalAdvance(string));
    sized.widths.emplace(text, width);
    return width;
}

// Depends on the size alone, not on the font's metrics: 10.5 gives 12.81, so 13.
double MenuFontMeasurer::lineHeight(double size) const { return std::ceil(1.22 * size); }

} // namespace Kestrand
