#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Kestrand {

QFont menuFont(double points, QFont::Weight weight) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

double MenuFontMeasurer::width(std::string_view text, double size) const {
    auto it = metrics_.find(size);
    if (it == metrics_.end()) it = metrics_.emplace(size, QFontMetricsF(menuFont(size, QFont::DemiBold))).first;
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return std::ceil(it->second.horizontalAdvance(string));
}

double MenuFontMeasurer::lineHeight(double size) const { return std::ceil(1.22 * size); }

} // namespace Kestrand
